import { useCallback, useEffect, useReducer, useRef, useState, type ReactNode } from "react";
import { app_data_dir, current_window, error_text, invoke, join_path, listen, to_asset_url } from "../bridge";
import { OverlayPill, RecordingIndicator } from "../shared/pill";
import { PauseGlyph } from "../shared/pill/glyphs";
import { MODELS_TARGET, offers_models, pill_description, pill_label } from "./labels";
import { DONE_DISPLAY_MS, ERROR_DISPLAY_MS, INITIAL_VIEW, recorder_reducer, type RecorderView } from "./status";
import { useCleanFrames } from "./clean_frames";
import { useDragOrClick } from "./use_drag_or_click";
import { useOverlayConfig } from "./use_overlay_config";
import { background_timeout_secs, visibility_action } from "./visibility";

export const FULLSCREEN_POLL_MS = 1000;
const PILL_DESCRIPTION_ID = "overlay-pill-description";

function ignore_failure(promise: Promise<unknown>): void {
  promise.catch(() => undefined);
}

function pill_content(view: RecorderView, recording_color: string | undefined): ReactNode {
  if (view.paused) {
    return (
      <span className="overlay-label overlay-label--paused">
        <PauseGlyph />
        PAUSED
      </span>
    );
  }
  switch (view.status) {
    case "idle":
      return <span className="overlay-label overlay-label--idle">Idle</span>;
    case "recording":
      return (
        <RecordingIndicator
          level={view.level}
          color={recording_color}
          micReady={view.micReady}
          translating={view.translate}
        />
      );
    case "transcribing":
      return (
        <span className="overlay-label overlay-label--transcribing">
          Transcribing<span className="ellipsis">…</span>
        </span>
      );
    case "done":
      return <span className="overlay-label overlay-label--done animate-scale-spring-in">Done</span>;
    case "error":
      // Error texts come from outside: React renders them as text, never as markup. The whole
      // text is the pill's tooltip and accessible description.
      return <span className="overlay-label overlay-label--error">{view.errorMessage}</span>;
  }
}

