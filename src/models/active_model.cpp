#include "models/active_model.h"

#include "base/event_names.h"
#include "config/config_file.h"
#include "transcribe/model_files.h"
#include "transcribe/transcriber.h"

#include <sys/stat.h>

#include <memory>
#include <string>
#include <utility>

namespace quillory {

namespace {

// As the catalogue decides "downloaded": anything whose metadata can be read.
bool something_exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

Result<void> set_active_model_core(const ModelApp& app, std::string_view name) {
    auto path = TRY(model_path(name));
    const std::string file = path.string();
    if (!something_exists(file)) return Error{"model '" + std::string(name) + "' is not downloaded"};

    // Loading takes seconds for the larger models; no lock is held meanwhile, so dictation and
    // the pages go on with the previous model.
    auto loaded = TRY(load_model(file));
    std::shared_ptr<const Transcriber> model = std::move(loaded);

    // Declared before the guard so that a model dropped here (the new one refused, or the old one
    // replaced) is freed after the lock is released: freeing an engine context takes a while.
    std::shared_ptr<const Transcriber> released;
    {
        auto state = app.store->lock();
        // Checked under the same hold as the swap: a recording that started while the model was
        // loading keeps the model it started with.
        if (state->recording) {
            released = std::move(model);
            return Error{"cannot switch model while recording"};
        }
        released = std::exchange(state->transcriber, std::move(model));
        state->model_problem.reset();
        state->config.model = std::string(name);
        TRY(save_config(state->config, state->config_path));
    }
    app.events->emit(kTranscriberChangedEvent, nullptr);
    app.log->say("active model: " + std::string(name));
    return {};
}

}  // namespace quillory
