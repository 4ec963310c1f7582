#pragma once
// The JSON form of the configuration records (config/config.h).
//
// Readers take a parsed document (quillory::Json) and return the record or one error text, in the
// wording the pages and the log show, e.g. "missing field `version`", "invalid type: null,
// expected a boolean", "unknown variant `Clipboard`, expected one of `type-at-cursor`,
// `clipboard`, `both`", "invalid length 0, expected struct AudioConfig with 3 elements".
// Records accept an object (keys that name no field are skipped) or an array of the fields in
// declaration order; plain choices accept the name or a one-member object {"name": null};
// tagged choices accept an object with "kind" anywhere, or an array starting with the kind.
//
// Writers never fail: texts that are not valid UTF-8 are written with U+FFFD in place of the bad
// bytes. Keys follow declaration order; optional fields holding nothing are written as null.
//
// Stateless; any thread.

#include "base/json.h"
#include "base/result.h"
#include "base/text/utf8.h"
#include "base/utc_time.h"
#include "config/config.h"

#include <string>
#include <string_view>
#include <vector>

namespace quillory {

enum class JsonLayout {
    Pretty,   // two-space indentation, the layout of config.json; no final line break
    Compact,  // no white space outside texts
};

// ---- readers ----
Result<Config> read_config(const Json& value);
Result<AudioConfig> read_audio_config(const Json& value);
Result<AutoStopMode> read_auto_stop_mode(const Json& value);
Result<HotkeyConfig> read_hotkey_config(const Json& value);
Result<HotkeyMode> read_hotkey_mode(const Json& value);
Result<OverlayConfig> read_overlay_config(const Json& value);
Result<VisibilityMode> read_visibility_mode(const Json& value);
Result<OverlaySize> read_overlay_size(const Json& value);
Result<OverlayPos> read_overlay_pos(const Json& value);
Result<MacroConfig> read_macro_config(const Json& value);
Result<MacroKind> read_macro_kind(const Json& value);
Result<PostProcessingConfig> read_post_processing_config(const Json& value);
Result<OutputConfig> read_output_config(const Json& value);
Result<OutputTarget> read_output_target(const Json& value);
// Lists as they appear inside a Config ("invalid type: ..., expected a sequence" otherwise).
Result<std::vector<MacroConfig>> read_macros(const Json& value);
Result<std::vector<std::string>> read_dictionary(const Json& value);

// The "found" text of an error for a value: "null", "boolean `true`", "integer `-1`",
// "floating point `1.5`", "string \"x\"", "sequence", "map". For callers that form their own
// errors in the same wording (command arguments).
std::string json_found_text(const Json& value);

// ---- writers (documents) ----
Json to_json(const Config& config);
Json to_json(const AudioConfig& audio);
Json to_json(const AutoStopMode& mode);
Json to_json(const HotkeyConfig& hotkey);
Json to_json(HotkeyMode mode);
Json to_json(const OverlayConfig& overlay);
Json to_json(const VisibilityMode& mode);
Json to_json(OverlaySize size);
Json to_json(const OverlayPos& pos);
Json to_json(const MacroConfig& macro);
Json to_json(MacroKind kind);
Json to_json(const PostProcessingConfig& post_processing);
Json to_json(const OutputConfig& output);
Json to_json(OutputTarget target);
Json to_json(const std::vector<MacroConfig>& macros);

// ---- writers (text) ----
// The whole Config: Pretty for config.json, Compact for get_config.
std::string write_config(const Config& config, JsonLayout layout);
// Compact texts: the "config-changed" payload and members of the sync payload.
std::string write_overlay_config(const OverlayConfig& overlay);
std::string write_macros(const std::vector<MacroConfig>& macros);
std::string write_post_processing_config(const PostProcessingConfig& post_processing);
// Any document in either layout, replacing invalid UTF-8 instead of throwing.
std::string write_json(const Json& value, JsonLayout layout);

}  // namespace quillory
