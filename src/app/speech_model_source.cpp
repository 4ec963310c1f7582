/*
 * Implements the speech engine's model source. Paths come from the model-file helpers, loading
 * tries a one-shot preload before the engine, and the load marker answers ended_a_run.
 */
#include "app/speech_model_source.h"

#include "transcribe/model_files.h"
#include "transcribe/model_load_marker.h"
#include "transcribe/transcriber.h"

#include <system_error>
#include <utility>

namespace quillory {

std::optional<std::filesystem::path> EngineModelSource::model_path(const std::string& name) {
    auto path = quillory::model_path(name);
    if (!path) return std::nullopt;
    return *path;
}

std::filesystem::path EngineModelSource::fallback_model_path() {
    return quillory::fallback_model_path(m_resource_folder);
}

std::filesystem::path EngineModelSource::startup_model_file(const std::string& name) {
    std::error_code ec;
    // A failed existence check (ec set) counts as absent, so the shipped file is returned.
    if (auto path = quillory::model_file_path(name); path && std::filesystem::exists(*path, ec)) return *path;
    return fallback_model_path();
}

Result<std::shared_ptr<const Transcriber>> EngineModelSource::load_model(const std::filesystem::path& path) {
    if (m_preload) {
        // std::exchange clears the preload before it is asked, so it is consulted at most once,
        // even when its take misses and the engine loads the file instead.
        auto preload = std::exchange(m_preload, nullptr);
        if (auto loaded = preload->take(path)) return *loaded;
    }
    auto loaded = TRY(quillory::load_model(path.string()));
    return std::shared_ptr<const Transcriber>(std::move(loaded));
}

}  // namespace quillory

namespace quillory {

bool EngineModelSource::ended_a_run(const std::filesystem::path& path) { return model_load_marker().ended_a_run(path); }

}  // namespace quillory
