import { describe, expect, it } from "vitest";
import { BARE_KEY_TEXT, binding_problem } from "./binding_rule";

// Every class of key the capture surface can record, alone, with Shift only, and with each
// modifier that takes it out of ordinary typing.
describe("binding_problem", () => {
  const refused = [
    "H", "7", ".", ",", "/", "!", "É", "+", "Space", "Enter", "Tab", "Backspace", "Delete",
    "Up", "Down", "Left", "Right", "Home", "End", "PageUp", "PageDown",
    "Shift+H", "Shift+!", "Shift+Enter", "Shift++", " Space ",
  ];
  const allowed = [
    "Ctrl+H", "Alt+Enter", "Meta+Space", "Super+7", "Ctrl+Shift+K", "Ctrl+.", "Alt+Up", "Ctrl++",
    "Meta+Home", "Alt+Shift+Tab", "F1", "F24", "Shift+F5", "Escape", "AudioVolumeUp", "MediaPlayPause",
    "Mouse4", "Mouse5", "", "Ctrl+Shift",
  ];
  it.each(refused)("refuses %j", (binding) => {
    expect(binding_problem(binding)).toBe(BARE_KEY_TEXT);
  });
  it.each(allowed)("allows %j", (binding) => {
    expect(binding_problem(binding)).toBeNull();
  });
});
