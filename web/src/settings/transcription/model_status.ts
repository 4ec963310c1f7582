import type { ModelStatus } from "../../bridge";

export type BadgeTone = "default" | "accent" | "success" | "warn";

export interface DownloadProgress {
  downloaded: number;
  total: number;
}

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

export function format_megabytes(bytes: number): string {
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

/** Whole percent, halves up; null while the total is unknown. */
export function progress_percent({ downloaded, total }: DownloadProgress): number | null {
  if (total <= 0) return null;
  return Math.floor((downloaded / total) * 100 + 0.5);
}

export function progress_text(progress: DownloadProgress): string {
  const percent = progress_percent(progress);
  if (percent === null) return `${format_megabytes(progress.downloaded)} downloaded…`;
  return `${format_megabytes(progress.downloaded)} / ${format_megabytes(progress.total)} · ${percent}%`;
}

/** The model a "model-download-error" text is about: the part before the first ": ". */
export function model_of_download_error(text: string): string {
  const at = text.indexOf(": ");
  return at < 0 ? text : text.slice(0, at);
}
