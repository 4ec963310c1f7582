export { OverlayPill, type OverlayPillProps } from "./OverlayPill";
export { RecordingIndicator, type RecordingIndicatorProps } from "./RecordingIndicator";
export { LevelMeter, type LevelMeterProps } from "./LevelMeter";
export { PILL_SIZES, type OverlayStatus } from "./sizes";
export { bar_scales, bar_weights } from "./level";
