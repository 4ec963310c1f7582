export interface Language {
  /** Two-letter code handed to the speech engine; null means automatic detection. */
  code: string | null;
  label: string;
}

export const LanguageList: readonly Language[] = [
  { code: null, label: "Auto-detect" },
  { code: "en", label: "English" },
  { code: "es", label: "Spanish" },
  { code: "fr", label: "French" },
  { code: "de", label: "German" },
  { code: "it", label: "Italian" },
  { code: "pt", label: "Portuguese" },
  { code: "nl", label: "Dutch" },
  { code: "pl", label: "Polish" },
  { code: "ru", label: "Russian" },
  { code: "uk", label: "Ukrainian" },
  { code: "tr", label: "Turkish" },
  { code: "ar", label: "Arabic" },
  { code: "he", label: "Hebrew" },
  { code: "hi", label: "Hindi" },
  { code: "zh", label: "Chinese (Mandarin)" },
  { code: "ja", label: "Japanese" },
  { code: "ko", label: "Korean" },
  { code: "vi", label: "Vietnamese" },
  { code: "th", label: "Thai" },
  { code: "sv", label: "Swedish" },
  { code: "no", label: "Norwegian" },
  { code: "da", label: "Danish" },
  { code: "fi", label: "Finnish" },
  { code: "cs", label: "Czech" },
  { code: "el", label: "Greek" },
  { code: "id", label: "Indonesian" },
  { code: "ms", label: "Malay" },
  { code: "ro", label: "Romanian" },
  { code: "hu", label: "Hungarian" },
];

export function language_label(code: string | null | undefined): string {
  if (code == null) return "Auto-detect";
  return LanguageList.find((l) => l.code === code)?.label ?? code;
}

/** English-only models carry the ".en" ending; every other model is multilingual. */
export function is_multilingual_model(name: string): boolean {
  return !name.endsWith(".en");
}
