/*
 * Drives the settings commands through the real dispatcher and checks where each change lands: the
 * live configuration, config.json, and the "config-changed" event to the main window. Each test
 * calls manage_state itself, so config.json does not exist until a command saves it. A save that
 * fails still leaves the change in memory but rejects the call and emits nothing. The warm-up
 * switch is followed into the fake audio host, where the stream is opened and then closed only
 * while no recording is under way.
 */
#include "command_fixture.h"

#include "commands/config_commands.h"
#include "config/config_file.h"
#include "config/config_json.h"

#include <fstream>
#include <sys/stat.h>

using namespace quillory;

namespace {

// Builds only the config rows, so any command outside that set answers "not found".
class ConfigCommandsTest : public CommandFixture {
protected:
    void SetUp() override {
        CommandFixture::SetUp();
        build(add_config_commands);
    }
};

}  // namespace

// machine_id is cleared so that one key has no value, which shows that an absent value is answered
// rather than left out.
TEST_F(ConfigCommandsTest, GetConfigAnswersEveryKeyInOrderWithNullsForMissingValues) {
    Config config = default_config();
    config.machine_id.reset();
    manage_state(config);
    Json answer = call("get_config")->value();
    std::vector<std::string> keys;
    // Collected in iteration order, so the comparison below also pins the order in which the
    // answer lists its keys.
    for (auto& [key, value] : answer.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "audio", "hotkeys", "overlay", "macros", "dictionary",
                                              "post_processing", "output", "model", "transcription_language",
                                              "translate_to_english", "machine_id", "machine_name", "sync_key",
                                              "sync_salt_b64", "sync_version", "sync_last_push_at",
                                              "sync_last_pull_at", "telemetry_opt_in"}));
    // The key still appears in the list above, and its value is null.
    EXPECT_TRUE(answer["machine_id"].is_null());
}

TEST_F(ConfigCommandsTest, EachSettingIsStoredSavedAndAnnouncedOnlyWhereItShowsOnTheOverlay) {
    manage_state();
    struct Case {
        const char* command;
        Json args;
        bool announces;
        std::function<bool(const Config&)> stored;
    };
    // These cases show that values are stored as sent. An invalid regex pattern "([a-z" and a
    // dictionary with an empty entry and a duplicate are both accepted. An empty post-processing
    // object gives {true, false, true}, which shows missing members take defaults. A language code
    // "" is stored as an empty string, while null or a missing name clears the value.
    const Case cases[] = {
        {"update_macros", Json{{"macros", Json::array({Json{{"pattern", "([a-z"}, {"replacement", "x"}, {"kind", "regex"}}})}},
         false, [](const Config& c) { return c.macros.size() == 1 && c.macros[0].pattern == "([a-z"; }},
        {"update_dictionary", Json{{"dictionary", Json{"Quillory", "", "Quillory"}}}, false,
         [](const Config& c) { return c.dictionary == std::vector<std::string>{"Quillory", "", "Quillory"}; }},
        {"update_post_processing", Json{{"postProcessing", Json::object()}}, false,
         [](const Config& c) { return c.post_processing == PostProcessingConfig{true, false, true}; }},
        {"set_output_target", Json{{"target", "both"}}, true,
         [](const Config& c) { return c.output.target == OutputTarget::Both; }},
        {"set_input_device", Json{{"name", "Desk Microphone"}}, true,
         [](const Config& c) { return c.audio.input_device == "Desk Microphone"; }},
        {"set_input_device", Json::object(), true, [](const Config& c) { return !c.audio.input_device; }},
        {"set_auto_stop", Json{{"mode", Json{{"kind", "after-silence"}, {"silence_ms", 3000}}}}, true,
         [](const Config& c) { return c.audio.auto_stop == AutoStopMode::after_silence(3000); }},
        {"set_transcription_language", Json{{"code", ""}}, true,
         [](const Config& c) { return c.transcription_language == ""; }},
        {"set_transcription_language", Json{{"code", nullptr}}, true,
         [](const Config& c) { return !c.transcription_language; }},
        {"set_translate_to_english", Json{{"enabled", true}}, true,
         [](const Config& c) { return c.translate_to_english; }},
    };
    for (const auto& c : cases) {
        // Emits are cleared for each case so that the count below covers only this command.
        shell.clear_emits();
        auto reply = call(c.command, c.args);
        ASSERT_TRUE(reply->resolved()) << c.command << ": " << reply->error();
        EXPECT_TRUE(reply->value().is_null());
        EXPECT_TRUE(c.stored(live())) << c.command << " not live";
        // saved() reads config.json back, so this also proves the file was written before the
        // answer came.
        EXPECT_TRUE(c.stored(saved())) << c.command << " not saved";
        auto emits = shell.emits_of("config-changed");
        if (c.announces) {
            ASSERT_EQ(emits.size(), 1u) << c.command;
            EXPECT_EQ(emits[0].window, std::optional<std::string>("main"));
            // The payload is the overlay section of the live configuration, whichever setting
            // changed.
            EXPECT_EQ(emits[0].payload, to_json(live().overlay));
        } else {
            EXPECT_TRUE(emits.empty()) << c.command;
        }
    }
}

