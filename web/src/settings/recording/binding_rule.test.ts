import { describe, expect, it } from "vitest";
import { BARE_KEY_TEXT, USABLE_KEYS_TEXT, binding_problem, unusable_key_text } from "./binding_rule";

// The native grammar's own edge cases, as the page must answer them before Save. Every key the
// capture surface can produce is checked against the native parser in capture_grammar.test.ts.
describe("binding_problem", () => {
  const bare = [
    "H", "7", ".", ",", "/", "Space", "Enter", "Tab", "Shift+H", "Shift+1", "Shift+Enter", " Space ", "return",
  ];
  const unusable: Array<[string, string]> = [
    ["Ctrl+Shift+!", "!"], ["F5", "F5"], ["Ctrl+F1", "F1"], ["Alt+Up", "Up"], ["Ctrl+;", ";"], ["Ctrl++", "+"],
    ["+A", "+"], ["Ctrl+Numpad1", "Numpad1"], ["Meta+Home", "Home"], ["Ctrl+É", "É"], ["Mouse3", "Mouse3"],
    ["Mouse 4", "Mouse 4"], ["Mouse-4", "Mouse-4"], ["MoUsE4", "MoUsE4"],
  ];
  const allowed = [
    "Ctrl+H", "Alt+Enter", "Meta+Space", "Super+7", "Ctrl+Shift+K", "Ctrl+Shift+1", "Ctrl+.", " ctrl + . ",
    "CTRL+PERIOD", "Control+period", "Alt+Shift+Tab", "Escape", "Shift+Esc", "A+Ctrl+B", "Win+A", "Cmd+A",
    "Mouse4", "Mouse5", "mouse04", "Mouse+5", "",
  ];
  it.each(bare)("refuses the bare typing key %j", (binding) => {
    expect(binding_problem(binding)).toBe(BARE_KEY_TEXT);
  });
  it.each(unusable)("refuses %j for the key %j", (binding, key) => {
    expect(binding_problem(binding)).toBe(unusable_key_text(key));
  });
  it("refuses modifiers without a key", () => {
    expect(binding_problem("Ctrl+Shift")).toBe(USABLE_KEYS_TEXT);
  });
  it.each(allowed)("allows %j", (binding) => {
    expect(binding_problem(binding)).toBeNull();
  });
});
