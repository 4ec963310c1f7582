import { type UpdateInfo } from "../../bridge";
import {
  initial_update_state,
  percent,
  update_reducer,
  with_full_stop,
  type UpdateAction,
  type UpdateState,
} from "../frame/update_state";

export type CheckResult = "idle" | "up-to-date" | "error";

/** The banner's download state, plus the manual check that only the card offers. */
export interface UpdateCardState extends UpdateState {
  checking: boolean;
  result: CheckResult;
  /** Why the last manual check failed (the command's own words), while `result` is "error". */
  check_error: string;
}

export const initial_update_card: UpdateCardState = {
  ...initial_update_state,
  checking: false,
  result: "idle",
  check_error: "",
};

export type UpdateCardAction =
  | Exclude<UpdateAction, { type: "retry" }>
  | { type: "check-start" }
  | { type: "check-found"; info: UpdateInfo }
  | { type: "check-none" }
  | { type: "check-failed"; error: string };

export function update_card_reducer(state: UpdateCardState, action: UpdateCardAction): UpdateCardState {
  switch (action.type) {
    case "available":
      // A new release replaces whatever an earlier manual check said.
      return { ...update_reducer(state, action), result: "idle" };
    case "check-start":
      return { ...state, checking: true, result: "idle", error: null };
    case "check-found":
      return { ...state, checking: false, pending: action.info };
    case "check-none":
      return { ...state, checking: false, pending: null, ready: false, result: "up-to-date" };
    case "check-failed":
      return { ...state, checking: false, result: "error", check_error: action.error };
    default:
      return update_reducer(state, action);
  }
}

export function update_status_text(s: UpdateCardState): string {
  if (s.error !== null) return `Download failed: ${with_full_stop(s.error)}`;
  if (s.ready && s.pending) return `Version ${s.pending.version} is downloaded and ready.`;
  if (s.progress && s.pending) {
    return `Downloading v${s.pending.version}${s.progress.total > 0 ? ` — ${percent(s.progress)}%` : "…"}`;
  }
  if (s.pending) return `Version ${s.pending.version} is available — preparing download.`;
  if (s.result === "up-to-date") return "You're on the latest version.";
  if (s.result === "error") {
    // The cause decides what the user does next (wait, fix the network, use the package manager).
    return s.check_error.trim() === ""
      ? "Couldn't reach the update server."
      : `Couldn't check for updates: ${with_full_stop(s.check_error)}`;
  }
  return "Check for new releases.";
}

export type UpdateCardButton = "restart" | "retry" | "downloading" | "check";

export function update_card_action(s: UpdateCardState): UpdateCardButton {
  if (s.ready && s.pending) return "restart";
  if (s.error !== null) return "retry";
  if (s.progress) return "downloading";
  return "check";
}
