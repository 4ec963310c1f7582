// Every binding the capture surface can produce, walked through the native hotkey commands' own
// check (the program binding_grammar_dump, built with the native tests): the page must refuse
// before Save exactly what the native side would refuse, and what it lets through must be saved
// as the very keys that were pressed, or the hotkey the user sees is not the one that works.
//
// CTest runs this file as hotkeys.CaptureSurfaceMatchesTheParser with QUILLORY_BINDING_GRAMMAR_DUMP
// set; a plain `vitest run` uses the default build folder's program when it has been built.
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { capture_key, type KeyEventLike } from "./binding";
import { binding_problem } from "./binding_rule";

const dump =
  process.env.QUILLORY_BINDING_GRAMMAR_DUMP ??
  [resolve(import.meta.dirname, "../../../../build/default/tests/unit/hotkeys/binding_grammar_dump")].find(existsSync);

// Every `code` a keyboard event can carry on the keyboards the program meets (UI Events
// KeyboardEvent code values: the alphanumeric section, the function and control pads, the
// arrow pad, the number pad, and the media keys), with the `key` a US layout gives it.
const CODES: ReadonlyArray<[string, string]> = [
  ..."ABCDEFGHIJKLMNOPQRSTUVWXYZ".split("").map((l): [string, string] => [`Key${l}`, l.toLowerCase()]),
  ..."0123456789".split("").map((d): [string, string] => [`Digit${d}`, d]),
  ["Backquote", "`"], ["Minus", "-"], ["Equal", "="], ["BracketLeft", "["], ["BracketRight", "]"],
  ["Backslash", "\\"], ["Semicolon", ";"], ["Quote", "'"], ["Comma", ","], ["Period", "."], ["Slash", "/"],
  ["IntlBackslash", "<"], ["IntlRo", "\\"], ["IntlYen", "¥"], ["Space", " "], ["Enter", "Enter"], ["Tab", "Tab"],
  ["Backspace", "Backspace"], ["Escape", "Escape"], ["CapsLock", "CapsLock"], ["ContextMenu", "ContextMenu"],
  ["Insert", "Insert"], ["Delete", "Delete"], ["Home", "Home"], ["End", "End"], ["PageUp", "PageUp"],
  ["PageDown", "PageDown"], ["ArrowUp", "ArrowUp"], ["ArrowDown", "ArrowDown"], ["ArrowLeft", "ArrowLeft"],
  ["ArrowRight", "ArrowRight"], ["NumLock", "NumLock"], ["ScrollLock", "ScrollLock"], ["PrintScreen", "PrintScreen"],
  ["Pause", "Pause"],
  ...Array.from({ length: 24 }, (_, i): [string, string] => [`F${i + 1}`, `F${i + 1}`]),
  ..."0123456789".split("").map((d): [string, string] => [`Numpad${d}`, d]),
  ["NumpadAdd", "+"], ["NumpadSubtract", "-"], ["NumpadMultiply", "*"], ["NumpadDivide", "/"],
  ["NumpadDecimal", "."], ["NumpadEnter", "Enter"], ["NumpadComma", ","], ["NumpadEqual", "="],
  ["AudioVolumeUp", "AudioVolumeUp"], ["AudioVolumeDown", "AudioVolumeDown"], ["AudioVolumeMute", "AudioVolumeMute"],
  ["MediaPlayPause", "MediaPlayPause"], ["MediaTrackNext", "MediaTrackNext"], ["BrowserBack", "BrowserBack"],
  // A key with no known physical position (some input methods).
  ["", "é"], ["Unidentified", "ß"],
];

// Shift makes other characters of some keys; the capture must not go by them.
const SHIFTED: Readonly<Record<string, string>> = {
  Digit1: "!", Digit2: "@", Digit3: "#", Digit4: "$", Digit5: "%", Digit6: "^", Digit7: "&", Digit8: "*",
  Digit9: "(", Digit0: ")", Minus: "_", Equal: "+", Comma: "<", Period: ">", Slash: "?", Semicolon: ":",
  Quote: '"', Backquote: "~", BracketLeft: "{", BracketRight: "}", Backslash: "|",
};

