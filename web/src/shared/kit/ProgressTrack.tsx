export interface ProgressTrackProps {
  /** The bar's accessible name. */
  label: string;
  /** Whole percent done, or undefined while the total is not known (the bar then pulses, full). */
  value: number | undefined;
  /** Class names of the track and of its fill, from the page's own stylesheet. */
  track: string;
  fill: string;
}

/** A download's progress bar. */
export function ProgressTrack({ label, value, track, fill }: ProgressTrackProps) {
  const known = value !== undefined;
  return (
    <div
      className={track}
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={value}
    >
      <div className={known ? fill : `${fill} animate-pulse`} style={{ width: known ? `${Math.min(100, value)}%` : "100%" }} />
    </div>
  );
}
