// JSON forms of the records that cross the bridge. They mirror the native configuration
// file exactly (snake_case keys), since get_config answers that form unchanged.

export type OverlaySize = "small" | "medium" | "large";

export type VisibilityMode =
  | { kind: "always-visible" }
  | { kind: "on-demand" }
  | { kind: "background-mode"; timeout_secs?: number | null }
  | { kind: "headless" };

export interface OverlayPos {
  x: number;
  y: number;
}

export interface OverlayConfig {
  avatar_path: string | null;
  recording_color: string;
  done_color: string;
  error_color: string;
  size: OverlaySize;
  visibility: VisibilityMode;
  hide_on_fullscreen: boolean;
  glow_enabled: boolean;
  positions: Record<string, OverlayPos>;
}

export type HotkeyMode = "normal" | "code" | "raw" | "translate";

export interface HotkeyConfig {
  name: string;
  binding: string;
  mode: HotkeyMode;
}

export type AutoStopMode = { kind: "manual" } | { kind: "after-silence"; silence_ms: number };

export interface AudioConfig {
  input_device: string | null;
  auto_stop: AutoStopMode;
  warm_on_startup: boolean;
}

export type MacroKind = "exact" | "regex";

export interface MacroConfig {
  pattern: string;
  replacement: string;
  kind: MacroKind;
}

export interface PostProcessingConfig {
  auto_capitalize: boolean;
  punctuation_words: boolean;
  code_mode_lowercase: boolean;
}

export type OutputTarget = "type-at-cursor" | "clipboard" | "both";

export interface OutputConfig {
  target: OutputTarget;
}

export interface Config {
  version: number;
  audio: AudioConfig;
  hotkeys: HotkeyConfig[];
  overlay: OverlayConfig;
  macros: MacroConfig[];
  dictionary: string[];
  post_processing: PostProcessingConfig;
  output: OutputConfig;
  model: string;
  transcription_language: string | null;
  translate_to_english: boolean;
  machine_id: string | null;
  machine_name: string | null;
  sync_key: string | null;
  sync_salt_b64: string | null;
  sync_version: number;
  sync_last_push_at: string | null;
  sync_last_pull_at: string | null;
  telemetry_opt_in: boolean;
}

export type ModelStatus = "bundled" | "downloaded" | "downloading" | "not_downloaded";

export interface ModelInfo {
  name: string;
  size_mb: number;
  url: string;
  status: ModelStatus;
  local_path: string | null;
}

export interface InputDevice {
  name: string;
  is_default: boolean;
}

export interface TranscriberStatus {
  loaded: boolean;
  model: string;
  /** Why start-up left the model file there unloaded (refused, or it ended the last start). */
  problem?: string;
}

export interface PhysicalPosition {
  x: number;
  y: number;
}

export interface PhysicalSize {
  width: number;
  height: number;
}

export interface Monitor {
  name: string | null;
  position: PhysicalPosition;
  size: PhysicalSize;
  scaleFactor: number;
}

/** A newer release than the running one. */
export interface UpdateInfo {
  version: string;
  body: string;
  date: string;
}

/** What a feedback message carries besides its text. */
export interface FeedbackMetadata {
  version: string;
  os: string;
  machine_id_prefix: string;
}
