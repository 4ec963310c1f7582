#pragma once
// The user's persistent settings: a tree of plain value records. Every record has one JSON form
// (config/config_json.h); fields are declared in the order in which they are written and in which
// the array form takes them. The records enforce nothing beyond their types: empty hotkey lists,
// repeated names or colour texts that are no colours are all valid values here.
//
// Plain values: a copy shares nothing with its source. No locks; the live Config is guarded by
// the application state's lock.

#include "base/utc_time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillory {

// ---- plain choices (JSON form: the variant name as a string) ----

enum class HotkeyMode { Normal, Code, Raw, Translate };
enum class OverlaySize { Small, Medium, Large };
enum class MacroKind { Exact, Regex };
enum class OutputTarget { TypeAtCursor, Clipboard, Both };

// JSON names ("normal", "type-at-cursor", ...) and back; the parse functions return nothing for
// a text that names no variant (exactly, with case).
std::string_view to_string(HotkeyMode mode);
std::string_view to_string(OverlaySize size);
std::string_view to_string(MacroKind kind);
std::string_view to_string(OutputTarget target);
std::optional<HotkeyMode> parse_hotkey_mode(std::string_view text);
std::optional<OverlaySize> parse_overlay_size(std::string_view text);
std::optional<MacroKind> parse_macro_kind(std::string_view text);
std::optional<OutputTarget> parse_output_target(std::string_view text);

// ---- tagged choices (JSON form: an object with "kind" and the variant's fields) ----

// Whether a recording ends by itself after silence.
struct AutoStopMode {
    enum class Kind { Manual, AfterSilence };
    Kind kind = Kind::Manual;
    std::uint64_t silence_ms = 0;  // meaningful for AfterSilence only

    static AutoStopMode manual() { return {}; }
    static AutoStopMode after_silence(std::uint64_t ms) { return {Kind::AfterSilence, ms}; }
    bool operator==(const AutoStopMode& other) const {
        return kind == other.kind && (kind != Kind::AfterSilence || silence_ms == other.silence_ms);
    }
};
std::string_view to_string(AutoStopMode::Kind kind);  // "manual", "after-silence"
std::optional<AutoStopMode::Kind> parse_auto_stop_kind(std::string_view text);

// When the overlay shows.
struct VisibilityMode {
    enum class Kind { AlwaysVisible, OnDemand, BackgroundMode, Headless };
    Kind kind = Kind::AlwaysVisible;
    std::uint32_t timeout_secs = 0;  // meaningful for BackgroundMode only

    static VisibilityMode always_visible() { return {}; }
    static VisibilityMode on_demand() { return {Kind::OnDemand, 0}; }
    static VisibilityMode background_mode(std::uint32_t secs) { return {Kind::BackgroundMode, secs}; }
    static VisibilityMode headless() { return {Kind::Headless, 0}; }
    bool operator==(const VisibilityMode& other) const {
        return kind == other.kind && (kind != Kind::BackgroundMode || timeout_secs == other.timeout_secs);
    }
};
// "always-visible", "on-demand", "background-mode", "headless"
std::string_view to_string(VisibilityMode::Kind kind);
std::optional<VisibilityMode::Kind> parse_visibility_kind(std::string_view text);

// ---- records ----

struct AudioConfig {
    std::optional<std::string> input_device;  // nothing: the system's default capture device
    AutoStopMode auto_stop;
    bool warm_on_startup = true;
    bool operator==(const AudioConfig&) const = default;
};

struct HotkeyConfig {
    std::string name;
    std::string binding;  // binding text such as "Ctrl+." or "Mouse4"
    HotkeyMode mode = HotkeyMode::Normal;
    bool operator==(const HotkeyConfig&) const = default;
};

// Top-left corner of the overlay window in physical screen pixels.
struct OverlayPos {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const OverlayPos&) const = default;
};

// Keyed by monitor name (or "idx-<n>" for a monitor without one). No order: nothing may depend
// on the iteration order.
using OverlayPositions = std::unordered_map<std::string, OverlayPos>;

struct OverlayConfig {
    std::optional<std::string> avatar_path;
    std::string recording_color = "#fbbf24";
    std::string done_color = "#16a34a";
    std::string error_color = "#dc2626";
    OverlaySize size = OverlaySize::Medium;
    VisibilityMode visibility;
    bool hide_on_fullscreen = false;
    bool glow_enabled = true;
    OverlayPositions positions;
    bool operator==(const OverlayConfig&) const = default;
};

struct MacroConfig {
    std::string pattern;
    std::string replacement;
    MacroKind kind = MacroKind::Exact;
    bool operator==(const MacroConfig&) const = default;
};

struct PostProcessingConfig {
    bool auto_capitalize = true;
    bool punctuation_words = false;
    bool code_mode_lowercase = true;
    bool operator==(const PostProcessingConfig&) const = default;
};

struct OutputConfig {
    OutputTarget target = OutputTarget::TypeAtCursor;
    bool operator==(const OutputConfig&) const = default;
};

struct Config {
    std::uint32_t version = 10;
    AudioConfig audio;
    std::vector<HotkeyConfig> hotkeys;
    OverlayConfig overlay;
    std::vector<MacroConfig> macros;
    std::vector<std::string> dictionary;
    PostProcessingConfig post_processing;
    OutputConfig output;
    std::string model = "base.en";
    std::optional<std::string> transcription_language;  // nothing: automatic detection
    bool translate_to_english = false;
    std::optional<std::string> machine_id;
    std::string machine_name;
    std::optional<std::string> sync_key;
    std::optional<std::string> sync_salt_b64;
    std::uint64_t sync_version = 0;
    std::optional<UtcTime> sync_last_push_at;
    std::optional<UtcTime> sync_last_pull_at;
    bool telemetry_opt_in = false;
    bool operator==(const Config&) const = default;
};

// Version of the stored form written for a new configuration.
inline constexpr std::uint32_t kConfigVersion = 10;

// A fresh default configuration: one hotkey "primary" on "Ctrl+." in mode Normal, version 10,
// machine_name from default_machine_name(). Never fails; any thread.
Config default_config();

// The host name (gethostname), or "this device" when the query fails or the name is not valid
// UTF-8. Never fails; any thread.
std::string default_machine_name();

}  // namespace quillory
