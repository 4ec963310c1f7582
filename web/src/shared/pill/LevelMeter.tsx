import { bar_scales } from "./level";

export interface LevelMeterProps {
  level: number;
  bars?: number;
  /** Pixels. */
  height?: number;
  color?: string;
  className?: string;
}

export function LevelMeter({
  level,
  bars = 7,
  height = 14,
  color = "var(--color-amber)",
  className = "",
}: LevelMeterProps) {
  return (
    <div className={`level-meter ${className}`.trim()} style={{ height }} aria-hidden="true">
      {bar_scales(level, bars).map((scale, i) => (
        <span
          key={i}
          className="level-meter__bar"
          data-scale={scale}
          style={{ height, backgroundColor: color, transform: `scaleY(${scale})` }}
        />
      ))}
    </div>
  );
}