/** The page of the overlay window: one pill that follows the recorder. */
export function OverlayPage() {
  const { overlay, hotkeys } = useOverlayConfig();
  const [view, dispatch] = useReducer(recorder_reducer, INITIAL_VIEW);
  const [hovered, set_hovered] = useState(false);
  const [fullscreen, set_fullscreen] = useState(false);
  const [avatar_url, set_avatar_url] = useState<string | null>(null);
  const status_ref = useRef(view.status);
  status_ref.current = view.status;
  const error_ref = useRef(view.errorMessage);
  error_ref.current = view.errorMessage;

  // Native events, subscribed once in this order.
  useEffect(() => {
    let active = true;
    const stops: Array<() => void> = [];
    const keep = (stop: Promise<() => void>) => {
      void stop.then((s) => (active ? stops.push(s) : s()));
    };
    keep(
      listen("recording-started", ({ payload }) =>
        dispatch({ type: "recording-started", translate: payload?.translate === true }),
      ),
    );
    keep(listen("mic-ready", () => dispatch({ type: "mic-ready" })));
    keep(listen("recording-stopped", () => dispatch({ type: "recording-stopped" })));
    keep(listen("transcription-complete", () => dispatch({ type: "transcription-complete" })));
    keep(
      listen("transcription-error", ({ payload }) => {
        const message = typeof payload === "string" ? payload : payload == null ? "" : String(payload);
        console.warn("[overlay] transcription-error:", message);
        dispatch({ type: "transcription-error", message });
      }),
    );
    keep(
      listen("audio-level", ({ payload }) =>
        dispatch({ type: "audio-level", level: typeof payload === "number" ? payload : 0 }),
      ),
    );
    keep(listen("overlay-paused", () => dispatch({ type: "overlay-paused" })));
    keep(listen("overlay-resumed", () => dispatch({ type: "overlay-resumed" })));
    return () => {
      active = false;
      stops.forEach((stop) => stop());
    };
  }, []);

  // Done returns to idle after a while.
  useEffect(() => {
    if (view.status !== "done") return;
    const epoch = view.epoch;
    const timer = setTimeout(() => dispatch({ type: "done-elapsed", epoch }), DONE_DISPLAY_MS);
    return () => clearTimeout(timer);
  }, [view.status, view.epoch]);

  // An error stays while the pointer is over the window, so it can be read; the count
  // starts again in full whenever the pointer leaves.
  useEffect(() => {
    if (view.status !== "error" || hovered) return;
    const epoch = view.epoch;
    const timer = setTimeout(() => dispatch({ type: "error-elapsed", epoch }), ERROR_DISPLAY_MS);
    return () => clearTimeout(timer);
  }, [view.status, view.epoch, hovered]);

  // Full-screen watch: only an answer that differs from the previous one counts.
  const hide_on_fullscreen = overlay?.hide_on_fullscreen === true;
  useEffect(() => {
    if (!hide_on_fullscreen) return;
    let previous: boolean | undefined;
    let active = true;
    const poll = () => {
      invoke("check_foreground_fullscreen").then(
        (answer) => {
          if (!active) return;
          const value = answer === true;
          if (value !== previous) {
            previous = value;
            set_fullscreen(value);
          }
        },
        (error) => console.error("[overlay] fullscreen detect failed:", error_text(error)),
      );
    };
    poll();
    const timer = setInterval(poll, FULLSCREEN_POLL_MS);
    return () => {
      active = false;
      clearInterval(timer);
    };
  }, [hide_on_fullscreen]);

  // The window follows the visibility mode.
  useEffect(() => {
    const action = visibility_action({ overlay, status: view.status, paused: view.paused, fullscreen });
    if (action === "show") ignore_failure(current_window().show());
    else if (action === "hide") ignore_failure(current_window().hide());
  }, [overlay, view.status, view.paused, fullscreen]);

  // Background mode hides the window some time after the last recording start.
  const sleep_secs = background_timeout_secs(overlay);
  useEffect(() => {
    if (sleep_secs === null) return;
    const timer = setTimeout(() => ignore_failure(current_window().hide()), sleep_secs * 1000);
    return () => clearTimeout(timer);
  }, [sleep_secs, view.starts]);

  // The avatar file lives in the data folder and loads through the asset protocol.
  const avatar_path = overlay?.avatar_path ?? null;
  useEffect(() => {
    let active = true;
    if (!avatar_path) {
      set_avatar_url(null);
      return;
    }
    app_data_dir()
      .then((dir) => join_path(dir, avatar_path))
      .then(
        (path) => active && set_avatar_url(to_asset_url(path)),
        () => active && set_avatar_url(null),
      );
    return () => {
      active = false;
    };
  }, [avatar_path]);

  const toggle = useCallback(() => {
    const status = status_ref.current;
    // An error that names where the models are opens that place.
    if (status === "error" && offers_models(error_ref.current)) {
      invoke("open_settings_window", { section: MODELS_TARGET }).catch((error) =>
        console.error("[overlay] open settings failed:", error_text(error)),
      );
      return;
    }
    const command =
      status === "recording" ? "stop_recording_command" : status === "idle" ? "start_recording_command" : null;
    if (!command) return;
    invoke(command).catch((error) => console.error("[overlay] toggle failed:", error_text(error)));
  }, []);

  // Escape leaves an error or stops a recording, wherever the focus is.
  useEffect(() => {
    const on_key = (event: globalThis.KeyboardEvent) => {
      if (event.key !== "Escape") return;
      if (status_ref.current === "error") dispatch({ type: "escape" });
      else if (status_ref.current === "recording") {
        invoke("stop_recording_command").catch((error) =>
          console.error("[overlay] stop failed:", error_text(error)),
        );
      }
    };
    const no_menu = (event: MouseEvent) => event.preventDefault();
    window.addEventListener("keydown", on_key);
    window.addEventListener("contextmenu", no_menu);
    return () => {
      window.removeEventListener("keydown", on_key);
      window.removeEventListener("contextmenu", no_menu);
    };
  }, []);

  const on_pointer_down = useDragOrClick(toggle);

  const idle = view.status === "idle";
  const show_hint = idle && !view.paused;
  const stage_ref = useRef<HTMLDivElement>(null);
  // What the window shows: nothing before the settings are read, then the pill (with the drag
  // hint above it, with the microphone still warming).
  const hint = show_hint && hovered;
  const state = !overlay ? "none" : view.paused ? "paused" : view.status;
  const shown = `${hint ? "hint " : ""}${state}${state === "recording" && !view.micReady ? " warming" : ""}`;
  const outline = !overlay
    ? "none"
    : [
        state,
        view.status === "recording" ? `${view.micReady} ${view.translate}` : "",
        view.errorMessage ?? "",
        overlay.size,
        avatar_url ?? "",
        overlay.glow_enabled,
      ].join("|");
  useCleanFrames(stage_ref, outline, hint ? "hint" : "", shown);

  if (!overlay) return null;

  const label = pill_label({
    status: view.status,
    paused: view.paused,
    micReady: view.micReady,
    errorMessage: view.errorMessage,
    hotkeys,
  });
  const description = pill_description(view.status, view.errorMessage);

  return (
    <div
      ref={stage_ref}
      className={`overlay-stage${idle ? " overlay-stage--idle" : ""}`}
      data-testid="overlay-stage"
      onPointerDown={on_pointer_down}
      onMouseEnter={() => set_hovered(true)}
      onMouseLeave={() => set_hovered(false)}
    >
      <div className="overlay-anchor">
        {show_hint && (
          <span className={`drag-hint${hovered ? " drag-hint--visible" : ""}`} data-testid="drag-hint" />
        )}
        <OverlayPill
          className="overlay-pill"
          status={view.status}
          avatarUrl={avatar_url}
          size={overlay.size}
          paused={view.paused}
          glowEnabled={overlay.glow_enabled}
          role="button"
          tabIndex={0}
          aria-label={label}
          aria-describedby={description ? PILL_DESCRIPTION_ID : undefined}
          title={description ?? undefined}
          aria-busy={view.status === "transcribing"}
          onActivate={toggle}
          grows={view.status === "error"}
          content={pill_content(view, overlay.recording_color)}
          recordingColor={overlay.recording_color}
        />
      </div>
      {description && (
        <span id={PILL_DESCRIPTION_ID} hidden>
          {description}
        </span>
      )}
    </div>
  );
}
