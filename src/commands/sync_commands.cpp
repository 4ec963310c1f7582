/*
 * Registers the settings-sync commands. set_sync_key stores or clears the key through the usual
 * settings update. push_sync and pull_sync gather the store, the runtime and the data-folder hook
 * into SyncServices and hand over to the sync service's tasks.
 */
#include "commands/sync_commands.h"

#include "base/text/white_space.h"
#include "commands/command_services.h"
#include "commands/settings_update.h"
#include "services/sync_service.h"

namespace quillory {
namespace {

Result<SyncServices> sync_services(const CommandCall& call) {
    const CommandContext& context = call.context();
    // The HTTP exchange must go to the blocking pool; without a runtime there is none.
    if (!context.runtime) return Error{"the task runtime is not available"};
    SyncServices services;
    services.store = context.store;
    services.runtime = context.runtime;
    // The data-folder hook is copied only when one is provided; otherwise SyncServices keeps its
    // default.
    if (context.services && context.services->data_folder) services.data_folder = context.services->data_folder;
    return services;
}

Result<Json> set_sync_key(CommandCall& call) {
    // The key is trimmed, so "  abc " is stored as "abc" and a key of only whitespace clears the
    // setting. No announcement follows, since the overlay is untouched.
    const std::string_view trimmed = trim_white_space(call.arg<std::string>(0));
    return run_settings_update(call, {.apply = [&](AppState& state) -> Result<void> {
                                          if (trimmed.empty()) {
                                              state.config.sync_key.reset();
                                          } else {
                                              state.config.sync_key = std::string(trimmed);
                                          }
                                          return {};
                                      }});
}

Result<Json> push_sync(CommandCall& call) {
    auto services = TRY(sync_services(call));
    // The answer is the version that push_sync_task returns.
    auto version = TRY(push_sync_task(services, call.command(), call.arg<std::string>(0)));
    return Json(version);
}

Result<Json> pull_sync(CommandCall& call) {
    auto services = TRY(sync_services(call));
    auto pulled = TRY(pull_sync_task(services, call.command(), call.arg<std::string>(0)));
    // When nothing was pulled the answer is false and no event is sent. A successful pull
    // announces the pulled overlay settings to the main window, then answers true.
    if (!pulled.pulled) return Json(false);
    if (call.context().shell) emit_config_changed(*call.context().shell, pulled.overlay);
    return Json(true);
}

}  // namespace

void add_sync_commands(CommandTable& table) {
    table.add({"set_sync_key", {{"syncKey", ArgKind::String}}, StateAt::After, RunsOn::MainThread, set_sync_key});
    table.add({"push_sync", {{"password", ArgKind::String}}, StateAt::After, RunsOn::Task, push_sync});
    table.add({"pull_sync", {{"password", ArgKind::String}}, StateAt::After, RunsOn::Task, pull_sync});
}

}  // namespace quillory
