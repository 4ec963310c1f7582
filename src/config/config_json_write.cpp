// Writers of the configuration records. Keys in declaration order, every field present.

#include "config/config_json.h"

namespace quillory {
namespace {

Json optional_text(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

Json optional_time(const std::optional<UtcTime>& time) {
    return time ? Json(format_utc_time(*time)) : Json(nullptr);
}

}  // namespace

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

Json to_json(const AudioConfig& audio) {
    Json out = Json::object();
    out["input_device"] = optional_text(audio.input_device);
    out["auto_stop"] = to_json(audio.auto_stop);
    out["warm_on_startup"] = audio.warm_on_startup;
    return out;
}

Json to_json(const HotkeyConfig& hotkey) {
    Json out = Json::object();
    out["name"] = hotkey.name;
    out["binding"] = hotkey.binding;
    out["mode"] = to_json(hotkey.mode);
    return out;
}

Json to_json(const OverlayPos& pos) {
    Json out = Json::object();
    out["x"] = pos.x;
    out["y"] = pos.y;
    return out;
}

Json to_json(const OverlayConfig& overlay) {
    Json out = Json::object();
    out["avatar_path"] = optional_text(overlay.avatar_path);
    out["recording_color"] = overlay.recording_color;
    out["done_color"] = overlay.done_color;
    out["error_color"] = overlay.error_color;
    out["size"] = to_json(overlay.size);
    out["visibility"] = to_json(overlay.visibility);
    out["hide_on_fullscreen"] = overlay.hide_on_fullscreen;
    out["glow_enabled"] = overlay.glow_enabled;
    Json positions = Json::object();
    for (const auto& [monitor, pos] : overlay.positions) positions[monitor] = to_json(pos);
    out["positions"] = std::move(positions);
    return out;
}

Json to_json(const MacroConfig& macro) {
    Json out = Json::object();
    out["pattern"] = macro.pattern;
    out["replacement"] = macro.replacement;
    out["kind"] = to_json(macro.kind);
    return out;
}

Json to_json(const std::vector<MacroConfig>& macros) {
    Json out = Json::array();
    for (const auto& macro : macros) out.push_back(to_json(macro));
    return out;
}

Json to_json(const PostProcessingConfig& post_processing) {
    Json out = Json::object();
    out["auto_capitalize"] = post_processing.auto_capitalize;
    out["punctuation_words"] = post_processing.punctuation_words;
    out["code_mode_lowercase"] = post_processing.code_mode_lowercase;
    return out;
}

Json to_json(const OutputConfig& output) {
    Json out = Json::object();
    out["target"] = to_json(output.target);
    return out;
}

Json to_json(const Config& config) {
    Json out = Json::object();
    out["version"] = config.version;
    out["audio"] = to_json(config.audio);
    Json hotkeys = Json::array();
    for (const auto& hotkey : config.hotkeys) hotkeys.push_back(to_json(hotkey));
    out["hotkeys"] = std::move(hotkeys);
    out["overlay"] = to_json(config.overlay);
    out["macros"] = to_json(config.macros);
    out["dictionary"] = Json::array();
    for (const auto& term : config.dictionary) out["dictionary"].push_back(term);
    out["post_processing"] = to_json(config.post_processing);
    out["output"] = to_json(config.output);
    out["model"] = config.model;
    out["transcription_language"] = optional_text(config.transcription_language);
    out["translate_to_english"] = config.translate_to_english;
    out["machine_id"] = optional_text(config.machine_id);
    out["machine_name"] = config.machine_name;
    out["sync_key"] = optional_text(config.sync_key);
    out["sync_salt_b64"] = optional_text(config.sync_salt_b64);
    out["sync_version"] = config.sync_version;
    out["sync_last_push_at"] = optional_time(config.sync_last_push_at);
    out["sync_last_pull_at"] = optional_time(config.sync_last_pull_at);
    out["telemetry_opt_in"] = config.telemetry_opt_in;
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
