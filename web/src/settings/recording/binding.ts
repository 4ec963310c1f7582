// Binding texts as the page writes them: held modifiers in a fixed order, then one key, joined
// by "+" ("Ctrl+Shift+K", "Ctrl+."), or a mouse side button ("Mouse4", "Mouse5").
//
// The key is named after the physical key (the event's `code`), not after the character it
// types: the native side registers physical keys, so Ctrl+Shift+1 must be saved as "1", not as
// the "!" that Shift makes of it, or the saved text names a key nobody pressed.

export { split_binding } from "../../shared/binding_keys";

export interface KeyEventLike {
  key: string;
  code: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

const MODIFIER_KEYS: ReadonlySet<string> = new Set(["Control", "Shift", "Alt", "Meta", "AltGraph", "OS"]);

// Physical keys by their `code`, named as the binding grammar names them where it has them, and
// readably otherwise (those are then refused with the reason, see binding_rule.ts).
const NAMED_CODES: Readonly<Record<string, string>> = {
  Comma: ",",
  Period: ".",
  Slash: "/",
  Space: "Space",
  Enter: "Enter",
  Tab: "Tab",
  Escape: "Escape",
  ArrowUp: "Up",
  ArrowDown: "Down",
  ArrowLeft: "Left",
  ArrowRight: "Right",
  Semicolon: ";",
  Quote: "'",
  Backquote: "`",
  Minus: "-",
  Equal: "=",
  BracketLeft: "[",
  BracketRight: "]",
  Backslash: "\\",
};

export function is_modifier_key(key: string): boolean {
  return MODIFIER_KEYS.has(key);
}

/** The modifiers held during `event`, in binding order. */
export function held_modifiers(event: KeyEventLike): string[] {
  const keys: string[] = [];
  if (event.ctrlKey) keys.push("Ctrl");
  if (event.shiftKey) keys.push("Shift");
  if (event.altKey) keys.push("Alt");
  if (event.metaKey) keys.push("Meta");
  return keys;
}

/** The name of the physical key of `event`. */
export function key_name(event: KeyEventLike): string {
  const code = event.code;
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return letter[1];
  const digit = /^Digit([0-9])$/.exec(code);
  if (digit) return digit[1];
  if (NAMED_CODES[code]) return NAMED_CODES[code];
  if (code !== "" && code !== "Unidentified") return code;
  // No physical key known (some input methods): what the key produced is all there is.
  const key = event.key;
  if (key === " ") return "Space";
  return [...key].length === 1 ? key.toUpperCase() : key;
}

export function format_binding(event: KeyEventLike): string {
  const keys = held_modifiers(event);
  if (!is_modifier_key(event.key)) keys.push(key_name(event));
  return keys.join("+");
}

/** What a key press in the capture surface does. */
export type Capture =
  | { kind: "clear" }
  | { kind: "live"; keys: string[] }
  /** Not the surface's key: Tab and Shift+Tab move the focus on, as everywhere else. */
  | { kind: "pass" }
  | { kind: "binding"; binding: string };

export function capture_key(event: KeyEventLike): Capture {
  if (event.key === "Backspace" || event.key === "Escape") return { kind: "clear" };
  if (is_modifier_key(event.key)) return { kind: "live", keys: held_modifiers(event) };
  // A bare Tab could never be saved (it types), and keyboard users need it to leave the field.
  if (event.key === "Tab" && !event.ctrlKey && !event.altKey && !event.metaKey) return { kind: "pass" };
  const binding = format_binding(event);
  return binding === "" ? { kind: "live", keys: [] } : { kind: "binding", binding };
}
