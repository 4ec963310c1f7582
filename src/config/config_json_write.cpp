// Writers of the choices and of the texts; the records are written from their read tables
// (config_json_read.cpp), every field present in declaration order.

#include "config/config_json.h"

namespace quillory {

Json to_json(HotkeyMode mode) { return Json(to_string(mode)); }
Json to_json(OverlaySize size) { return Json(to_string(size)); }
Json to_json(MacroKind kind) { return Json(to_string(kind)); }
Json to_json(OutputTarget target) { return Json(to_string(target)); }

Json to_json(const AutoStopMode& mode) {
    Json out = Json::object();
    out["kind"] = to_string(mode.kind);
    if (mode.kind == AutoStopMode::Kind::AfterSilence) out["silence_ms"] = mode.silence_ms;
    return out;
}

Json to_json(const VisibilityMode& mode) {
    Json out = Json::object();
    out["kind"] = to_string(mode.kind);
    if (mode.kind == VisibilityMode::Kind::BackgroundMode) out["timeout_secs"] = mode.timeout_secs;
    return out;
}

Json to_json(const std::vector<MacroConfig>& macros) {
    Json out = Json::array();
    for (const auto& macro : macros) out.push_back(to_json(macro));
    return out;
}

std::string write_json(const Json& value, JsonLayout layout) {
    // Texts should be clean UTF-8 by the time they reach a record; replacing here keeps a stray
    // byte from turning a save into an exception.
    const int indent = layout == JsonLayout::Pretty ? 2 : -1;
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

std::string write_config(const Config& config, JsonLayout layout) { return write_json(to_json(config), layout); }

std::string write_overlay_config(const OverlayConfig& overlay) {
    return write_json(to_json(overlay), JsonLayout::Compact);
}

std::string write_macros(const std::vector<MacroConfig>& macros) {
    return write_json(to_json(macros), JsonLayout::Compact);
}

std::string write_post_processing_config(const PostProcessingConfig& post_processing) {
    return write_json(to_json(post_processing), JsonLayout::Compact);
}

}  // namespace quillory
