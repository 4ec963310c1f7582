/*
 * Registers get_config and the settings commands that change Config. Most rows come from
 * add_field_command, which takes a key, an ArgKind, an announce flag and a store function. Every
 * change goes through run_settings_update as an apply step on AppState. set_warm_on_startup also
 * passes an after_save step that warms the recorder or closes its stream to match the new value.
 */
#include "commands/config_commands.h"

#include "audio/ensure_warm.h"
#include "audio/recorder.h"
#include "commands/settings_update.h"
#include "config/config_json.h"

namespace quillory {

namespace {

// A settings command that stores its one argument into a field of Config.
template <typename T>
void add_field_command(CommandTable& table, std::string name, std::string key, ArgKind kind, Announce announce,
                       void (*store)(Config&, const T&)) {
    // Each such row decodes its one argument before the state check (StateAt::After) and runs on
    // the main thread. The handler captures only announce and the store function pointer, so the
    // row stays usable after this function returns.
    table.add({name, {{key, kind}}, StateAt::After, RunsOn::MainThread, [announce, store](CommandCall& call) {
                   // T must be the variant alternative that matches kind. Otherwise std::get
                   // throws, and the dispatcher answers "<name> failed: ...".
                   const T& value = call.arg<T>(0);
                   return run_settings_update(call, {.apply = [&](AppState& state) -> Result<void> {
                                                         store(state.config, value);
                                                         return {};
                                                     },
                                                     .announce = announce});
               }});
}

// Config is copied inside an inner scope, so the state lock is released before the JSON is built.
Result<Json> get_config(CommandCall& call) {
    Config copy;
    {
        auto guard = TRY(call.lock_state());
        copy = guard->config;
    }
    return to_json(copy);
}

Result<Json> set_warm_on_startup(CommandCall& call) {
    const bool enabled = call.arg<bool>(0);
    const CommandContext& context = call.context();
    return run_settings_update(
        call, {.apply =
                   [&](AppState& state) -> Result<void> {
                       state.config.audio.warm_on_startup = enabled;
                       return {};
                   },
               .after_save =
                   [&](AppState& state) {
                       // With no recorder, only the setting changes.
                       if (!state.recorder) return;
                       if (enabled) {
                           // When enabling, ensure_warm gets the configured input device. A
                           // failure is only logged, so the command still succeeds with the
                           // setting stored.
                           auto warmed = ensure_warm(*state.recorder, context.capture, state.config.audio.input_device);
                           if (!warmed)
                               context.capture.log->diag("[warm-toggle] ensure_warm failed (non-fatal): " +
                                                         warmed.error());
                       } else if (!state.recording) {
                           // When disabling, the stream is closed only if no recording is running;
                           // during a recording it is left open.
                           state.recorder->close_stream();
                       }
                   },
               .announce = Announce::Yes});
}

}  // namespace

// Rows are stored by name, so their order here does not matter, but each name must be unique in
// the whole table.
void add_config_commands(CommandTable& table) {
    table.add({"get_config", {}, StateAt::After, RunsOn::MainThread, get_config});
    // Macros, dictionary and post-processing pass Announce::No. The other field commands pass
    // Announce::Yes.
    add_field_command<std::vector<MacroConfig>>(table, "update_macros", "macros", ArgKind::MacroList, Announce::No,
                                                [](Config& c, const std::vector<MacroConfig>& v) { c.macros = v; });
    add_field_command<std::vector<std::string>>(table, "update_dictionary", "dictionary", ArgKind::StringList,
                                                Announce::No,
                                                [](Config& c, const std::vector<std::string>& v) { c.dictionary = v; });
    add_field_command<PostProcessingConfig>(table, "update_post_processing", "postProcessing", ArgKind::PostProcessing,
                                            Announce::No,
                                            [](Config& c, const PostProcessingConfig& v) { c.post_processing = v; });
    add_field_command<OutputTarget>(table, "set_output_target", "target", ArgKind::OutputTarget, Announce::Yes,
                                    [](Config& c, const OutputTarget& v) { c.output.target = v; });
    add_field_command<std::optional<std::string>>(
        table, "set_input_device", "name", ArgKind::OptionalString, Announce::Yes,
        [](Config& c, const std::optional<std::string>& v) { c.audio.input_device = v; });
    add_field_command<AutoStopMode>(table, "set_auto_stop", "mode", ArgKind::AutoStop, Announce::Yes,
                                    [](Config& c, const AutoStopMode& v) { c.audio.auto_stop = v; });
    table.add({"set_warm_on_startup", {{"enabled", ArgKind::Boolean}}, StateAt::After, RunsOn::MainThread,
               set_warm_on_startup});
    add_field_command<std::optional<std::string>>(
        table, "set_transcription_language", "code", ArgKind::OptionalString, Announce::Yes,
        [](Config& c, const std::optional<std::string>& v) { c.transcription_language = v; });
    add_field_command<bool>(table, "set_translate_to_english", "enabled", ArgKind::Boolean, Announce::Yes,
                            [](Config& c, const bool& v) { c.translate_to_english = v; });
}

}  // namespace quillory
