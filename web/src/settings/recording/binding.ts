// Binding texts as the page writes them: held modifiers in a fixed order, then one key, joined
// by "+" ("Ctrl+Shift+K", "Ctrl+."), or a mouse side button ("Mouse4", "Mouse5").

export interface KeyEventLike {
  key: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

const MODIFIER_KEYS: ReadonlySet<string> = new Set(["Control", "Shift", "Alt", "Meta"]);

const ARROWS: Readonly<Record<string, string>> = {
  ArrowUp: "Up",
  ArrowDown: "Down",
  ArrowLeft: "Left",
  ArrowRight: "Right",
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

function key_name(key: string): string {
  if (key === " ") return "Space";
  if (ARROWS[key]) return ARROWS[key];
  // One character is what the key produces (a shifted digit gives its symbol).
  if ([...key].length === 1) return key.toUpperCase();
  return key;
}

export function format_binding(event: KeyEventLike): string {
  const keys = held_modifiers(event);
  if (!is_modifier_key(event.key)) keys.push(key_name(event.key));
  return keys.join("+");
}

/** Key names for display; empty pieces are dropped, so a "+" key shows only its modifiers. */
export function split_binding(binding: string): string[] {
  return binding.split("+").filter((piece) => piece !== "");
}
