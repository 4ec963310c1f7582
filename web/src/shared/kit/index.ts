// The one UI kit of the pages. Parts only the settings page uses so far (dialogs, toasts, the
// save indicator, fields) are imported by their own paths.
export { Button, type ButtonProps, type ButtonSize, type ButtonVariant } from "./Button";
export { Card, type CardProps } from "./Card";
export { Pill, type PillProps } from "./Pill";
export { ProgressTrack, type ProgressTrackProps } from "./ProgressTrack";
export { Keycap, type KeycapProps } from "./Keycap";
export { SegmentedControl, type SegmentOption, type SegmentTone, type SegmentedControlProps } from "./SegmentedControl";
export { LanguageList, language_label, is_multilingual_model, type Language } from "./languages";
export { get_app_version } from "./app_version";
export { default as logo_url } from "./logo.svg";
export { useAppVersion } from "./use_app_version";
