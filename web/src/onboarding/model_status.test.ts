import { describe, expect, it } from "vitest";
import { download_failure, is_busy, megabytes, percent, progress_text, status_pill, type ModelView } from "./model_status";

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
    expect(progress_text(progress)).toBe(text);
  });

  it("sizes and percents", () => {
    expect(megabytes(13_107_200)).toBe("12.5 MB");
    expect(percent({ downloaded: 50, total: 100 })).toBe(50);
    expect(percent({ downloaded: 995, total: 1000 })).toBe(100);
    expect(percent({ downloaded: 5, total: 1000 })).toBe(1);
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
