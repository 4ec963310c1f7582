// Which binding texts the native hotkey commands accept, so the editor refuses the others before
// Save, with the reason, instead of letting the command answer "invalid binding". The grammar is
// the native one: tokens split at "+", trimmed, compared without regard to ASCII case; the keys
// it knows are the letters, the digits, comma, period, slash, Space, Enter, Tab and Escape. The
// test capture_grammar.test.ts holds this file to the native parser for every key the capture
// surface can produce.
//
// A global hotkey takes its key away from every other application. A key that types or moves the
// caret therefore needs Ctrl, Alt or Super (Meta) with it; Shift alone does not count, since
// Shift+H is just a capital H. Escape and the mouse side buttons may stand alone.

export const BARE_KEY_TEXT = "Add Ctrl, Alt or Super: a key without them would stop working in every other app.";

export const USABLE_KEYS_TEXT =
  "A hotkey needs a letter, a digit, comma, period, slash, Space, Enter or Tab (with Ctrl, Alt or Super), or Escape.";

/** The refusal of a key the grammar has no name for. */
export const unusable_key_text = (key: string): string => `"${key}" can't be used in a hotkey. ${USABLE_KEYS_TEXT}`;

type Token = { modifier: "control" | "shift" | "alt" | "super" } | { key: string };

const MODIFIER_TOKENS: Readonly<Record<string, "control" | "shift" | "alt" | "super">> = {
  ctrl: "control",
  control: "control",
  shift: "shift",
  alt: "alt",
  super: "super",
  win: "super",
  cmd: "super",
  meta: "super",
};

const KEY_TOKENS: Readonly<Record<string, string>> = {
  ",": "Comma",
  comma: "Comma",
  ".": "Period",
  period: "Period",
  "/": "Slash",
  slash: "Slash",
  space: "Space",
  enter: "Enter",
  return: "Enter",
  tab: "Tab",
  esc: "Escape",
  escape: "Escape",
};

// Unicode White_Space, as the native side trims it.
const WHITE = "[\\u0009-\\u000D\\u0020\\u0085\\u00A0\\u1680\\u2000-\\u200A\\u2028\\u2029\\u202F\\u205F\\u3000]";
const TRIM = new RegExp(`^${WHITE}+|${WHITE}+$`, "gu");
const trim = (text: string): string => text.replace(TRIM, "");
const ascii_lower = (text: string): string => text.replace(/[A-Z]/g, (c) => c.toLowerCase());

function look_up(token: string): Token | null {
  if (MODIFIER_TOKENS[token]) return { modifier: MODIFIER_TOKENS[token] };
  if (/^[a-z]$/.test(token)) return { key: `Key${token.toUpperCase()}` };
  if (/^[0-9]$/.test(token)) return { key: `Digit${token}` };
  return KEY_TOKENS[token] ? { key: KEY_TOKENS[token] } : null;
}

const MOUSE = /^(Mouse|mouse|MOUSE)/;

function mouse_problem(rest: string): boolean {
  const digits = rest.startsWith("+") ? rest.slice(1) : rest;
  if (!/^[0-9]+$/.test(digits)) return true;
  const value = Number(digits);
  return value !== 4 && value !== 5;
}

/**
 * Why the native hotkey commands would refuse `binding`, in the user's words, or null when they
 * accept it. The empty text is no problem here: the editor's Save needs a binding anyway.
 */
export function binding_problem(binding: string): string | null {
  const text = trim(binding);
  if (text === "") return null;
  const mouse = MOUSE.exec(text);
  if (mouse) return mouse_problem(text.slice(mouse[0].length)) ? unusable_key_text(text) : null;
  const held = new Set<string>();
  let key: string | null = null;
  for (const raw of text.split("+")) {
    const piece = trim(raw);
    // An empty piece is the plus key itself ("Ctrl++"), which the grammar cannot name.
    if (piece === "") return unusable_key_text("+");
    const token = look_up(ascii_lower(piece));
    if (token === null) return unusable_key_text(piece);
    if ("modifier" in token) held.add(token.modifier);
    else key = token.key;
  }
  if (key === null) return USABLE_KEYS_TEXT;
  const takes_key = held.has("control") || held.has("alt") || held.has("super");
  return takes_key || key === "Escape" ? null : BARE_KEY_TEXT;
}
