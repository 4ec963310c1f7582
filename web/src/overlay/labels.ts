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

/** Where the models are; the native "model not loaded" message names it. */
export const MODELS_PLACE = "Settings → Transcription → Models";
/** The settings window's navigation target for that place. */
export const MODELS_TARGET = "models";

/** Whether an error message sends the user to the models, which the pill then opens on a click. */
export function offers_models(errorMessage: string | null): boolean {
  return errorMessage !== null && errorMessage.includes(MODELS_PLACE);
}

/**
 * Accessible description and tooltip of the pill in error: the whole message (the pill's label
 * cuts long ones off), and what a click does when it opens the models. None in other states.
 */
export function pill_description(status: OverlayStatus, errorMessage: string | null): string | null {
  if (status !== "error") return null;
  const message = errorMessage || "Error";
  return offers_models(errorMessage) ? `${message} Click to open ${MODELS_PLACE}.` : message;
}
