import type { Monitor } from "../bridge";

/** A press becomes a drag once the pointer moved more than this (CSS pixels, squared). */
export const DRAG_THRESHOLD_SQUARED = 16;
/** A release this soon after the press, without a drag, is a click (ms). */
export const CLICK_TIME_MS = 250;
/** Distance and inset of the edge snap (physical pixels). */
export const EDGE_SNAP_PX = 16;

export function is_drag(dx: number, dy: number): boolean {
  return dx * dx + dy * dy > DRAG_THRESHOLD_SQUARED;
}

export function is_click(elapsed_ms: number): boolean {
  return elapsed_ms < CLICK_TIME_MS;
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/**
 * Where a dropped window settles: within 16 px of an edge of the monitor's full
 * rectangle it is pulled 16 px inside it. The right and bottom tests run last, so they
 * win for a window too big to be near only one edge.
 */
export function snap_position(window: Rect, monitor: Monitor): { x: number; y: number } {
  const left = monitor.position.x;
  const top = monitor.position.y;
  const right = left + monitor.size.width;
  const bottom = top + monitor.size.height;
  let { x, y } = window;
  if (Math.abs(window.x - left) < EDGE_SNAP_PX) x = left + EDGE_SNAP_PX;
  if (Math.abs(window.x + window.width - right) < EDGE_SNAP_PX) x = right - window.width - EDGE_SNAP_PX;
  if (Math.abs(window.y - top) < EDGE_SNAP_PX) y = top + EDGE_SNAP_PX;
  if (Math.abs(window.y + window.height - bottom) < EDGE_SNAP_PX) y = bottom - window.height - EDGE_SNAP_PX;
  return { x, y };
}

/**
 * The key a position is saved under: the monitor's name, else "idx-" and the index of
 * the first listed monitor at the same position (-1 when none is).
 */
export function monitor_key(monitor: Monitor, monitors: readonly Monitor[]): string {
  if (monitor.name) return monitor.name;
  const index = monitors.findIndex(
    (m) => m.position.x === monitor.position.x && m.position.y === monitor.position.y,
  );
  return `idx-${index}`;
}

/**
 * The pill's place: the box of 200 x 56 logical pixels the pill is centred in. The window is
 * larger (room for the largest pill) and shares its centre; the place's corner is what start-up
 * positions and what a drag saves, so a saved place means where the pill is, whatever the
 * window's size.
 */
export const PILL_PLACE = { width: 200, height: 56 };

/** The corner of the pill's place in a window at `window` (physical pixels, scale `scale`). */
export function pill_place(window: Rect, scale: number): { x: number; y: number } {
  const width = Math.trunc(PILL_PLACE.width * scale);
  const height = Math.trunc(PILL_PLACE.height * scale);
  return {
    x: window.x + Math.trunc((window.width - width) / 2),
    y: window.y + Math.trunc((window.height - height) / 2),
  };
}
