#pragma once
// The name of every event the native side sends through EventSink. The pages subscribe by the
// same names (web/src/bridge/protocol.ts, EventMap); the bridge contract test compares that list
// with kEventNames, so a renamed event fails there instead of leaving a page deaf.
// Payloads are described where each event is sent.

#include <array>
#include <string_view>

namespace quillory {

// Recording.
inline constexpr std::string_view kRecordingStartedEvent = "recording-started";
inline constexpr std::string_view kMicReadyEvent = "mic-ready";
inline constexpr std::string_view kAudioLevelEvent = "audio-level";
inline constexpr std::string_view kSilenceDetectedEvent = "silence-detected";
inline constexpr std::string_view kRecordingStoppedEvent = "recording-stopped";

// Transcription.
inline constexpr std::string_view kTranscriptionCompleteEvent = "transcription-complete";
inline constexpr std::string_view kTestTranscriptionCompleteEvent = "test-transcription-complete";
inline constexpr std::string_view kTranscriptionErrorEvent = "transcription-error";
inline constexpr std::string_view kTextInjectedEvent = "text-injected";
inline constexpr std::string_view kTranscriberChangedEvent = "transcriber-changed";

// Overlay, windows and hotkeys.
inline constexpr std::string_view kOverlayPausedEvent = "overlay-paused";
inline constexpr std::string_view kOverlayResumedEvent = "overlay-resumed";
inline constexpr std::string_view kConfigChangedEvent = "config-changed";
inline constexpr std::string_view kNavigateToSectionEvent = "navigate-to-section";
inline constexpr std::string_view kOnboardingHotkeyDetectedEvent = "onboarding-hotkey-detected";
inline constexpr std::string_view kHotkeyRegistrationFailedEvent = "hotkey-registration-failed";

// Model downloads.
inline constexpr std::string_view kModelDownloadProgressEvent = "model-download-progress";
inline constexpr std::string_view kModelDownloadCompleteEvent = "model-download-complete";
inline constexpr std::string_view kModelDownloadErrorEvent = "model-download-error";

// Updates.
inline constexpr std::string_view kUpdateAvailableEvent = "update-available";
inline constexpr std::string_view kUpdateDownloadProgressEvent = "update-download-progress";
inline constexpr std::string_view kUpdateReadyEvent = "update-ready";
inline constexpr std::string_view kUpdateDownloadErrorEvent = "update-download-error";

inline constexpr std::array kEventNames = {
    kRecordingStartedEvent,
    kMicReadyEvent,
    kAudioLevelEvent,
    kSilenceDetectedEvent,
    kRecordingStoppedEvent,
    kTranscriptionCompleteEvent,
    kTestTranscriptionCompleteEvent,
    kTranscriptionErrorEvent,
    kTextInjectedEvent,
    kTranscriberChangedEvent,
    kOverlayPausedEvent,
    kOverlayResumedEvent,
    kConfigChangedEvent,
    kNavigateToSectionEvent,
    kOnboardingHotkeyDetectedEvent,
    kHotkeyRegistrationFailedEvent,
    kModelDownloadProgressEvent,
    kModelDownloadCompleteEvent,
    kModelDownloadErrorEvent,
    kUpdateAvailableEvent,
    kUpdateDownloadProgressEvent,
    kUpdateReadyEvent,
    kUpdateDownloadErrorEvent,
};

}  // namespace quillory
