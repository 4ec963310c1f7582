import { error_text, type UpdateInfo } from "../../bridge";

export interface DownloadProgress {
  downloaded: number;
  total: number;
}

export interface UpdateState {
  pending: UpdateInfo | null;
  progress: DownloadProgress | null;
  ready: boolean;
  error: string | null;
}

export const initial_update_state: UpdateState = { pending: null, progress: null, ready: false, error: null };

export type UpdateAction =
  | { type: "pending"; info: UpdateInfo; ready: boolean; error?: string | null }
  | { type: "available"; info: UpdateInfo }
  | { type: "progress"; progress: DownloadProgress }
  | { type: "ready" }
  | { type: "error"; payload: unknown }
  | { type: "retry" };

/** Generic so that a state extending this one (the About panel's card) keeps its own fields. */
export function update_reducer<S extends UpdateState>(state: S, action: UpdateAction): S {
  switch (action.type) {
    case "pending":
      // The answer may cross an "update-download-error" event; a failure either reported wins.
      return { ...state, pending: action.info, ready: action.ready, error: action.error ?? state.error };
    case "available":
      return { ...state, pending: action.info, ready: false, error: null };
    case "progress":
      return { ...state, progress: action.progress };
    case "ready":
      return { ...state, ready: true, progress: null };
    case "error":
      return { ...state, error: error_text(action.payload), progress: null };
    case "retry":
      return { ...state, error: null };
  }
}

/** An update failure's text (lower-case words from the native side) ending as a sentence does. */
export function with_full_stop(text: string): string {
  const trimmed = text.trim();
  return /[.!?]$/.test(trimmed) ? trimmed : `${trimmed}.`;
}

/** The same text standing on its own line: a capital first letter too. */
export function as_sentence(text: string): string {
  const sentence = with_full_stop(text);
  return sentence.charAt(0).toUpperCase() + sentence.slice(1);
}

/** downloaded / total as a whole percentage, halves rounded up. */
export function percent(progress: DownloadProgress): number {
  return Math.floor((progress.downloaded / progress.total) * 100 + 0.5);
}

export function banner_title(state: UpdateState, version: string): string {
  if (state.error !== null) return "Update download failed";
  if (state.ready) return `Update ready — v${version}`;
  if (state.progress) {
    return `Downloading v${version}${state.progress.total > 0 ? ` — ${percent(state.progress)}%` : "…"}`;
  }
  return `Update v${version} — preparing…`;
}

export type BannerAction = "restart" | "retry" | "downloading";

export function banner_action(state: UpdateState): BannerAction {
  if (state.ready) return "restart";
  if (state.error !== null) return "retry";
  return "downloading";
}

export function shows_progress_bar(state: UpdateState): boolean {
  return state.progress !== null && !state.ready && state.error === null;
}
