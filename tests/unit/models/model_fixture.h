#pragma once
// The model commands over the real command table and the real speech engine: a CommandFixture
// whose data folder is private to the test, with the generated models of tests/fixtures at hand
// (scripted.bin recognises QUILLORY_SCRIPTED_SENTENCE whatever the audio, silent.bin nothing).

#include "unit/commands/command_fixture.h"

#include "base/files/data_folder.h"
#include "commands/all_commands.h"
#include "fakes/recording_log.h"
#include "models/active_model.h"
#include "transcribe/run_transcription.h"
#include "transcribe/transcriber.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

namespace quillory {

inline const std::string kGeneratedModels = QUILLORY_SPEECH_MODEL_DIR;
// What scripted.bin recognises, as the pipeline trims it.
inline const std::string kScriptedText = "The quick brown fox jumps over the lazy dog.";

class ModelFixture : public CommandFixture {
protected:
    void SetUp() override {
        CommandFixture::SetUp();
        setenv("XDG_DATA_HOME", (folder() / "data").c_str(), 1);
        models = folder() / "data" / std::string(app_identifier()) / "models";
        build(add_all_commands);
    }

    // Copies a generated model into the models folder as ggml-<name>.bin.
    void place(const std::string& generated, const std::string& name) {
        std::filesystem::create_directories(models);
        std::filesystem::copy_file(kGeneratedModels + "/" + generated, models / ("ggml-" + name + ".bin"),
                                   std::filesystem::copy_options::overwrite_existing);
    }

    static TranscriberRef load_generated(const std::string& generated) {
        auto model = load_model(kGeneratedModels + "/" + generated);
        EXPECT_TRUE(model.ok()) << generated << ": " << (model ? "" : model.error());
        return model ? *model : nullptr;
    }

    // What a dictation with this model would type: the engine over one second of a tone.
    static std::string recognise(const TranscriberRef& model) {
        if (!model) return "<no model>";
        std::vector<float> tone(16000);
        for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.3f * std::sin(static_cast<float>(i) * 0.07f);
        const EngineRun run = transcribe_samples(*model, tone, std::string("en"), std::nullopt, false, 2);
        if (!run.segments) return "<error: " + run.segments.error() + ">";
        return join_segments(*run.segments);
    }

    TranscriberRef live_transcriber() {
        auto guard = store.lock();
        return guard->transcriber;
    }
    void set_recording(bool recording) {
        auto guard = store.lock();
        guard->recording = recording;
    }
    ModelApp app() { return ModelApp{.store = &store, .events = &shell, .log = &log}; }

    std::filesystem::path models;
    RecordingLog log;
};

}  // namespace quillory
