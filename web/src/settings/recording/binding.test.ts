import { describe, expect, it } from "vitest";
import { capture_key, format_binding, split_binding } from "./binding";

const press = (code: string, key: string, mods: string[] = []) => ({
  code,
  key,
  ctrlKey: mods.includes("ctrl"),
  shiftKey: mods.includes("shift"),
  altKey: mods.includes("alt"),
  metaKey: mods.includes("meta"),
});

describe("format_binding", () => {
  it.each([
    [press("Period", ".", ["ctrl"]), "Ctrl+."],
    [press("KeyK", "K", ["ctrl", "shift"]), "Ctrl+Shift+K"],
    [press("KeyK", "k", ["ctrl"]), "Ctrl+K"],
    [press("Space", " ", ["ctrl"]), "Ctrl+Space"],
    [press("ArrowUp", "ArrowUp", ["alt"]), "Alt+Up"],
    // The physical key, not the character Shift makes of it.
    [press("Digit1", "!", ["ctrl", "shift"]), "Ctrl+Shift+1"],
    [press("Slash", "?", ["ctrl", "shift"]), "Ctrl+Shift+/"],
    // A layout that puts another character on the key still names the key.
    [press("KeyQ", "a", ["ctrl"]), "Ctrl+Q"],
    [press("Numpad1", "1", ["ctrl"]), "Ctrl+Numpad1"],
    [press("Enter", "Enter", ["ctrl"]), "Ctrl+Enter"],
    [press("F5", "F5", ["meta", "alt", "shift", "ctrl"]), "Ctrl+Shift+Alt+Meta+F5"],
    [press("ControlLeft", "Control", ["ctrl"]), "Ctrl"],
    [press("", "é", []), "É"],
  ])("%o gives %s", (event, binding) => {
    expect(format_binding(event)).toBe(binding);
  });
});

describe("capture_key", () => {
  it.each([
    [press("Escape", "Escape", ["ctrl"]), { kind: "clear" }],
    [press("Backspace", "Backspace"), { kind: "clear" }],
    [press("ShiftLeft", "Shift", ["ctrl", "shift"]), { kind: "live", keys: ["Ctrl", "Shift"] }],
    [press("Tab", "Tab"), { kind: "pass" }],
    [press("Tab", "Tab", ["shift"]), { kind: "pass" }],
    [press("Tab", "Tab", ["ctrl"]), { kind: "binding", binding: "Ctrl+Tab" }],
    [press("Digit1", "!", ["ctrl", "shift"]), { kind: "binding", binding: "Ctrl+Shift+1" }],
  ])("%o gives %o", (event, capture) => {
    expect(capture_key(event)).toEqual(capture);
  });
});

describe("split_binding", () => {
  it.each([
    ["Ctrl+Shift+K", ["Ctrl", "Shift", "K"]],
    ["Ctrl+.", ["Ctrl", "."]],
    ["Mouse4", ["Mouse4"]],
    ["Ctrl++", ["Ctrl"]],
    ["", []],
  ])("%s gives %o", (binding, keys) => {
    expect(split_binding(binding)).toEqual(keys);
  });
});
