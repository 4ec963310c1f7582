import { describe, expect, it } from "vitest";
import { is_multilingual_model } from "../../shared/kit";
import { model_note } from "./model_notes";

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

  it("says base.en is bundled only when a copy shipped, and gives the catalogue's size", () => {
    expect(model_note("base.en", { status: "bundled", size_mb: 145 })?.tagline).toBe("Bundled. Solid for everyday dictation.");
    for (const status of ["not_downloaded", "downloaded"] as const) {
      const note = model_note("base.en", { status, size_mb: 145 });
      expect(note?.tagline).toBe("Solid for everyday dictation.");
      expect(note?.tradeoff).not.toContain("out of the box");
    }
    expect(model_note("base", { status: "not_downloaded", size_mb: 147 })?.tradeoff).toContain("(~147 MB)");
  });
});
