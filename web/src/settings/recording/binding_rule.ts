// A global hotkey takes its key away from every other application. A key that types or moves the
// caret therefore needs Ctrl, Alt or Super (Meta) with it; Shift alone does not count, since
// Shift+H is just a capital H. Function keys, media keys, Escape and the mouse side buttons may
// stand alone. The native hotkey commands keep the same rule for the keys they accept.

export const BARE_KEY_TEXT = "Add Ctrl, Alt or Super: a key without them would stop working in every other app.";

const MODIFIERS: ReadonlySet<string> = new Set(["ctrl", "control", "shift", "alt", "meta", "super", "win", "cmd"]);
const TAKING_MODIFIERS: ReadonlySet<string> = new Set(["ctrl", "control", "alt", "meta", "super", "win", "cmd"]);

// Named keys that type, edit or move the caret (lower case).
const TYPING_KEY_NAMES: ReadonlySet<string> = new Set([
  "space",
  "enter",
  "return",
  "tab",
  "backspace",
  "delete",
  "up",
  "down",
  "left",
  "right",
  "arrowup",
  "arrowdown",
  "arrowleft",
  "arrowright",
  "home",
  "end",
  "pageup",
  "pagedown",
  "comma",
  "period",
  "slash",
]);

function is_typing_key(key: string): boolean {
  // One character is what the key types: a letter, digit or symbol.
  if ([...key].length === 1) return true;
  return TYPING_KEY_NAMES.has(key.toLowerCase());
}

/** Why `binding` may not be a global hotkey, or null when it may. An empty binding is no problem here. */
export function binding_problem(binding: string): string | null {
  const text = binding.trim();
  if (text === "" || /^mouse/i.test(text)) return null;
  const named = text
    .split("+")
    .map((piece) => piece.trim())
    .filter((piece) => piece !== "");
  // A trailing "+" is the plus key itself ("Shift++").
  const plus_key = text.endsWith("+");
  const key = plus_key ? "+" : (named[named.length - 1] ?? "");
  const held = (plus_key ? named : named.slice(0, -1)).map((piece) => piece.toLowerCase());
  if (MODIFIERS.has(key.toLowerCase())) return null;
  if (held.some((modifier) => TAKING_MODIFIERS.has(modifier))) return null;
  return is_typing_key(key) ? BARE_KEY_TEXT : null;
}
