import { useEffect, type RefObject } from "react";

/**
 * The idle dot's pulse: 2.4 s per cycle, scale 1 to 1.1 and back, ease-in-out on each half (the
 * theme's dot-pulse-soft).
 *
 * It runs all day, so it is drawn from a timer instead of a CSS animation: while any CSS
 * animation runs, WebKit ticks its display link at the screen rate and the web view and the
 * transparent window redo a frame every tick, even when nothing visible changed. Each frame
 * costs a few milliseconds of CPU on a software-rendered desktop whatever its size, so the
 * frames go where the eye sees them: the eased curve is held at PULSE_LEVELS even steps of its
 * height on each half, and a frame is drawn only when the curve crosses into the next step. The
 * slow ends of the ease then cost no frames, and nothing is drawn while the window is hidden
 * or when the desktop asks for reduced motion.
 */
export const PULSE_PERIOD_MS = 2400;
export const PULSE_GROWTH = 0.1;
export const PULSE_LEVELS = 3;

/** CSS ease-in-out, cubic-bezier(0.42, 0, 0.58, 1), at `x` in [0, 1]. */
export function ease_in_out(x: number): number {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  // Solve bezier_x(t) = x by bisection (monotonic), then return bezier_y(t).
  const bezier = (t: number, p1: number, p2: number) => 3 * (1 - t) * (1 - t) * t * p1 + 3 * (1 - t) * t * t * p2 + t * t * t;
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 40; i++) {
    const mid = (lo + hi) / 2;
    if (bezier(mid, 0.42, 0.58) < x) lo = mid;
    else hi = mid;
  }
  return bezier((lo + hi) / 2, 0, 1);
}

function inverse_ease(y: number): number {
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 40; i++) {
    const mid = (lo + hi) / 2;
    if (ease_in_out(mid) < y) lo = mid;
    else hi = mid;
  }
  return (lo + hi) / 2;
}

/** Where in the cycle (0 to 1) the held height changes, and the height (0 to 1) from there on. */
export function pulse_breakpoints(levels: number = PULSE_LEVELS): Array<{ at: number; height: number }> {
  const rising: Array<{ at: number; height: number }> = [];
  const falling: Array<{ at: number; height: number }> = [];
  for (let k = 1; k <= levels; k++) {
    // The curve is nearest to level k from where it passes the midpoint below it.
    const half = inverse_ease((k - 0.5) / levels) / 2;
    rising.push({ at: half, height: k / levels });
    falling.unshift({ at: 1 - half, height: (k - 1) / levels });
  }
  return [...rising, ...falling];
}

const BREAKPOINTS = pulse_breakpoints();

function cycle_ms(ms: number): number {
  return ((ms % PULSE_PERIOD_MS) + PULSE_PERIOD_MS) % PULSE_PERIOD_MS;
}

/** The held scale at `ms` into the pulse. */
export function pulse_scale(ms: number): number {
  const at = cycle_ms(ms) / PULSE_PERIOD_MS;
  let height = 0;
  for (const point of BREAKPOINTS) if (point.at <= at) height = point.height;
  return 1 + PULSE_GROWTH * height;
}

/** Milliseconds from `ms` into the pulse until its held scale next changes. */
export function ms_to_next_step(ms: number): number {
  const at = cycle_ms(ms);
  for (const point of BREAKPOINTS) if (point.at * PULSE_PERIOD_MS > at) return point.at * PULSE_PERIOD_MS - at;
  return PULSE_PERIOD_MS - at + BREAKPOINTS[0].at * PULSE_PERIOD_MS;
}

function reduced_motion_query(): MediaQueryList | null {
  return typeof window !== "undefined" && typeof window.matchMedia === "function"
    ? window.matchMedia("(prefers-reduced-motion: reduce)")
    : null;
}

/**
 * Pulses the element's scale while `active`, the page is visible and motion is welcome; leaves
 * the element unscaled otherwise.
 */
export function useIdlePulse(ref: RefObject<HTMLElement>, active: boolean): void {
  useEffect(() => {
    const element = ref.current;
    if (!active || !element) return;
    const motion = reduced_motion_query();
    const started = performance.now();
    let timer: ReturnType<typeof setTimeout> | undefined;
    let shown = "";

    const set = (transform: string) => {
      if (transform === shown) return;
      shown = transform;
      element.style.transform = transform;
    };
    const stop = () => {
      if (timer !== undefined) clearTimeout(timer);
      timer = undefined;
    };
    const tick = () => {
      timer = undefined;
      const elapsed = performance.now() - started;
      set(`scale(${pulse_scale(elapsed).toFixed(4)})`);
      // To the next step from the start, so late timers do not drift the pulse.
      timer = setTimeout(tick, Math.max(1, ms_to_next_step(elapsed) + 1));
    };
    const update = () => {
      stop();
      if (motion?.matches || document.visibilityState === "hidden") set("");
      else tick();
    };

    update();
    document.addEventListener("visibilitychange", update);
    motion?.addEventListener?.("change", update);
    return () => {
      stop();
      document.removeEventListener("visibilitychange", update);
      motion?.removeEventListener?.("change", update);
      element.style.transform = "";
    };
  }, [ref, active]);
}
