import type { HotkeyConfig } from "../bridge";
import type { OverlayStatus } from "../shared/pill";

/** The hotkey named "primary", else the first one, else none. */
export function primary_hotkey(hotkeys: readonly HotkeyConfig[]): HotkeyConfig | null {
  return hotkeys.find((h) => h.name === "primary") ?? hotkeys[0] ?? null;
}

export interface LabelInput {
  status: OverlayStatus;
  paused: boolean;
  micReady: boolean;
  errorMessage: string | null;
  hotkeys: readonly HotkeyConfig[];
}

/** Accessible label of the pill, read by assistive technology. */
export function pill_label({ status, paused, micReady, errorMessage, hotkeys }: LabelInput): string {
  if (paused) return "Quillory overlay (paused) — press hotkey to resume";
  switch (status) {
    case "idle": {
      const binding = primary_hotkey(hotkeys)?.binding ?? "your hotkey";
      return `Click or press ${binding} to start dictation`;
    }
    case "recording":
      return micReady
        ? "Recording — click or press hotkey to stop"
        : "Warming microphone — wait before speaking";
    case "transcribing":
      return "Transcribing your speech";
    case "done":
      return "Done — text inserted";
    case "error":
      return `Error: ${errorMessage || "unknown"}`;
  }
}
