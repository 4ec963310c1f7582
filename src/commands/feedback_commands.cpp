/*
 * Adds the two feedback commands. feedback_metadata builds its answer from the configured machine
 * id, read under the state lock. submit_feedback hands the body, the locale and a machine-id
 * callback to submit_feedback_task together with the task runtime.
 */
#include "commands/feedback_commands.h"

#include "services/feedback.h"

namespace quillory {
namespace {

Result<Json> feedback_metadata_command(CommandCall& call) {
    auto guard = TRY(call.lock_state());
    return to_json(feedback_metadata(guard->config.machine_id));
}

Result<Json> submit_feedback_command(CommandCall& call) {
    if (call.context().runtime == nullptr) return Error{"submit_feedback: no task runtime"};
    FeedbackServices services;
    services.runtime = call.context().runtime;
    // The state lock is taken only when submit_feedback_task calls this callback, not while the
    // command sets up the task.
    auto read_machine_id = [&call]() -> Result<std::optional<std::string>> {
        auto guard = TRY(call.lock_state());
        return guard->config.machine_id;
    };
    // Any error from submit_feedback_task is returned; on success the page gets null.
    TRY(submit_feedback_task(call.arg<std::string>(0), call.arg<std::string>(1), read_machine_id, services));
    return Json(nullptr);
}

}  // namespace

void add_feedback_commands(CommandTable& table) {
    table.add({"feedback_metadata", {}, StateAt::After, RunsOn::MainThread, feedback_metadata_command});
    table.add({"submit_feedback", {{"body", ArgKind::String}, {"locale", ArgKind::String}}, StateAt::After,
               RunsOn::Task, submit_feedback_command});
}

}  // namespace quillory