const MODIFIERS = ["ctrlKey", "shiftKey", "altKey", "metaKey"] as const;
const NATIVE_MODIFIER: Readonly<Record<(typeof MODIFIERS)[number], string>> = {
  ctrlKey: "control",
  shiftKey: "shift",
  altKey: "alt",
  metaKey: "super",
};

interface Produced {
  event: KeyEventLike;
  binding: string;
}

/** Every binding the surface produces: each key with each of the 16 sets of held modifiers. */
function produced(): Produced[] {
  const out: Produced[] = [];
  for (const [code, key] of CODES) {
    for (let held = 0; held < 16; held++) {
      const event: KeyEventLike = {
        code,
        key: held & 2 ? (SHIFTED[code] ?? (key.length === 1 ? key.toUpperCase() : key)) : key,
        ctrlKey: Boolean(held & 1),
        shiftKey: Boolean(held & 2),
        altKey: Boolean(held & 4),
        metaKey: Boolean(held & 8),
      };
      const capture = capture_key(event);
      if (capture.kind === "binding") out.push({ event, binding: capture.binding });
    }
  }
  // The side buttons.
  out.push({ event: { code: "", key: "", ctrlKey: false, shiftKey: false, altKey: false, metaKey: false }, binding: "Mouse4" });
  out.push({ event: { code: "", key: "", ctrlKey: false, shiftKey: false, altKey: false, metaKey: false }, binding: "Mouse5" });
  return out;
}

interface NativeAnswer {
  text: string;
  error: string | null;
  keyboard?: { code: string; modifiers: string[] };
  mouse?: number;
}

function native_answers(texts: string[]): NativeAnswer[] {
  const out = execFileSync(dump as string, { input: texts.join("\n") + "\n", encoding: "utf8" });
  return JSON.parse(out) as NativeAnswer[];
}

describe.skipIf(dump === undefined)("the capture surface and the native binding grammar", () => {
  const all = produced();
  const answers = dump === undefined ? [] : native_answers(all.map((p) => p.binding));

  it("answer for every binding the surface produces", () => {
    expect(answers.map((a) => a.text)).toEqual(all.map((p) => p.binding));
    // Ctrl+Shift+1, Ctrl+., F5, Mouse4, ... : the walk covers what the faults were found with.
    expect(all.length).toBeGreaterThan(CODES.length * 12);
  });

  it("accept and refuse the same bindings", () => {
    const disagreements = all
      .map((p, i) => ({ binding: p.binding, page: binding_problem(p.binding), native: answers[i].error }))
      .filter((d) => (d.page === null) !== (d.native === null))
      .map((d) => `${d.binding}: page ${d.page === null ? "accepts" : "refuses"}, native ${d.native ?? "accepts"}`);
    expect(disagreements).toEqual([]);
  });

  it("register the keys that were pressed for every accepted binding", () => {
    const wrong: string[] = [];
    all.forEach((p, i) => {
      const answer = answers[i];
      if (answer.error !== null) return;
      if (p.binding.startsWith("Mouse")) {
        if (answer.mouse !== Number(p.binding.slice(5))) wrong.push(`${p.binding}: button ${answer.mouse}`);
        return;
      }
      const held = MODIFIERS.filter((m) => p.event[m]).map((m) => NATIVE_MODIFIER[m]);
      const keyboard = answer.keyboard;
      if (keyboard?.code !== p.event.code || keyboard.modifiers.join("+") !== held.join("+")) {
        wrong.push(`${p.binding} (pressed ${held.join("+")} ${p.event.code}): native ${JSON.stringify(keyboard)}`);
      }
    });
    expect(wrong).toEqual([]);
  });

  it("include the shifted digit as its key, accepted", () => {
    const index = all.findIndex((p) => p.event.code === "Digit1" && p.event.ctrlKey && p.event.shiftKey && !p.event.altKey && !p.event.metaKey);
    expect(all[index].binding).toBe("Ctrl+Shift+1");
    expect(answers[index].error).toBeNull();
  });
});
