import type { OutputTarget } from "../../bridge";

export interface OutputTargetOption {
  value: OutputTarget;
  label: string;
  help: string;
}

export const OUTPUT_TARGETS: readonly OutputTargetOption[] = [
  {
    value: "type-at-cursor",
    label: "Type at cursor",
    help: "Types the transcription where you're focused. The default and what most people want.",
  },
  {
    value: "clipboard",
    label: "Copy to clipboard",
    help:
      "Writes the transcription to your clipboard so you can paste it yourself with Ctrl+V. Useful when " +
      "typing-at-cursor doesn't work in your app (some Wayland apps, certain browser inputs). Note: replaces " +
      "whatever was on your clipboard.",
  },
  {
    value: "both",
    label: "Both",
    help:
      "Copies to clipboard AND tries to type at cursor. Belt-and-braces mode for when typing-at-cursor works " +
      "some of the time.",
  },
];
