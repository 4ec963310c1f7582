/*
 * Registers five update commands in a command table and routes each to the update service found in
 * the call's context. Most handlers look that service up on every call and answer with an error
 * when it is absent, while is_nix_install answers false instead. get_pending_update reads only the
 * locked application state and reports the pending update, whether it is ready, and any download
 * error. The two restarting commands mark the call as left unanswered once a restart has gone
 * ahead.
 */
#include "commands/update_commands.h"

#include "commands/command_services.h"
#include "services/update/update_service.h"

namespace quillory {
namespace {

// Null when the context carries no services or the services hold no update service, and every
// handler checks for that.
const UpdateService* update_service(const CommandCall& call) {
    const auto& services = call.context().services;
    return services ? services->updates : nullptr;
}

const Error kNotWired{"updates are not wired into this build"};

Result<Json> check_for_updates(CommandCall& call) {
    const UpdateService* service = update_service(call);
    if (!service) return kNotWired;
    return check_for_updates_task(*service);
}

Result<Json> get_pending_update(CommandCall& call) {
    auto state = TRY(call.lock_state());
    const auto& pending = state->pending_update;
    // With no pending update the answer is a bare null, not an object with empty fields.
    if (!pending) return Json(nullptr);
    Json answer = Json::object();
    answer["info"] = Json(*pending);
    answer["ready"] = state->update_ready;
    // A window opened after the background download failed shows the failure the others showed.
    const auto& error = state->update_download_error;
    answer["error"] = error ? Json(*error) : Json(nullptr);
    return answer;
}

Result<Json> restart_for_update(CommandCall& call) {
    const UpdateService* service = update_service(call);
    // A missing service and a service without a restarter fail the same way, with the
    // restart-failed wording.
    if (!service || !service->restarter) return Error{"restart failed: restarting is not wired into this build"};
    // Restarts whether or not an update is staged. The line is the last one this image writes;
    // the log of this run survives the restart as the previous run's.
    service->log->diag("[update] restarting the program");
    TRY(service->restarter->restart());
    // Reached only after restart() succeeded; a failing restart returns its error through TRY, and
    // the call is answered as usual.
    call.leave_unanswered();
    return Json(nullptr);
}

Result<Json> install_update_and_restart(CommandCall& call) {
    const UpdateService* service = update_service(call);
    if (!service) return kNotWired;
    auto restarted = TRY(install_update_and_restart_task(*service));
    // A false result means the task finished without restarting, so the call is answered with
    // null.
    if (restarted) call.leave_unanswered();
    return Json(nullptr);
}

Result<Json> is_nix_install(CommandCall& call) {
    const UpdateService* service = update_service(call);
    // With no update service the answer is false rather than an error.
    return Json(service && service->nix_store_install);
}

}  // namespace

void add_update_commands(CommandTable& table) {
    table.add({"check_for_updates", {}, StateAt::Own, RunsOn::Task, check_for_updates});
    table.add({"get_pending_update", {}, StateAt::After, RunsOn::MainThread, get_pending_update});
    table.add({"restart_for_update", {}, StateAt::None, RunsOn::MainThread, restart_for_update});
    table.add({"install_update_and_restart", {}, StateAt::None, RunsOn::Task, install_update_and_restart});
    table.add({"is_nix_install", {}, StateAt::None, RunsOn::MainThread, is_nix_install});
}

}  // namespace quillory