TEST_F(ConfigCommandsTest, AFailedSaveAnswersItsErrorKeepsTheChangeInMemoryAndAnnouncesNothing) {
    manage_state();
    break_saving();
    // break_saving() has pointed the save path under a plain file, so this command's write fails.
    auto reply = call("set_output_target", Json{{"target", "clipboard"}});
    ASSERT_TRUE(reply->rejected());
    EXPECT_FALSE(reply->error().empty());
    // The new target is already in memory even though the call was rejected, so the change comes
    // before the save.
    EXPECT_EQ(live().output.target, OutputTarget::Clipboard);
    EXPECT_TRUE(shell.emits_of("config-changed").empty());
}

TEST_F(ConfigCommandsTest, ArgumentErrorsChangeNothing) {
    manage_state();
    // AutoStopMode is read as a tagged object with a "kind" member, as in the after-silence case
    // above, so a bare string is refused.
    auto reply = call("set_auto_stop", Json{{"mode", "manual"}});
    EXPECT_EQ(reply->error(),
              "invalid args `mode` for command `set_auto_stop`: invalid type: string \"manual\", expected internally "
              "tagged enum AutoStopMode");
    // Nothing was saved, because the command failed before it reached any save.
    EXPECT_FALSE(std::filesystem::exists(config_path()));
}

TEST_F(ConfigCommandsTest, WarmUpSwitchOpensTheStreamAndClosesItOnlyWhenIdle) {
    manage_state();
    ASSERT_TRUE(call("set_warm_on_startup", Json{{"enabled", true}})->resolved());
    ASSERT_EQ(host.streams().size(), 1u);
    EXPECT_TRUE(host.streams()[0]->started());

    {  // During a recording the stream stays open.
        auto guard = store.lock();
        // Marks a recording as under way directly in the state, in place of a real recording.
        guard->recording = true;
    }
    ASSERT_TRUE(call("set_warm_on_startup", Json{{"enabled", false}})->resolved());
    // The stream stays open during the recording, but the setting is still saved as off.
    EXPECT_FALSE(host.streams()[0]->closed());
    EXPECT_FALSE(saved().audio.warm_on_startup);

    {
        auto guard = store.lock();
        guard->recording = false;
    }
    ASSERT_TRUE(call("set_warm_on_startup", Json{{"enabled", false}})->resolved());
    EXPECT_TRUE(host.streams()[0]->closed());
    // One event for each of the three calls, including the one made during the recording.
    EXPECT_EQ(shell.emits_of("config-changed").size(), 3u);
}

TEST_F(ConfigCommandsTest, WarmUpFailureIsNotTheCommandsFailure) {
    manage_state();
    // Building the stream now fails with "device busy", yet the setting is still saved and
    // announced.
    host.fail_build("device busy");
    auto reply = call("set_warm_on_startup", Json{{"enabled", true}});
    EXPECT_TRUE(reply->resolved()) << reply->error();
    EXPECT_EQ(shell.emits_of("config-changed").size(), 1u);
    EXPECT_TRUE(saved().audio.warm_on_startup);
}
