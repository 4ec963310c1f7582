import { describe, expect, it } from "vitest";
import { SECTIONS, resolve_navigation_target } from "./sections";

describe("navigation targets", () => {
  it.each([
    ["general", "general", null],
    ["audio", "recording", "audio"],
    ["hotkeys", "recording", "hotkeys"],
    ["models", "transcription", "models"],
    ["processing", "transcription", "processing"],
    ["overlay", "overlay", null],
    ["macros", "vocabulary", "macros"],
    ["dictionary", "vocabulary", "dictionary"],
    ["sync", "account", null],
    ["about", "about", null],
  ])("%s shows section %s, tab %s", (target, section, tab) => {
    expect(resolve_navigation_target(target)).toEqual({ section, tab });
  });

  it.each([["recording"], ["account"], ["Hotkeys"], [""], ["toString"], ["__proto__"], [null], [42]])(
    "%s is ignored",
    (target) => {
      expect(resolve_navigation_target(target)).toBeNull();
    },
  );

  it("lists seven sections in navigation order", () => {
    expect(SECTIONS.map((s) => s.label)).toEqual([
      "General",
      "Recording",
      "Transcription",
      "Overlay",
      "Vocabulary",
      "Account",
      "About",
    ]);
  });
});
