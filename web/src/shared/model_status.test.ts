import { describe, expect, it } from "vitest";
import {
  download_failure,
  is_busy,
  megabytes,
  model_badge,
  model_of_download_error,
  progress_percent,
  progress_sizes_text,
  progress_text,
  status_pill,
  type ModelView,
} from "./model_status";

const view = (patch: Partial<ModelView>): ModelView => ({ status: null, loaded: false, progress: null, error: null, ...patch });

describe("model step status", () => {
  // [what, view, pill tone, pill text, busy]
  const cases: Array<[string, ModelView, string, string, boolean]> = [
    ["nothing known yet", view({}), "default", "Checking…", false],
    ["not installed", view({ status: "not_downloaded" }), "default", "Not installed", false],
    ["download without a total", view({ status: "not_downloaded", progress: { downloaded: 0, total: 0 } }), "warn", "Downloading…", true],
    ["download with a total", view({ status: "not_downloaded", progress: { downloaded: 1, total: 200 } }), "warn", "Downloading 1%", true],
    ["halves round up", view({ progress: { downloaded: 1, total: 8 } }), "warn", "Downloading 13%", true],
    ["present, loading", view({ status: "downloaded" }), "warn", "Loading model…", true],
    ["shipped model, loading", view({ status: "bundled" }), "warn", "Loading model…", true],
    ["loaded", view({ status: "downloaded", loaded: true }), "success", "Ready", false],
    ["loaded but not present is still checked", view({ status: "not_downloaded", loaded: true }), "default", "Not installed", false],
    ["an error wins and drops busy", view({ status: "bundled", error: "model 'base.en' is not downloaded" }), "error", "Download failed", false],
    ["an error during progress stays busy while progress shows", view({ progress: { downloaded: 0, total: 0 }, error: "x" }), "error", "Download failed", true],
  ];
  it.each(cases)("%s", (_what, v, tone, text, busy) => {
    expect(status_pill(v)).toEqual({ tone, text });
    expect(is_busy(v)).toBe(busy);
  });

  it.each([
    [{ downloaded: 13_107_200, total: 26_214_400 }, "12.5 MB / 25.0 MB"],
    [{ downloaded: 13_107_200, total: 0 }, "12.5 MB downloaded…"],
    [{ downloaded: 0, total: 0 }, "Starting download…"],
  ])("progress text of %o", (progress, text) => {
    expect(progress_sizes_text(progress)).toBe(text);
  });

  it("sizes and percents", () => {
    expect(megabytes(13_107_200)).toBe("12.5 MB");
    expect(progress_percent({ downloaded: 50, total: 100 })).toBe(50);
    expect(progress_percent({ downloaded: 995, total: 1000 })).toBe(100);
    expect(progress_percent({ downloaded: 5, total: 1000 })).toBe(1);
  });
});

describe("download failures in words", () => {
  const offline = "Couldn't reach the download server. This computer seems to be offline, or the server can't be found.";
  it.each([
    ["base.en: https://models.example/ggml-base.en.bin: Dns Failed: Could not resolve host: models.example", true, null],
    ["base.en: https://models.example/ggml-base.en.bin: Connection Failed: Couldn't connect to server", true, null],
    ["base: https://h/ggml-base.bin: Network Error: Operation timed out after 30000 milliseconds", true, null],
    ["base.en: https://h/ggml-base.en.bin: status code 404", false, "https://h/ggml-base.en.bin: status code 404"],
    ["base.en: No space left on device", false, "No space left on device"],
  ])("%s", (text, is_offline, detail) => {
    const failure = download_failure(text, text.startsWith("base.en") ? "base.en" : "base");
    expect(failure.offline).toBe(is_offline);
    expect(failure.what).toBe(is_offline ? offline : "The model download failed.");
    expect(failure.detail).toBe(detail);
  });
});

describe("model card badge", () => {
  it.each([
    // status, active, loaded, downloading → text, tone
    ["bundled", true, false, false, "Configured · not loaded", "warn"],
    ["downloaded", true, false, false, "Configured · not loaded", "warn"],
    ["not_downloaded", true, false, false, "Not downloaded", "default"],
    ["downloaded", true, true, false, "Active", "accent"],
    ["bundled", true, true, true, "Active", "accent"],
    ["downloaded", true, false, true, "Downloading", "warn"],
    ["not_downloaded", false, true, true, "Downloading", "warn"],
    ["bundled", false, true, false, "Bundled", "default"],
    ["downloaded", false, true, false, "Downloaded", "success"],
    ["not_downloaded", false, true, false, "Not downloaded", "default"],
    ["downloading", false, true, false, "Not downloaded", "default"],
  ] as const)("%s active=%s loaded=%s downloading=%s → %s", (status, active, loaded, downloading, text, tone) => {
    expect(model_badge({ status, active, loaded, downloading })).toEqual({ text, tone });
  });
});

describe("download progress", () => {
  it.each([
    [0, 0, "0.0 MB downloaded…", null],
    [5 * 1024 * 1024, 0, "5.0 MB downloaded…", null],
    [157_286_400, 314_572_800, "150.0 MB / 300.0 MB · 50%", 50],
    [1, 200, "0.0 MB / 0.0 MB · 1%", 1], // 0.5 % rounds half up
    [1, 201, "0.0 MB / 0.0 MB · 0%", 0],
    [314_572_800, 314_572_800, "300.0 MB / 300.0 MB · 100%", 100],
  ])("%i of %i bytes reads %s", (downloaded, total, text, percent) => {
    expect(progress_text({ downloaded, total })).toBe(text);
    expect(progress_percent({ downloaded, total })).toBe(percent);
  });

  it("writes megabytes with one decimal", () => {
    expect(megabytes(1572864)).toBe("1.5 MB");
    expect(megabytes(0)).toBe("0.0 MB");
  });

  it("finds the model of a download error before the first colon and space", () => {
    expect(model_of_download_error("small: Another model is already downloading: base")).toBe("small");
    expect(model_of_download_error("no separator")).toBe("no separator");
  });
});
