// How the model step words what it knows about its model.

// The bridge type also admits "downloading"; the step treats it as not downloaded.
export type ModelStatus = "bundled" | "downloaded" | "not_downloaded" | "downloading" | null;

export interface Progress {
  downloaded: number;
  total: number;
}

export interface ModelView {
  status: ModelStatus;
  loaded: boolean;
  progress: Progress | null;
  error: string | null;
}

export type PillTone = "default" | "success" | "error" | "warn";

export const model_for_language = (language: string): string => (language === "en" ? "base.en" : "base");

export const is_present = (status: ModelStatus): boolean => status === "bundled" || status === "downloaded";

/** Halves round up. */
export function percent(progress: Progress): number {
  return Math.floor((progress.downloaded / progress.total) * 100 + 0.5);
}

export function status_pill(view: ModelView): { tone: PillTone; text: string } {
  const present = is_present(view.status);
  if (view.error !== null) return { tone: "error", text: "Download failed" };
  if (view.loaded && present) return { tone: "success", text: "Ready" };
  if (present) return { tone: "warn", text: "Loading model…" };
  if (view.progress !== null) {
    return {
      tone: "warn",
      text: view.progress.total > 0 ? `Downloading ${percent(view.progress)}%` : "Downloading…",
    };
  }
  if (view.status === "not_downloaded") return { tone: "default", text: "Not installed" };
  return { tone: "default", text: "Checking…" };
}

export function is_busy(view: ModelView): boolean {
  return view.progress !== null || (is_present(view.status) && !view.loaded && view.error === null);
}

export function megabytes(bytes: number): string {
  return `${(bytes / 1024 / 1024).toFixed(1)} MB`;
}

export function progress_text(progress: Progress): string {
  if (progress.total > 0) return `${megabytes(progress.downloaded)} / ${megabytes(progress.total)}`;
  if (progress.downloaded > 0) return `${megabytes(progress.downloaded)} downloaded…`;
  return "Starting download…";
}

export const mentions_running_download = (text: string): boolean =>
  text.toLowerCase().includes("already in progress");

/** A download failure in the user's words: what happened, and the raw detail when it adds anything. */
export interface DownloadFailure {
  offline: boolean;
  what: string;
  detail: string | null;
}

// The transport errors that mean the server could not be reached at all.
const OFFLINE_MARKS = ["dns failed", "could not resolve", "connection failed", "network error", "timed out", "timeout"];

export function download_failure(text: string, name: string): DownloadFailure {
  const detail = text.startsWith(`${name}: `) ? text.slice(name.length + 2) : text;
  const lower = detail.toLowerCase();
  if (OFFLINE_MARKS.some((mark) => lower.includes(mark))) {
    return {
      offline: true,
      what: "Couldn't reach the download server. This computer seems to be offline, or the server can't be found.",
      detail: null,
    };
  }
  return { offline: false, what: "The model download failed.", detail };
}
