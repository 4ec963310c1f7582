import { describe, expect, it } from "vitest";
import { format_binding, split_binding } from "./binding";

const press = (key: string, mods: string[] = []) => ({
  key,
  ctrlKey: mods.includes("ctrl"),
  shiftKey: mods.includes("shift"),
  altKey: mods.includes("alt"),
  metaKey: mods.includes("meta"),
});

describe("format_binding", () => {
  it.each([
    [press(".", ["ctrl"]), "Ctrl+."],
    [press("K", ["ctrl", "shift"]), "Ctrl+Shift+K"],
    [press("k", ["ctrl"]), "Ctrl+K"],
    [press(" ", ["ctrl"]), "Ctrl+Space"],
    [press("ArrowUp", ["alt"]), "Alt+Up"],
    [press("ArrowLeft", []), "Left"],
    [press("!", ["shift"]), "Shift+!"],
    [press("Enter", ["ctrl"]), "Ctrl+Enter"],
    [press("F5", ["meta", "alt", "shift", "ctrl"]), "Ctrl+Shift+Alt+Meta+F5"],
    [press("Control", ["ctrl"]), "Ctrl"],
    [press("Shift", ["ctrl", "shift"]), "Ctrl+Shift"],
    [press("é", []), "É"],
  ])("%o gives %s", (event, binding) => {
    expect(format_binding(event)).toBe(binding);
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
