#include "commands/model_commands.h"

#include "commands/command_services.h"
#include "models/active_model.h"
#include "models/model_catalog.h"
#include "models/model_download.h"
#include "transcribe/model_files.h"

namespace quillory {
namespace {

Result<Json> list_models(CommandCall& call) {
    const auto& services = call.context().services;
    std::vector<ModelInfo> models;
    {
        // Held across the file-system checks so a model switch or download end cannot interleave
        // with the listing; nothing of the state is read.
        const auto guard = TRY(call.lock_state());
        const std::string shipped =
            fallback_model_path(services ? services->resource_folder : std::optional<std::filesystem::path>());
        models = model_catalog(shipped);
    }
    Json answer = Json::array();
    for (const auto& model : models) answer.push_back(to_json(model));
    return answer;
}

Result<Json> set_active_model(CommandCall& call) {
    const ModelApp app{.store = call.context().store, .events = call.context().shell};
    TRY(set_active_model_core(app, call.arg<std::string>(0)));
    return Json(nullptr);
}

// Answers at once; the download reports itself only by its events.
Result<Json> download_model(CommandCall& call) {
    const CommandContext& context = call.context();
    if (!context.runtime) return Error{"download_model: no task runtime"};
    const ModelApp app{.store = context.store, .events = context.shell};
    context.runtime->spawn_blocking([app, name = call.arg<std::string>(0)] { download_model_task(app, name); });
    return Json(nullptr);
}

}  // namespace

void add_model_commands(CommandTable& table) {
    table.add({"list_models", {}, StateAt::After, RunsOn::MainThread, list_models});
    // Synchronous: the page gets its answer once the new model is in use (or why it is not).
    table.add({"set_active_model", {{"name", ArgKind::String}}, StateAt::After, RunsOn::MainThread, set_active_model});
    table.add({"download_model", {{"name", ArgKind::String}}, StateAt::After, RunsOn::Task, download_model});
}

}  // namespace quillory
