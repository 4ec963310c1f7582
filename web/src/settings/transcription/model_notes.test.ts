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
});
