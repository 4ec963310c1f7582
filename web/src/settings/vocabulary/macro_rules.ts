import type { MacroConfig, MacroKind } from "../../bridge";

export interface MacroDraft {
  trigger: string;
  replacement: string;
  kind: MacroKind;
}

export function macro_valid(draft: MacroDraft): boolean {
  return draft.trigger.trim() !== "" && draft.replacement.trim() !== "";
}

/** The macro a draft saves as; regex patterns are stored as typed (trimmed) and never checked here. */
export function macro_from_draft(draft: MacroDraft): MacroConfig {
  return { pattern: draft.trigger.trim(), replacement: draft.replacement.trim(), kind: draft.kind };
}

/** The whole list to save: the edited index replaced in place, or the new macro at the end. */
export function list_with_macro(list: readonly MacroConfig[], macro: MacroConfig, index: number | null): MacroConfig[] {
  if (index === null || index < 0 || index >= list.length) return [...list, macro];
  return list.map((m, i) => (i === index ? macro : m));
}

export function list_without(list: readonly MacroConfig[], index: number): MacroConfig[] {
  return list.filter((_, i) => i !== index);
}
