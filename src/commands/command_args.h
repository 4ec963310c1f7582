#pragma once
// Decoding of page command arguments. A page sends one JSON object with a member per argument
// key; each command row lists its keys in decoding order with their kinds. Errors use the JSON
// reader's wording, wrapped by the dispatcher into "invalid args `key` for command `name`: ...".
//
// Pure functions; any thread.

#include "base/json.h"
#include "base/result.h"
#include "config/config.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillory {

enum class ArgKind {
    String,
    OptionalString,
    Boolean,
    Int32,
    ByteList,
    StringList,
    MacroList,
    PostProcessing,
    Overlay,
    OutputTarget,
    AutoStop,
    Visibility,
    OverlaySize,
    HotkeyMode,
    OptionalHotkeyMode,
};

std::string_view to_string(ArgKind kind);

using ArgValue = std::variant<std::string, std::optional<std::string>, bool, std::int32_t,
                              std::vector<std::uint8_t>, std::vector<std::string>, std::vector<MacroConfig>,
                              PostProcessingConfig, OverlayConfig, OutputTarget, AutoStopMode, VisibilityMode,
                              OverlaySize, HotkeyMode, std::optional<HotkeyMode>>;

// Reads argument `key` of `command` from `args` (the page's argument value). The error is the
// detail text (missing key, reader's text); the caller adds the "invalid args" lead.
Result<ArgValue> decode_arg(const Json& args, std::string_view command, std::string_view key, ArgKind kind);

}  // namespace quillory
