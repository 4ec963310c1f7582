import type { OverlaySize } from "../../bridge";

export type OverlayStatus = "idle" | "recording" | "transcribing" | "done" | "error";

export interface PillSize {
  height: number;
  dot: number;
  padding_x: number;
  gap: number;
  font_size: number;
}

/** Pixel measures of the pill for each overlay size. */
export const PILL_SIZES: Record<OverlaySize, PillSize> = {
  small: { height: 28, dot: 12, padding_x: 10, gap: 6, font_size: 11 },
  medium: { height: 36, dot: 16, padding_x: 12, gap: 8, font_size: 13 },
  large: { height: 44, dot: 20, padding_x: 14, gap: 10, font_size: 15 },
};

/** The glow is off when the user turned it off, and always on Linux web views. */
export function glow_is_off(glow_enabled: boolean, user_agent: string): boolean {
  return !glow_enabled || /linux/i.test(user_agent);
}

const BASE_SHADOW = "0 2px 8px rgba(0, 0, 0, 0.45)";

/** Static shadow of the pill; the glow animations replace it while they run. */
export function pill_shadow(status: OverlayStatus, paused: boolean, glow_off: boolean): string {
  if (paused) return BASE_SHADOW;
  if (glow_off) return "0 1px 3px rgba(0, 0, 0, 0.55)";
  switch (status) {
    case "done":
      return `${BASE_SHADOW}, 0 0 12px rgba(52, 211, 153, 0.40)`;
    case "error":
      return `${BASE_SHADOW}, 0 0 12px rgba(248, 113, 113, 0.40)`;
    case "transcribing":
      return `${BASE_SHADOW}, 0 0 10px rgba(251, 191, 36, 0.28)`;
    default:
      return BASE_SHADOW;
  }
}

/** Animation class of the pill itself (shadow glow or shake), or "" for none. */
export function pill_animation(status: OverlayStatus, paused: boolean, glow_off: boolean): string {
  if (status === "error") return "animate-shake";
  if (paused || glow_off) return "";
  if (status === "idle") return "animate-pill-breathe";
  if (status === "recording") return "animate-pill-record";
  return "";
}

/** Animation class of the status dot (or avatar). */
export function dot_animation(status: OverlayStatus): string {
  if (status === "idle") return "animate-dot-pulse-soft";
  if (status === "recording") return "animate-dot-pulse-strong";
  return "";
}
