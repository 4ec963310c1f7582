// Binding texts shown as keys, by the settings page's hotkey list and by the onboarding, which
// names the hotkey the user has configured.

/** Key names for display; empty pieces are dropped, so a "+" key shows only its modifiers. */
export function split_binding(binding: string): string[] {
  return binding.split("+").filter((piece) => piece !== "");
}
