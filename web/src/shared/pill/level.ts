/**
 * Relative heights of the meter's bars: the centre bar is tallest (1.15) and the end
 * bars lowest (0.85), falling off linearly.
 */
export function bar_weights(bars: number): number[] {
  if (bars <= 1) return [1];
  const centre = (bars - 1) / 2;
  return Array.from({ length: bars }, (_, i) => 1.15 - (0.3 * Math.abs(i - centre)) / centre);
}

function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}

/**
 * Vertical scale of each bar for a level from 0 to 1 (outside values are clamped). The
 * square root lifts quiet speech so the meter moves visibly; no bar drops below 10 %.
 */
export function bar_scales(level: number, bars: number): number[] {
  const amplitude = Math.sqrt(clamp(Number.isFinite(level) ? level : 0, 0, 1));
  return bar_weights(bars).map((weight) => clamp(amplitude * weight, 0.1, 1));
}
