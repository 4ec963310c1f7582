// set_active_model with the real engine on generated models: the switch itself, and every way it
// is refused without disturbing the model in use.
#include "model_fixture.h"

#include <gtest/gtest.h>

using namespace quillory;

namespace {

class ActiveModelTest : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        Config config = default_config();
        config.model = "base.en";
        manage_state(config);
        previous = load_generated("silent.bin");
        auto guard = store.lock();
        guard->transcriber = previous;
    }

    // Nothing of the switch happened: same model, same configured name, no event, no line.
    void expect_unchanged() {
        EXPECT_EQ(live_transcriber(), previous);
        EXPECT_EQ(live().model, "base.en");
        EXPECT_FALSE(std::filesystem::exists(config_path())) << "config.json was written";
        EXPECT_TRUE(shell.emits_of("transcriber-changed").empty());
        EXPECT_EQ(log.out_text(), "");
    }

    TranscriberRef previous;
};

}  // namespace

TEST_F(ActiveModelTest, LoadsTheModelMakesItLiveSavesTheNameAndAnnounces) {
    place("scripted.bin", "tiny.en");
    const auto reply = call("set_active_model", {{"name", "tiny.en"}});
    ASSERT_TRUE(reply->resolved()) << reply->error();
    EXPECT_TRUE(reply->value().is_null());

    const TranscriberRef now = live_transcriber();
    ASSERT_NE(now, nullptr);
    EXPECT_NE(now, previous);
    EXPECT_EQ(recognise(now), kScriptedText);
    EXPECT_EQ(recognise(previous), "") << "the old model stays usable by whoever still holds it";
    EXPECT_EQ(live().model, "tiny.en");
    EXPECT_EQ(saved().model, "tiny.en");
    EXPECT_EQ(call("get_transcriber_status")->value(), (Json{{"loaded", true}, {"model", "tiny.en"}}));
    const auto events = shell.emits_of("transcriber-changed");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(events[0].window.has_value()) << "to every window";
    EXPECT_TRUE(events[0].payload.is_null());
}

TEST_F(ActiveModelTest, PrintsTheActiveModelLine) {
    place("scripted.bin", "small");
    ASSERT_TRUE(set_active_model_core(app(), "small"));
    EXPECT_EQ(log.out_text(), "[Quillory] active model: small\n");
}

TEST_F(ActiveModelTest, ANameOutsideTheCatalogueWorksWhenItsFileIsThere) {
    place("scripted.bin", "my-own-model");
    ASSERT_TRUE(set_active_model_core(app(), "my-own-model"));
    EXPECT_EQ(live().model, "my-own-model");
    EXPECT_EQ(recognise(live_transcriber()), kScriptedText);
}

TEST_F(ActiveModelTest, RefusalsLeaveTheModelInUse) {
    std::filesystem::create_directories(models);
    std::ofstream(models / "ggml-broken.bin") << "this is not a speech model\n";
    std::filesystem::create_directories(models / "ggml-folder.bin");
    // Outside the models folder, where a name with a path in it would lead.
    std::filesystem::copy_file(kGeneratedModels + "/scripted.bin", folder() / "data" / "ggml-escape.bin");
    const std::string refused = "Failed to load whisper model: Failed to create a new whisper context.";
    struct Case {
        std::string name;
        std::string error;
    };
    const Case cases[] = {
        {"medium", "model 'medium' is not downloaded"},
        {"Tiny.en", "model 'Tiny.en' is not downloaded"},
        {"broken", refused},
        {"folder", refused},
        {"../../escape", "Invalid model name: ../../escape"},
        {"../ggml-escape", "Invalid model name: ../ggml-escape"},
        {"x/y", "Invalid model name: x/y"},
        {"..", "Invalid model name: .."},
        {"", "Invalid model name: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = call("set_active_model", {{"name", c.name}});
        EXPECT_EQ(reply->error(), c.error);
        expect_unchanged();
    }
}

TEST_F(ActiveModelTest, TheShippedFileDoesNotMakeBaseEnDownloaded) {
    services->resource_folder = folder() / "resources";
    std::filesystem::create_directories(folder() / "resources" / "models");
    std::filesystem::copy_file(kGeneratedModels + "/scripted.bin",
                               folder() / "resources" / "models" / "ggml-base.en.bin");
    ASSERT_EQ(call("list_models")->value()[2]["status"], "bundled");
    EXPECT_EQ(call("set_active_model", {{"name", "base.en"}})->error(), "model 'base.en' is not downloaded");
    expect_unchanged();
}

TEST_F(ActiveModelTest, WhileRecordingTheSwitchIsRefusedAfterLoading) {
    place("scripted.bin", "tiny");
    set_recording(true);
    EXPECT_EQ(call("set_active_model", {{"name", "tiny"}})->error(), "cannot switch model while recording");
    expect_unchanged();
    EXPECT_EQ(call("get_transcriber_status")->value(), (Json{{"loaded", true}, {"model", "base.en"}}));

    set_recording(false);
    EXPECT_TRUE(call("set_active_model", {{"name", "tiny"}})->resolved());
    EXPECT_EQ(live().model, "tiny");
}

TEST_F(ActiveModelTest, AFailedSaveKeepsTheSwitchInMemoryButAnnouncesNothing) {
    place("scripted.bin", "base");
    break_saving();
    const auto reply = call("set_active_model", {{"name", "base"}});
    ASSERT_TRUE(reply->rejected());
    EXPECT_FALSE(reply->error().empty());
    EXPECT_EQ(recognise(live_transcriber()), kScriptedText);
    EXPECT_EQ(live().model, "base");
    EXPECT_EQ(call("get_config")->value()["model"], "base");
    EXPECT_TRUE(shell.emits_of("transcriber-changed").empty());
}

TEST_F(ActiveModelTest, ArgumentsAreCheckedByTheCommandLayer) {
    EXPECT_EQ(call("set_active_model")->error(),
              "invalid args `name` for command `set_active_model`: command set_active_model missing required key name");
    expect_unchanged();
}
