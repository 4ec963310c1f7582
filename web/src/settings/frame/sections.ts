export type SectionId = "general" | "recording" | "transcription" | "overlay" | "vocabulary" | "account" | "about";

export interface SectionEntry {
  id: SectionId;
  label: string;
}

/** The sections in navigation order. */
export const SECTIONS: readonly SectionEntry[] = [
  { id: "general", label: "General" },
  { id: "recording", label: "Recording" },
  { id: "transcription", label: "Transcription" },
  { id: "overlay", label: "Overlay" },
  { id: "vocabulary", label: "Vocabulary" },
  { id: "account", label: "Account" },
  { id: "about", label: "About" },
];

export interface NavigationTarget {
  section: SectionId;
  tab: string | null;
}

const TARGETS: Readonly<Record<string, NavigationTarget>> = {
  general: { section: "general", tab: null },
  audio: { section: "recording", tab: "audio" },
  hotkeys: { section: "recording", tab: "hotkeys" },
  models: { section: "transcription", tab: "models" },
  processing: { section: "transcription", tab: "processing" },
  overlay: { section: "overlay", tab: null },
  macros: { section: "vocabulary", tab: "macros" },
  dictionary: { section: "vocabulary", tab: "dictionary" },
  sync: { section: "account", tab: null },
  about: { section: "about", tab: null },
};

/** What a "navigate-to-section" payload shows; null for anything else (ignored). */
export function resolve_navigation_target(target: unknown): NavigationTarget | null {
  if (typeof target !== "string" || !Object.prototype.hasOwnProperty.call(TARGETS, target)) return null;
  return TARGETS[target];
}
