import { error_text, type UpdateInfo } from "../../bridge";
import { percent, type DownloadProgress } from "../frame/update_state";

export type CheckResult = "idle" | "up-to-date" | "error";

export interface UpdateCardState {
  pending: UpdateInfo | null;
  ready: boolean;
  progress: DownloadProgress | null;
  error: string | null;
  checking: boolean;
  result: CheckResult;
}

export const initial_update_card: UpdateCardState = {
  pending: null,
  ready: false,
  progress: null,
  error: null,
  checking: false,
  result: "idle",
};

export type UpdateCardAction =
  | { type: "pending"; info: UpdateInfo; ready: boolean }
  | { type: "available"; info: UpdateInfo }
  | { type: "progress"; progress: DownloadProgress }
  | { type: "ready" }
  | { type: "error"; payload: unknown }
  | { type: "check-start" }
  | { type: "check-found"; info: UpdateInfo }
  | { type: "check-none" }
  | { type: "check-failed" };

export function update_card_reducer(state: UpdateCardState, action: UpdateCardAction): UpdateCardState {
  switch (action.type) {
    case "pending":
      return { ...state, pending: action.info, ready: action.ready };
    case "available":
      return { ...state, pending: action.info, ready: false, error: null, result: "idle" };
    case "progress":
      return { ...state, progress: action.progress };
    case "ready":
      return { ...state, ready: true, progress: null };
    case "error":
      return { ...state, error: error_text(action.payload), progress: null };
    case "check-start":
      return { ...state, checking: true, result: "idle", error: null };
    case "check-found":
      return { ...state, checking: false, pending: action.info };
    case "check-none":
      return { ...state, checking: false, pending: null, ready: false, result: "up-to-date" };
    case "check-failed":
      return { ...state, checking: false, result: "error" };
  }
}

export function update_status_text(s: UpdateCardState): string {
  if (s.error !== null) return `Download failed: ${s.error}`;
  if (s.ready && s.pending) return `Version ${s.pending.version} is downloaded and ready.`;
  if (s.progress && s.pending) {
    return `Downloading v${s.pending.version}${s.progress.total > 0 ? ` — ${percent(s.progress)}%` : "…"}`;
  }
  if (s.pending) return `Version ${s.pending.version} is available — preparing download.`;
  if (s.result === "up-to-date") return "You're on the latest version.";
  if (s.result === "error") return "Couldn't reach the update server.";
  return "Check for new releases.";
}

export type UpdateCardButton = "restart" | "retry" | "downloading" | "check";

export function update_card_action(s: UpdateCardState): UpdateCardButton {
  if (s.ready && s.pending) return "restart";
  if (s.error !== null) return "retry";
  if (s.progress) return "downloading";
  return "check";
}

export function shows_card_progress(s: UpdateCardState): boolean {
  return s.progress !== null && !s.ready && s.error === null;
}
