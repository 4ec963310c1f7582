#pragma once
// Where start-up finds the speech model and how it loads it. An interface so that start-up can be
// tested without loading a model; EngineModelSource is the speech engine's.

#include "app/model_preload.h"
#include "base/result.h"
#include "transcribe/transcriber.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace quillory {

class SpeechModelSource {
public:
    virtual ~SpeechModelSource() = default;
    // Path of the downloaded file of model `name` in the data folder; none when no path can be
    // built for it.
    virtual std::optional<std::filesystem::path> model_path(const std::string& name) = 0;
    // The model file shipped in the resource folder.
    virtual std::filesystem::path fallback_model_path() = 0;
    virtual Result<std::shared_ptr<const Transcriber>> load_model(const std::filesystem::path& path) = 0;
    // Whether an earlier run ended while loading this very file (transcribe/model_load_marker.h).
    virtual bool ended_a_run(const std::filesystem::path& path) = 0;
};

class EngineModelSource final : public SpeechModelSource {
public:
    // `preload`, when given, may already hold the model start-up asks for (app/model_preload.h).
    explicit EngineModelSource(std::optional<std::filesystem::path> resource_folder,
                               std::shared_ptr<ModelPreload> preload = nullptr)
        : m_resource_folder(std::move(resource_folder)), m_preload(std::move(preload)) {}
    std::optional<std::filesystem::path> model_path(const std::string& name) override;
    std::filesystem::path fallback_model_path() override;
    Result<std::shared_ptr<const Transcriber>> load_model(const std::filesystem::path& path) override;
    bool ended_a_run(const std::filesystem::path& path) override;

    // The file start-up loads for the model `name`: the downloaded file when it exists, else the
    // shipped one. Creates nothing.
    std::filesystem::path startup_model_file(const std::string& name);

private:
    std::optional<std::filesystem::path> m_resource_folder;
    std::shared_ptr<ModelPreload> m_preload;
};

}  // namespace quillory
