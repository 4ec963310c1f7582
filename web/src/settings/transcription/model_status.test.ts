import { describe, expect, it } from "vitest";
import { is_multilingual_model } from "../../shared/kit";
import { model_note } from "./model_notes";
import { format_megabytes, model_badge, model_of_download_error, progress_percent, progress_text } from "./model_status";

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
    expect(format_megabytes(1572864)).toBe("1.5 MB");
    expect(format_megabytes(0)).toBe("0.0 MB");
  });

  it("finds the model of a download error before the first colon and space", () => {
    expect(model_of_download_error("small: Another model is already downloading: base")).toBe("small");
    expect(model_of_download_error("no separator")).toBe("no separator");
  });
});

describe("model families and notes", () => {
  it.each([
    ["base.en", false],
    ["tiny.en", false],
    ["base", true],
    ["small", true],
    ["medium.english", true],
  ])("%s multilingual=%s", (name, multi) => {
    expect(is_multilingual_model(name)).toBe(multi);
  });

  it("has no notes for a model outside the list", () => {
    expect(model_note("large-v3")).toBeNull();
    expect(model_note("constructor")).toBeNull();
    expect(model_note("small")?.recommended).toBe(true);
  });
});
