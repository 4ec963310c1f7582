/*
 * Maps the configuration's choice enums to their JSON names and back, and builds the default
 * configuration. Each parse function hands a fixed list of variants to parse_variant, which
 * compares the text against to_string of each variant in turn. The names therefore live only in
 * the to_string functions. default_config fills in the version, one hotkey and the machine name,
 * which default_machine_name takes from the host name.
 */
#include "config/config.h"

#include "base/text/utf8.h"

#include <climits>
#include <unistd.h>

namespace quillory {

std::string_view to_string(HotkeyMode mode) {
    switch (mode) {
        case HotkeyMode::Normal: return "normal";
        case HotkeyMode::Code: return "code";
        case HotkeyMode::Raw: return "raw";
        case HotkeyMode::Translate: return "translate";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer, which
    // then reads as the default variant's name.
    return "normal";
}

std::string_view to_string(OverlaySize size) {
    switch (size) {
        case OverlaySize::Small: return "small";
        case OverlaySize::Medium: return "medium";
        case OverlaySize::Large: return "large";
    }
    return "medium";
}

std::string_view to_string(MacroKind kind) {
    // Any value other than Regex, including an out-of-range one, is named exact.
    return kind == MacroKind::Regex ? "regex" : "exact";
}

std::string_view to_string(OutputTarget target) {
    switch (target) {
        case OutputTarget::TypeAtCursor: return "type-at-cursor";
        case OutputTarget::Clipboard: return "clipboard";
        case OutputTarget::Both: return "both";
    }
    return "type-at-cursor";
}

std::string_view to_string(AutoStopMode::Kind kind) {
    return kind == AutoStopMode::Kind::AfterSilence ? "after-silence" : "manual";
}

std::string_view to_string(VisibilityMode::Kind kind) {
    switch (kind) {
        case VisibilityMode::Kind::AlwaysVisible: return "always-visible";
        case VisibilityMode::Kind::OnDemand: return "on-demand";
        case VisibilityMode::Kind::BackgroundMode: return "background-mode";
        case VisibilityMode::Kind::Headless: return "headless";
    }
    return "always-visible";
}

namespace {
// A linear search with an exact, case-sensitive comparison, so "Normal" finds nothing; a variant
// left out of the list can never be parsed.
template <typename E, std::size_t N>
std::optional<E> parse_variant(std::string_view text, const E (&variants)[N]) {
    for (E variant : variants) {
        if (to_string(variant) == text) return variant;
    }
    return std::nullopt;
}
}  // namespace

std::optional<HotkeyMode> parse_hotkey_mode(std::string_view text) {
    // The list must name every variant: parse_hotkey_mode("raw") checks Normal and Code, then
    // matches Raw.
    constexpr HotkeyMode all[] = {HotkeyMode::Normal, HotkeyMode::Code, HotkeyMode::Raw, HotkeyMode::Translate};
    return parse_variant(text, all);
}

std::optional<OverlaySize> parse_overlay_size(std::string_view text) {
    constexpr OverlaySize all[] = {OverlaySize::Small, OverlaySize::Medium, OverlaySize::Large};
    return parse_variant(text, all);
}

std::optional<MacroKind> parse_macro_kind(std::string_view text) {
    constexpr MacroKind all[] = {MacroKind::Exact, MacroKind::Regex};
    return parse_variant(text, all);
}

std::optional<OutputTarget> parse_output_target(std::string_view text) {
    constexpr OutputTarget all[] = {OutputTarget::TypeAtCursor, OutputTarget::Clipboard, OutputTarget::Both};
    return parse_variant(text, all);
}

std::optional<AutoStopMode::Kind> parse_auto_stop_kind(std::string_view text) {
    constexpr AutoStopMode::Kind all[] = {AutoStopMode::Kind::Manual, AutoStopMode::Kind::AfterSilence};
    return parse_variant(text, all);
}

std::optional<VisibilityMode::Kind> parse_visibility_kind(std::string_view text) {
    constexpr VisibilityMode::Kind all[] = {VisibilityMode::Kind::AlwaysVisible, VisibilityMode::Kind::OnDemand,
                                            VisibilityMode::Kind::BackgroundMode, VisibilityMode::Kind::Headless};
    return parse_variant(text, all);
}

Config default_config() {
    Config config;
    // kConfigVersion, not the field's own initializer, decides the version of a new configuration.
    config.version = kConfigVersion;
    config.hotkeys.push_back(HotkeyConfig{"primary", "Ctrl+.", HotkeyMode::Normal});
    config.machine_name = default_machine_name();
    return config;
}

std::string default_machine_name() {
    // The buffer is zero-filled and one byte longer than the longest host name. Passing its size
    // minus one keeps the last byte zero, so the text stays terminated even if gethostname
    // truncates.
    char buffer[HOST_NAME_MAX + 1] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0) return "this device";
    const std::string_view name(buffer);
    // Host names are bytes; a name that is not UTF-8 cannot be shown or stored as text.
    if (!is_valid_utf8(name)) return "this device";
    // Copies the name up to its first zero byte.
    return std::string(name);
}

}  // namespace quillory
