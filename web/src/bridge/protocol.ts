// The one list of what the pages may ask of the native side and what it tells them.
// Every call and subscription in the pages is typed from these two maps. A test
// (tests/bridge_contract.mjs) compares their names with the native command table and event
// names, so a command, argument or event renamed on one side only fails there.

import type {
  AutoStopMode,
  Config,
  FeedbackMetadata,
  HotkeyMode,
  InputDevice,
  MacroConfig,
  ModelInfo,
  Monitor,
  OutputTarget,
  OverlayConfig,
  OverlaySize,
  PhysicalPosition,
  PhysicalSize,
  PostProcessingConfig,
  TranscriberStatus,
  UpdateInfo,
  VisibilityMode,
} from "./types";

type NoArgs = Record<never, never>;

interface Call<A, R> {
  args: A;
  result: R;
}

export interface CommandMap {
  // Application and overlay.
  get_config: Call<NoArgs, Config>;
  start_recording_command: Call<NoArgs, null>;
  stop_recording_command: Call<NoArgs, null>;
  start_test_recording: Call<NoArgs, null>;
  set_overlay_position: Call<{ monitorId: string; x: number; y: number }, null>;
  check_foreground_fullscreen: Call<NoArgs, boolean>;
  update_overlay_config: Call<{ overlay: OverlayConfig }, null>;
  upload_avatar: Call<{ bytes: number[]; ext: string }, string>;
  remove_avatar: Call<NoArgs, null>;
  activate_overlay_from_onboarding: Call<NoArgs, null>;
  open_settings_window: Call<{ section?: string | null }, null>;
  close_onboarding: Call<NoArgs, null>;
  replay_onboarding: Call<NoArgs, null>;
  set_overlay_size: Call<{ size: OverlaySize }, null>;
  set_overlay_visibility: Call<{ visibility: VisibilityMode; hideOnFullscreen: boolean }, null>;
  pause_overlay: Call<NoArgs, null>;
  resume_overlay: Call<NoArgs, null>;
  quit_app: Call<NoArgs, null>;

  // Audio, output and language.
  get_transcriber_status: Call<NoArgs, TranscriberStatus>;
  list_input_devices: Call<NoArgs, InputDevice[]>;
  set_input_device: Call<{ name: string | null }, null>;
  set_auto_stop: Call<{ mode: AutoStopMode }, null>;
  set_warm_on_startup: Call<{ enabled: boolean }, null>;
  set_output_target: Call<{ target: OutputTarget }, null>;
  set_transcription_language: Call<{ code: string | null }, null>;
  set_translate_to_english: Call<{ enabled: boolean }, null>;
  get_autostart: Call<NoArgs, boolean>;
  set_autostart: Call<{ enabled: boolean }, null>;

  // Hotkeys.
  hotkey_registration_issues: Call<NoArgs, string[]>;
  add_hotkey: Call<{ name: string; binding: string; mode?: HotkeyMode | null }, null>;
  remove_hotkey: Call<{ name: string }, null>;
  rebind_hotkey: Call<{ name: string; newBinding: string }, null>;
  set_hotkey_mode: Call<{ name: string; mode: HotkeyMode }, null>;
  suspend_hotkeys: Call<NoArgs, null>;
  resume_hotkeys: Call<NoArgs, null>;

  // Models.
  list_models: Call<NoArgs, ModelInfo[]>;
  download_model: Call<{ name: string }, null>;
  set_active_model: Call<{ name: string }, null>;

  // Text shaping.
  update_post_processing: Call<{ postProcessing: Partial<PostProcessingConfig> }, null>;
  update_macros: Call<{ macros: MacroConfig[] }, null>;
  check_macro_pattern: Call<{ pattern: string }, string | null>;
  update_dictionary: Call<{ dictionary: string[] }, null>;

  // Updates.
  // `error`: why the background download of `info` failed, null while none failed.
  get_pending_update: Call<NoArgs, { info: UpdateInfo; ready: boolean; error?: string | null } | null>;
  check_for_updates: Call<NoArgs, UpdateInfo | null>;
  restart_for_update: Call<NoArgs, null>;
  install_update_and_restart: Call<NoArgs, null>;
  is_nix_install: Call<NoArgs, boolean>;

  // Settings sync.
  set_sync_key: Call<{ syncKey: string }, null>;
  push_sync: Call<{ password: string }, number>;
  pull_sync: Call<{ password: string }, boolean>;

  // Feedback.
  feedback_metadata: Call<NoArgs, FeedbackMetadata>;
  submit_feedback: Call<{ body: string; locale: string }, null>;

  // Shell operations on the calling window (see docs/bridge.md).
  "plugin:app|version": Call<NoArgs, string>;
  "plugin:path|resolve_directory": Call<{ directory: "AppData" }, string>;
  "plugin:path|join": Call<{ paths: string[] }, string>;
  "plugin:window|scale_factor": Call<NoArgs, number>;
  "plugin:window|outer_position": Call<NoArgs, PhysicalPosition>;
  "plugin:window|outer_size": Call<NoArgs, PhysicalSize>;
  "plugin:window|set_position": Call<{ x: number; y: number }, null>;
  "plugin:window|set_size": Call<{ width: number; height: number }, null>;
  "plugin:window|show": Call<NoArgs, null>;
  "plugin:window|hide": Call<NoArgs, null>;
  "plugin:window|start_dragging": Call<NoArgs, null>;
  "plugin:window|current_monitor": Call<NoArgs, Monitor | null>;
  "plugin:window|hold_frame": Call<NoArgs, boolean>;
  "plugin:window|renew_buffer": Call<NoArgs, boolean>;
  "plugin:window|release_frame": Call<NoArgs, null>;
  "plugin:window|available_monitors": Call<NoArgs, Monitor[]>;
  "plugin:window|cursor_position": Call<NoArgs, PhysicalPosition>;
}

export type CommandName = keyof CommandMap;
export type CommandArgs<K extends CommandName> = CommandMap[K]["args"];
export type CommandResult<K extends CommandName> = CommandMap[K]["result"];

export interface EventMap {
  "recording-started": { translate?: boolean } | null;
  "mic-ready": null;
  "audio-level": number;
  "recording-stopped": null;
  // Sent to every window; the native side itself stops a recording on it.
  "silence-detected": null;
  "transcription-complete": { text: string };
  "test-transcription-complete": { text: string };
  "transcription-error": string | null;
  "overlay-paused": null;
  "overlay-resumed": null;
  "config-changed": OverlayConfig;
  "navigate-to-section": string;
  "onboarding-hotkey-detected": null;
  // The bindings that could not be registered at start-up.
  "hotkey-registration-failed": string[];
  "text-injected": string;
  "model-download-progress": { name: string; downloaded: number; total: number };
  "model-download-complete": { name: string; path: string };
  "model-download-error": string;
  "transcriber-changed": null;
  "update-available": UpdateInfo;
  "update-download-progress": { downloaded: number; total: number };
  "update-ready": unknown;
  "update-download-error": unknown;
}

export type EventName = keyof EventMap;

export interface BridgeEvent<K extends EventName> {
  event: K;
  payload: EventMap[K];
}
