// How the pages word what they know about a speech model: the onboarding model step and the
// settings page's model cards.

import type { ModelStatus } from "../bridge";

export interface DownloadProgress {
  downloaded: number;
  total: number;
}

export function megabytes(bytes: number): string {
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

/** Whole percent, halves up; null while the total is unknown. */
export function progress_percent({ downloaded, total }: DownloadProgress): number | null {
  if (total <= 0) return null;
  return Math.floor((downloaded / total) * 100 + 0.5);
}

/** Sizes and percent, as a model card shows them. */
export function progress_text(progress: DownloadProgress): string {
  const percent = progress_percent(progress);
  if (percent === null) return `${megabytes(progress.downloaded)} downloaded…`;
  return `${megabytes(progress.downloaded)} / ${megabytes(progress.total)} · ${percent}%`;
}

/** Sizes only, as the model step shows them under its own percent bar. */
export function progress_sizes_text(progress: DownloadProgress): string {
  if (progress.total > 0) return `${megabytes(progress.downloaded)} / ${megabytes(progress.total)}`;
  if (progress.downloaded > 0) return `${megabytes(progress.downloaded)} downloaded…`;
  return "Starting download…";
}

/** The model a "model-download-error" text is about: the part before the first ": ". */
export function model_of_download_error(text: string): string {
  const at = text.indexOf(": ");
  return at < 0 ? text : text.slice(0, at);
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

// The onboarding model step: one model, its status unknown (null) until the first answer;
// "downloading" counts as not downloaded.

export interface ModelView {
  status: ModelStatus | null;
  loaded: boolean;
  progress: DownloadProgress | null;
  error: string | null;
}

export type PillTone = "default" | "success" | "error" | "warn";

export const model_for_language = (language: string): string => (language === "en" ? "base.en" : "base");

export const is_present = (status: ModelStatus | null): boolean => status === "bundled" || status === "downloaded";

export function status_pill(view: ModelView): { tone: PillTone; text: string } {
  const present = is_present(view.status);
  if (view.error !== null) return { tone: "error", text: "Download failed" };
  if (view.loaded && present) return { tone: "success", text: "Ready" };
  if (present) return { tone: "warn", text: "Loading model…" };
  if (view.progress !== null) {
    const percent = progress_percent(view.progress);
    return { tone: "warn", text: percent !== null ? `Downloading ${percent}%` : "Downloading…" };
  }
  if (view.status === "not_downloaded") return { tone: "default", text: "Not installed" };
  return { tone: "default", text: "Checking…" };
}

export function is_busy(view: ModelView): boolean {
  return view.progress !== null || (is_present(view.status) && !view.loaded && view.error === null);
}

// The settings page's model cards.

export type BadgeTone = "default" | "accent" | "success" | "warn";

export function model_status_label(status: ModelStatus, active_and_loaded: boolean, downloading: boolean): string {
  if (active_and_loaded) return "Active";
  if (downloading) return "Downloading";
  if (status === "bundled") return "Bundled";
  if (status === "downloaded") return "Downloaded";
  return "Not downloaded";
}

export function model_status_tone(status: ModelStatus, active_and_loaded: boolean, downloading: boolean): BadgeTone {
  if (active_and_loaded) return "accent";
  if (downloading) return "warn";
  if (status === "downloaded") return "success";
  return "default";
}

export interface BadgeInput {
  status: ModelStatus;
  active: boolean;
  loaded: boolean;
  downloading: boolean;
}

/** The badge of a model card; the configured-but-not-loaded case comes before the others. */
export function model_badge({ status, active, loaded, downloading }: BadgeInput): { text: string; tone: BadgeTone } {
  const present = status === "downloaded" || status === "bundled";
  if (active && !loaded && present && !downloading) return { text: "Configured · not loaded", tone: "warn" };
  const active_and_loaded = active && loaded;
  return {
    text: model_status_label(status, active_and_loaded, downloading),
    tone: model_status_tone(status, active_and_loaded, downloading),
  };
}
