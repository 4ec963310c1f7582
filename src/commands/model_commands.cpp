#include "commands/model_commands.h"

#include "commands/command_services.h"
#include "models/model_catalog.h"
#include "transcribe/model_files.h"

namespace quillory {
namespace {

Result<Json> list_models(CommandCall& call) {
    const auto& services = call.context().services;
    std::vector<ModelInfo> models;
    {
        // Held across the file-system checks so a model switch or download end cannot interleave
        // with the listing; nothing of the state is read.
        auto guard = call.lock_state();
        if (!guard) return Error{guard.error()};
        const std::string shipped =
            fallback_model_path(services ? services->resource_folder : std::optional<std::filesystem::path>());
        models = model_catalog(shipped);
    }
    Json answer = Json::array();
    for (const auto& model : models) answer.push_back(to_json(model));
    return answer;
}

}  // namespace

void add_model_commands(CommandTable& table) {
    table.add({"list_models", {}, StateAt::After, RunsOn::MainThread, list_models});
}

}  // namespace quillory
