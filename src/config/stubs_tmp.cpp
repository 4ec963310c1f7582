// Temporary bodies; replaced by the real implementations.
#include "config/config.h"
#include "config/config_file.h"
#include "config/config_json.h"
#include "config/data_folder.h"
#include "config/diag_log.h"
#include "config/storage_migration.h"

namespace quillory {
namespace {
// Builds the one error that every Result-returning function in this file gives back, whatever its
// input.
Error todo() { return Error{"not implemented"}; }
}
// Each to_string returns one fixed text for any value. For example,
// to_string(HotkeyMode::Translate) gives "normal".
std::string_view to_string(HotkeyMode) { return "normal"; }
std::string_view to_string(OverlaySize) { return "medium"; }
std::string_view to_string(MacroKind) { return "exact"; }
std::string_view to_string(OutputTarget) { return "type-at-cursor"; }
// Every parser returns an empty optional, so any text, even "normal", reads as unknown.
std::optional<HotkeyMode> parse_hotkey_mode(std::string_view) { return {}; }
std::optional<OverlaySize> parse_overlay_size(std::string_view) { return {}; }
std::optional<MacroKind> parse_macro_kind(std::string_view) { return {}; }
std::optional<OutputTarget> parse_output_target(std::string_view) { return {}; }
std::string_view to_string(AutoStopMode::Kind) { return "manual"; }
std::optional<AutoStopMode::Kind> parse_auto_stop_kind(std::string_view) { return {}; }
std::string_view to_string(VisibilityMode::Kind) { return "always-visible"; }
std::optional<VisibilityMode::Kind> parse_visibility_kind(std::string_view) { return {}; }
// Config starts from its member defaults, plus one hotkey "primary" on "Ctrl+." in Normal mode and
// the machine name below.
Config default_config() {
    Config c;
    c.hotkeys.push_back({"primary", "Ctrl+.", HotkeyMode::Normal});
    c.machine_name = default_machine_name();
    return c;
}
std::string default_machine_name() { return "this device"; }

// Every reader fails with the fixed error, so no JSON document produces a Config.
Result<Config> read_config(const Json&) { return todo(); }
Result<AudioConfig> read_audio_config(const Json&) { return todo(); }
Result<AutoStopMode> read_auto_stop_mode(const Json&) { return todo(); }
Result<HotkeyConfig> read_hotkey_config(const Json&) { return todo(); }
Result<HotkeyMode> read_hotkey_mode(const Json&) { return todo(); }
Result<OverlayConfig> read_overlay_config(const Json&) { return todo(); }
Result<VisibilityMode> read_visibility_mode(const Json&) { return todo(); }
Result<OverlaySize> read_overlay_size(const Json&) { return todo(); }
Result<OverlayPos> read_overlay_pos(const Json&) { return todo(); }
Result<MacroConfig> read_macro_config(const Json&) { return todo(); }
Result<MacroKind> read_macro_kind(const Json&) { return todo(); }
Result<PostProcessingConfig> read_post_processing_config(const Json&) { return todo(); }
Result<OutputConfig> read_output_config(const Json&) { return todo(); }
Result<OutputTarget> read_output_target(const Json&) { return todo(); }
Result<std::vector<MacroConfig>> read_macros(const Json&) { return todo(); }
Result<std::vector<std::string>> read_dictionary(const Json&) { return todo(); }
// Returns empty text for any JSON value.
std::string json_found_text(const Json&) { return {}; }
// Structures serialise to an empty object or array. Enums serialise to the same fixed text that
// their to_string gives.
Json to_json(const Config&) { return Json::object(); }
Json to_json(const AudioConfig&) { return Json::object(); }
Json to_json(const AutoStopMode&) { return Json::object(); }
Json to_json(const HotkeyConfig&) { return Json::object(); }
Json to_json(HotkeyMode) { return "normal"; }
Json to_json(const OverlayConfig&) { return Json::object(); }
Json to_json(const VisibilityMode&) { return Json::object(); }
Json to_json(OverlaySize) { return "medium"; }
Json to_json(const OverlayPos&) { return Json::object(); }
Json to_json(const MacroConfig&) { return Json::object(); }
Json to_json(MacroKind) { return "exact"; }
Json to_json(const PostProcessingConfig&) { return Json::object(); }
Json to_json(const OutputConfig&) { return Json::object(); }
Json to_json(OutputTarget) { return "type-at-cursor"; }
Json to_json(const std::vector<MacroConfig>&) { return Json::array(); }
// The writers return fixed JSON text and ignore both the value and the layout.
std::string write_config(const Config&, JsonLayout) { return "{}"; }
std::string write_overlay_config(const OverlayConfig&) { return "{}"; }
std::string write_macros(const std::vector<MacroConfig>&) { return "[]"; }
std::string write_post_processing_config(const PostProcessingConfig&) { return "{}"; }
std::string write_json(const Json&, JsonLayout) { return "{}"; }
// Formatting yields empty text, and parsing fails for every input.
std::string format_utc_time(UtcTime) { return {}; }
Result<UtcTime> parse_utc_time(std::string_view) { return todo(); }
// Returns the input bytes unchanged, and the checker accepts any input, including invalid UTF-8.
std::string clean_utf8(std::string_view text) { return std::string(text); }
bool is_valid_utf8(std::string_view) { return true; }

// Returns the value of the QUILLORY_APP_ID macro.
std::string_view app_identifier() { return QUILLORY_APP_ID; }
// Every folder lookup fails, so callers that return on a missing folder stop there.
Result<std::filesystem::path> xdg_data_home() { return todo(); }
Result<std::filesystem::path> data_folder() { return todo(); }
Result<std::filesystem::path> resolve_config_path() { return todo(); }
Result<std::filesystem::path> legacy_data_folder() { return todo(); }

// The diagnostic-log functions write nothing, and the log path is empty.
void diag_log(std::string_view) {}
void diag_log_restart(std::string_view) {}
std::string diag_log_line(UtcTime, std::string_view) { return {}; }
std::string format_log_time(UtcTime) { return {}; }
std::filesystem::path diag_log_path() { return {}; }

// Ignores the path and the stream, and always reports the default configuration as coming from the
// defaults.
LoadedConfig load_config(const std::filesystem::path&, std::ostream&) { return {default_config(), ConfigSource::Defaults}; }
// Saving fails for every config and path. Value migration changes nothing and never reports a need
// for it.
Result<void> save_config(const Config&, const std::filesystem::path&) { return todo(); }
void migrate_config_value(Json&) {}
bool config_needs_migration(const Json&) { return false; }
// Appends ".tmp" to the full path, so "dir/config.json" becomes "dir/config.json.tmp".
std::filesystem::path config_temp_path(const std::filesystem::path& path) { return path.string() + ".tmp"; }

// These overloads take a std::ostream and do nothing.
void migrate_storage(std::ostream&) {}
void migrate_storage_between(const std::filesystem::path&, const std::filesystem::path&, std::ostream&) {}
void move_legacy_item(const std::filesystem::path&, const std::filesystem::path&, std::ostream&) {}
}  // namespace quillory
