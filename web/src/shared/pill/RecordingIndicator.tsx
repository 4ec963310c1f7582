import { LevelMeter } from "./LevelMeter";

export interface RecordingIndicatorProps {
  level: number;
  /** Colour text; none or empty draws in amber. */
  color?: string | null;
  micReady?: boolean;
  translating?: boolean;
}

export function RecordingIndicator({
  level,
  color,
  micReady = true,
  translating = false,
}: RecordingIndicatorProps) {
  const colour = color ? color : "var(--color-amber)";
  if (!micReady) {
    return (
      <div className="recording-indicator select-none" role="status" aria-live="polite">
        <span className="warming-dots" aria-hidden="true">
          <span className="warming-dots__dot animate-breathe-glow" />
          <span className="warming-dots__dot animate-breathe-glow delay-n300" />
          <span className="warming-dots__dot animate-breathe-glow delay-n600" />
        </span>
        <span className="warming-label">WARMING</span>
      </div>
    );
  }
  return (
    <div className="recording-indicator select-none">
      <LevelMeter level={level} bars={7} height={14} color={colour} />
      <span className="rec-label animate-pulse-once" style={{ color: colour }}>
        REC
      </span>
      {translating && (
        <span className="translate-badge" aria-label="Output will be translated to English">
          → EN
        </span>
      )}
    </div>
  );
}
