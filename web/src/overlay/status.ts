import type { EventName } from "../bridge";
import type { OverlayStatus } from "../shared/pill";

export const DONE_DISPLAY_MS = 2000;
/** Counted only while the pointer is away from the window. */
export const ERROR_DISPLAY_MS = 6000;

export interface RecorderView {
  status: OverlayStatus;
  level: number;
  micReady: boolean;
  translate: boolean;
  errorMessage: string | null;
  paused: boolean;
  /** Bumped by every event that (re)enters a status, so its timer starts afresh. */
  epoch: number;
  /** Bumped by every "recording-started"; restarts the background-mode timer. */
  starts: number;
}

export const INITIAL_VIEW: RecorderView = {
  status: "idle",
  level: 0,
  micReady: true,
  translate: false,
  errorMessage: null,
  paused: false,
  epoch: 0,
  starts: 0,
};

// An action named after the native event it stands for; the name must be one the bridge declares.
type EventAction<K extends EventName, Fields = unknown> = { type: K } & Fields;

export type RecorderAction =
  | EventAction<"recording-started", { translate: boolean }>
  | EventAction<"mic-ready">
  | EventAction<"recording-stopped">
  | EventAction<"transcription-complete">
  | EventAction<"transcription-error", { message: string }>
  | EventAction<"audio-level", { level: number }>
  | EventAction<"overlay-paused">
  | EventAction<"overlay-resumed">
  | { type: "done-elapsed"; epoch: number }
  | { type: "error-elapsed"; epoch: number }
  | { type: "escape" };

/** The page's recorder state machine: events and timers are its only inputs. */
export function recorder_reducer(view: RecorderView, action: RecorderAction): RecorderView {
  switch (action.type) {
    case "recording-started":
      return {
        ...view,
        paused: false,
        status: "recording",
        level: 0,
        micReady: false,
        translate: action.translate,
        epoch: view.epoch + 1,
        starts: view.starts + 1,
      };
    case "mic-ready":
      return { ...view, micReady: true };
    case "recording-stopped":
      return {
        ...view,
        status: "transcribing",
        level: 0,
        micReady: true,
        translate: false,
        epoch: view.epoch + 1,
      };
    case "transcription-complete":
      if (view.status !== "transcribing") return view;
      return { ...view, status: "done", epoch: view.epoch + 1 };
    case "transcription-error":
      return {
        ...view,
        paused: false,
        status: "error",
        errorMessage: action.message || "Error",
        epoch: view.epoch + 1,
      };
    case "audio-level":
      return { ...view, level: action.level };
    case "overlay-paused":
      return { ...view, paused: true };
    case "overlay-resumed":
      return { ...view, paused: false };
    case "done-elapsed":
      if (view.status !== "done" || view.epoch !== action.epoch) return view;
      return { ...view, status: "idle", epoch: view.epoch + 1 };
    case "error-elapsed":
      if (view.status !== "error" || view.epoch !== action.epoch) return view;
      return { ...view, status: "idle", errorMessage: null, epoch: view.epoch + 1 };
    case "escape":
      if (view.status !== "error") return view;
      return { ...view, status: "idle", errorMessage: null, epoch: view.epoch + 1 };
  }
}
