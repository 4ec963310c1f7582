import { useRef, type HTMLAttributes, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import type { OverlaySize } from "../../bridge";
import { CheckGlyph, ExclamationGlyph } from "./glyphs";
import { useIdlePulse } from "./idle_pulse";
import {
  PILL_SIZES,
  dot_animation,
  glow_is_off,
  pill_animation,
  pill_shadow,
  type OverlayStatus,
} from "./sizes";

export interface OverlayPillProps extends Omit<HTMLAttributes<HTMLDivElement>, "content"> {
  status: OverlayStatus;
  avatarUrl?: string | null;
  size?: OverlaySize;
  paused?: boolean;
  glowEnabled?: boolean;
  content?: ReactNode;
  /** Fill of the dot while recording, as for the recording indicator; none or empty keeps amber. */
  recordingColor?: string | null;
  className?: string;
  /**
   * Called when the pill is activated without the pointer: Enter or Space while it has the
   * keyboard focus, or the "press" action of assistive technology (which arrives as a click
   * that no pointer made). Pointer presses stay with the caller, which tells clicks from drags.
   */
  onActivate?: () => void;
  /** The pill may grow taller than its size's height (content of two lines). */
  grows?: boolean;
}

const AVATAR_STATUSES: ReadonlySet<OverlayStatus> = new Set(["idle", "recording", "transcribing"]);

function user_agent(): string {
  return typeof navigator === "undefined" ? "" : navigator.userAgent;
}

export function OverlayPill({
  status,
  avatarUrl = null,
  size = "medium",
  paused = false,
  glowEnabled = true,
  content,
  recordingColor = null,
  className = "",
  style,
  onActivate,
  grows = false,
  onKeyDown,
  onClick,
  ...rest
}: OverlayPillProps) {
  const measures = PILL_SIZES[size] ?? PILL_SIZES.medium;
  const glow_off = glow_is_off(glowEnabled, user_agent());
  const classes = [
    "pill",
    paused ? "pill--paused" : "",
    pill_animation(status, paused, glow_off),
    className,
  ]
    .filter(Boolean)
    .join(" ");
  const dot_box = { width: measures.dot, height: measures.dot };
  const show_avatar = Boolean(avatarUrl) && AVATAR_STATUSES.has(status);
  const dot_box_ref = useRef<HTMLSpanElement>(null);
  useIdlePulse(dot_box_ref, dot_animation(status) === "animate-dot-pulse-soft");

  const on_key_down = (event: KeyboardEvent<HTMLDivElement>) => {
    onKeyDown?.(event);
    if (!onActivate || event.defaultPrevented) return;
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      onActivate();
    }
  };

  // A click with no pointer behind it (detail 0) comes from a keyboard or an accessibility
  // action; a pointer's click (detail 1 or more) was already handled on pointer up. Nothing here
  // moves the focus, so the window the user is typing into keeps it.
  const on_click = (event: MouseEvent<HTMLDivElement>) => {
    onClick?.(event);
    if (onActivate && event.detail === 0) onActivate();
  };

  return (
    <div
      {...rest}
      onKeyDown={on_key_down}
      onClick={on_click}
      className={classes}
      data-status={status}
      style={{
        ...style,
        ...(grows ? { minHeight: measures.height, paddingTop: 3, paddingBottom: 3 } : { height: measures.height }),
        paddingLeft: measures.padding_x,
        paddingRight: measures.padding_x,
        gap: measures.gap,
        fontSize: measures.font_size,
        boxShadow: pill_shadow(status, paused, glow_off),
      }}
    >
      <span className="pill-dot-box" style={dot_box} ref={dot_box_ref}>
        {status === "transcribing" && <span className="pill-spinner animate-spin-ring" aria-hidden="true" />}
        {show_avatar ? (
          <img
            className={`pill-avatar ${dot_animation(status)}`.trim()}
            src={avatarUrl ?? undefined}
            alt=""
            draggable={false}
            style={dot_box}
          />
        ) : (
          <span
            className={`pill-dot pill-dot--${status} ${dot_animation(status)}`.trim()}
            style={status === "recording" && recordingColor ? { ...dot_box, backgroundColor: recordingColor } : dot_box}
          >
            {status === "done" && <CheckGlyph />}
            {status === "error" && <ExclamationGlyph />}
          </span>
        )}
      </span>
      <span className="pill-content">{content}</span>
    </div>
  );
}
