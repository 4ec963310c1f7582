#include "commands/recording_commands.h"

#include "commands/command_services.h"
#include "dictation/recording_control.h"

namespace quillory {
namespace {

// The state lookup these rows make themselves, then recording control's handle.
Result<const DictationApp*> recording_control(const CommandCall& call) {
    const CommandContext& context = call.context();
    if (!context.store || !context.store->is_managed()) return Error{state_not_managed_text(call.command())};
    if (!context.services || !context.services->dictation) return Error{"recording control is not available"};
    return &*context.services->dictation;
}

Result<Json> start_recording_command(CommandCall& call) {
    auto control = TRY(recording_control(call));
    // A start while recording does only its announcements; the mode stays that of the last press.
    start_recording(*control);
    return Json(nullptr);
}

Result<Json> stop_recording_command(CommandCall& call) {
    auto control = TRY(recording_control(call));
    stop_recording(*control);
    return Json(nullptr);
}

Result<Json> start_test_recording(CommandCall& call) {
    auto control = TRY(recording_control(call));
    {
        auto guard = TRY(call.lock_state());
        if (guard->recording) return Error{"recording already in progress"};
        guard->test_recording = true;
    }
    // A failed start clears test_recording together with recording.
    start_recording(*control);
    return Json(nullptr);
}

Result<Json> get_transcriber_status(CommandCall& call) {
    bool loaded = false;
    std::string model;
    std::optional<std::string> problem;
    {
        auto guard = TRY(call.lock_state());
        loaded = guard->transcriber != nullptr;
        model = guard->config.model;
        problem = guard->model_problem;
    }
    Json status{{"loaded", loaded}, {"model", model}};
    // Only when start-up refused a model file: the pages then say why instead of "no model".
    if (problem) status["problem"] = *problem;
    return status;
}

}  // namespace

void add_recording_commands(CommandTable& table) {
    table.add({"start_recording_command", {}, StateAt::Own, RunsOn::MainThread, start_recording_command});
    table.add({"stop_recording_command", {}, StateAt::Own, RunsOn::MainThread, stop_recording_command});
    table.add({"start_test_recording", {}, StateAt::Own, RunsOn::MainThread, start_test_recording});
    table.add({"get_transcriber_status", {}, StateAt::After, RunsOn::MainThread, get_transcriber_status});
}

}  // namespace quillory
