import type { OverlaySize, VisibilityMode } from "../../bridge";

export const MAX_AVATAR_BYTES = 5 * 1024 * 1024;
export const AVATAR_EXTENSIONS = ["png", "jpg", "jpeg", "webp", "gif"] as const;
export const DEFAULT_SLEEP_SECS = 300;
export const SLEEP_MIN_MINUTES = 1;
export const SLEEP_MAX_MINUTES = 60;
export const COLOR_DEBOUNCE_MS = 200;

export const PREVIEW_DIAMETER: Readonly<Record<OverlaySize, number>> = { small: 44, medium: 56, large: 72 };

/** The part after the last dot (the whole name when there is none), lower-cased. */
export function file_extension(name: string): string {
  const dot = name.lastIndexOf(".");
  return (dot < 0 ? name : name.slice(dot + 1)).toLowerCase();
}

/** The page's refusal of a chosen avatar file, or null when it may be sent. */
export function avatar_refusal(name: string, size: number): string | null {
  if (!(AVATAR_EXTENSIONS as readonly string[]).includes(file_extension(name))) {
    return `Unsupported format. Use: ${AVATAR_EXTENSIONS.join(", ")}`;
  }
  if (size > MAX_AVATAR_BYTES) return `File too large. Max ${MAX_AVATAR_BYTES / (1024 * 1024)} MB.`;
  return null;
}

export type VisibilityKind = VisibilityMode["kind"];

export function stored_timeout(visibility: VisibilityMode): number {
  return visibility.kind === "background-mode" && typeof visibility.timeout_secs === "number"
    ? visibility.timeout_secs
    : DEFAULT_SLEEP_SECS;
}

/** Slider position in whole minutes, halves up. */
export function timeout_minutes(visibility: VisibilityMode): number {
  return Math.floor(stored_timeout(visibility) / 60 + 0.5);
}

/** The record a click on a visibility option sends: Sleep keeps the stored time-out or starts at 300 s. */
export function visibility_for(kind: VisibilityKind, current: VisibilityMode): VisibilityMode {
  if (kind === "background-mode") return { kind, timeout_secs: stored_timeout(current) };
  return { kind } as VisibilityMode;
}

export const VISIBILITY_OPTIONS: readonly { kind: VisibilityKind; label: string; help: string }[] = [
  { kind: "always-visible", label: "Always", help: "The pill stays on screen at all times." },
  { kind: "on-demand", label: "On demand", help: "Hidden by default. Appears while you record, hides when done." },
  {
    kind: "background-mode",
    label: "Sleep",
    help: "Visible while in use. Auto-hides after idle. Hotkey wakes it.",
  },
  { kind: "headless", label: "Headless", help: "Never visible. Hotkey + transcription still work — pure CLI workflow." },
];

export function visibility_help(kind: string): string {
  return (VISIBILITY_OPTIONS.find((o) => o.kind === kind) ?? VISIBILITY_OPTIONS[3]).help;
}

export function is_linux(user_agent: string): boolean {
  return user_agent.toLowerCase().includes("linux");
}

/** What a colour input reports: "#" and six lower-case hex digits; null for anything else. */
export function normalize_color(value: string): string | null {
  return /^#[0-9a-fA-F]{6}$/.test(value) ? value.toLowerCase() : null;
}
