import type { OverlayConfig } from "../bridge";
import type { OverlayStatus } from "../shared/pill";

export type VisibilityAction = "show" | "hide" | "none";

export interface VisibilityInput {
  overlay: OverlayConfig | null;
  status: OverlayStatus;
  paused: boolean;
  fullscreen: boolean;
}

/** What the page does with its own window for the current state. */
export function visibility_action({ overlay, status, paused, fullscreen }: VisibilityInput): VisibilityAction {
  if (!overlay) return "none";
  // The tray decided; the page leaves the window as it is.
  if (paused) return "none";
  if (fullscreen && overlay.hide_on_fullscreen) return "hide";
  switch (overlay.visibility?.kind) {
    case "headless":
      return "hide";
    case "on-demand":
      return status === "idle" ? "hide" : "show";
    case "always-visible":
      return "show";
    case "background-mode":
      return status === "idle" ? "none" : "show";
    default:
      return "none";
  }
}

export const DEFAULT_BACKGROUND_TIMEOUT_SECS = 300;

/** Seconds until background mode hides the window, or null outside background mode. */
export function background_timeout_secs(overlay: OverlayConfig | null): number | null {
  const visibility = overlay?.visibility;
  if (!visibility || visibility.kind !== "background-mode") return null;
  const secs = visibility.timeout_secs;
  return typeof secs === "number" && Number.isFinite(secs) ? secs : DEFAULT_BACKGROUND_TIMEOUT_SECS;
}
