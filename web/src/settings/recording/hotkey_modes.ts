import type { HotkeyMode } from "../../bridge";
import type { PillProps, SegmentTone } from "../../shared/kit";

export interface HotkeyModeInfo {
  mode: HotkeyMode;
  label: string;
  pill: NonNullable<PillProps["tone"]>;
  segment: SegmentTone;
  legend: string;
  editor_help: string;
}

const TRANSLATE_LEGEND =
  "Translate to English. Speak in any supported language; whisper transcribes and translates in one pass. " +
  "No-op on English-only models or when the source language is English.";

export const HOTKEY_MODES: readonly HotkeyModeInfo[] = [
  {
    mode: "normal",
    label: "Normal",
    pill: "accent",
    segment: "ice",
    legend: "Standard transcription. Auto-capitalizes sentences and applies macros.",
    editor_help: "Standard transcription. Auto-capitalizes sentences and applies macros.",
  },
  {
    mode: "code",
    label: "Code",
    pill: "warn",
    segment: "warn",
    legend: "For shell/code dictation. Lowercases output, strips spoken punctuation words, applies macros.",
    editor_help: "For shell/code dictation. Lowercases output, strips spoken punctuation words, applies macros.",
  },
  {
    mode: "raw",
    label: "Raw",
    pill: "default",
    segment: "neutral",
    legend: "No post-processing — pure Whisper output. Useful when you want to control formatting yourself.",
    editor_help: "No post-processing — pure Whisper output. Useful when you want to control formatting yourself.",
  },
  {
    mode: "translate",
    label: "Translate",
    pill: "success",
    segment: "amber",
    legend: TRANSLATE_LEGEND,
    editor_help:
      "Translate to English. Forces translate-on-the-fly for this hotkey regardless of the Settings toggle. " +
      "Requires a multilingual model and a non-English source language.",
  },
];

/** A hotkey without a mode (or an unknown one) shows as normal. */
export function mode_info(mode: HotkeyMode | null | undefined): HotkeyModeInfo {
  return HOTKEY_MODES.find((m) => m.mode === mode) ?? HOTKEY_MODES[0];
}
