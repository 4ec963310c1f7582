/*
 * Drives setup_app, the program's start-up, against fakes for every outside service and checks
 * what it does and in what order. Each Run wires up one start, handing the shell, state store,
 * tray, speech models, shortcut service, mouse hook, update check and dictation to setup_app
 * through a SetupContext. The tests then read back log lines, window operations, the model
 * journal, the saved configuration and the managed state. Runs within one test share the data
 * folder, so a second Run sees what the first saved.
 */
#include "app/setup_app.h"

#include "app/cli.h"
#include "app/machine_identity.h"
#include "app/update_check.h"
#include "config/config_file.h"
#include "dictation/recording_control.h"
#include "fakes/fake_mouse_hook.h"
#include "fakes/fake_shell.h"
#include "fakes/fake_shortcut_service.h"
#include "fakes/fake_tray.h"
#include "fakes/recording_log.h"
#include "hotkeys/binding.h"
#include "hotkeys/hotkey_presses.h"
#include "unit/app/fake_dictation.h"
#include "unit/app/fake_setup_parts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

namespace quillory {
namespace {

using namespace std::chrono_literals;

// Splits text on newlines; a trailing newline adds no empty last element, because getline fails at
// end of stream.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

class SetupApp : public ::testing::Test {
protected:
    void SetUp() override {
        // A counter keeps the folders of tests in this process apart, and the process id keeps
        // them apart from other test processes.
        static int counter = 0;
        m_home = std::filesystem::temp_directory_path() /
                 ("quillory-setup-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        std::filesystem::remove_all(m_home);
        std::filesystem::create_directories(m_home);
        ::setenv("XDG_DATA_HOME", m_home.c_str(), 1);
        m_data = m_home / "org.quillory.dictation";
        // A fixed machine-id file lets the test recompute the derived id, since machine_id_files
        // points at this file.
        std::ofstream(m_home / "machine-id") << "0123456789abcdef0123456789abcdef\n";
        // Empties the process-wide parked command-line action, so one left over by an earlier test
        // cannot run during this one.
        pending_cli_action().take([](CliAction) {});
    }
    void TearDown() override { std::filesystem::remove_all(m_home); }

    // One start of the program against the same data folder.
    struct Run {
        // Members are built in declaration order, so the journal, shell, state and log already
        // exist when models, dictation and presses take them. context is built last from the
        // finished members.
        explicit Run(const std::filesystem::path& home)
            : models(journal),
              dictation(shell, state, &log),
              presses(state, hotkey_press_handler(dictation.app)),
              context{.shell = shell,
                      .state = state,
                      .tray = tray,
                      .tray_icon = TrayIconImage{32, 32, std::vector<uint8_t>(32 * 32 * 4, 0x80)},
                      .models = models,
                      .dictation = dictation.app,
                      .hotkeys = HotkeyServices{shortcuts, mouse_hook, &presses},
                      .update_check = update_check,
                      .app_id = "org.quillory.dictation",
                      .machine_id_files = {home / "machine-id"},
                      .executable_path = "/nix/store/abc-quillory/bin/quillory",
                      .update_check_delay = 0ms,
                      .log = &log} {}

        // Runs the whole start-up once; an error result is the fatal case.
        Result<void> run() { return setup_app(context); }

        Journal journal;
        FakeShell shell;
        StateStore state;
        FakeTray tray;
        FakeSpeechModels models;
        FakeShortcutService shortcuts;
        FakeMouseHook mouse_hook;
        FakeUpdateCheck update_check;
        RecordingLog log;
        FakeDictation dictation;
        HotkeyPresses presses;
        SetupContext context;
    };

    // Reads the configuration back from disk and fails the test unless it came from the file, so a
    // missing or unreadable save is caught.
    Config saved_config() {
        RecordingLog log;
        auto loaded = load_config(m_data / "config.json", log);
        EXPECT_EQ(loaded.source, ConfigSource::File) << log.err_text();
        return loaded.config;
    }

    std::filesystem::path m_home, m_data;
};

TEST_F(SetupApp, FirstRunInOrder) {
    Run r(m_home);
    // The microphone is warmed before the listener, the mouse hook and the hotkeys start.
    std::optional<bool> warmed_before_hooks;
    // The hook fires when the microphone stream is built. At that moment no silence listener,
    // mouse hook init or shortcut registration may have happened yet.
    r.dictation.host.on_build([&] {
        warmed_before_hooks = r.shell.listener_count("silence-detected") == 0 && r.mouse_hook.init_calls == 0 &&
                              r.shortcuts.register_calls.empty();
    });
    ASSERT_TRUE(r.run());

    // With no user model, the bundled file under /opt is used and announced, and the output holds
    // exactly these four lines.
    EXPECT_EQ(lines_of(r.log.out_text()),
              (std::vector<std::string>{
                  "[Quillory] User model 'base.en' not in data dir, using bundled fallback: /opt/quillory/ggml-base.en.bin",
                  "[Quillory] Whisper model loaded successfully",
                  "[Quillory] registered hotkey: Ctrl+.",
                  "[Quillory] Ready! Hotkeys active.",
              }));
    EXPECT_EQ(r.journal.entries(), (std::vector<std::string>{
                                       "model_path base.en",
                                       "load_model /opt/quillory/ggml-base.en.bin",
                                   }));
    ASSERT_EQ(r.dictation.host.streams().size(), 1u);
    EXPECT_EQ(r.dictation.host.last_stream()->device, "Rig Microphone");
    EXPECT_EQ(warmed_before_hooks, true);
    EXPECT_EQ(r.shell.listener_count("silence-detected"), 1u);
    EXPECT_EQ(r.mouse_hook.init_calls, 1);
    EXPECT_EQ(r.shortcuts.register_calls, std::vector<KeyShortcut>{*parse_shortcut("Ctrl+.")});
    // The pill lands at the default point 860,964, so the 500x72 window goes to 860 − 150 = 710
    // and 964 − 8 = 956. A first run ends by showing and focusing onboarding, not settings.
    EXPECT_EQ(r.shell.window_ops(), (std::vector<std::string>{
                                        "set_size 500x72 main",
                                        "set_position 710,956 main",
                                        "show main",
                                        "set_hide_on_close settings",
                                        "set_hide_on_close onboarding",
                                        "set_transparent_background main",
                                        "show onboarding",
                                        "focus onboarding",
                                    }));
    EXPECT_TRUE(r.tray.shown());
    EXPECT_EQ(r.tray.icon().width, 32u);
    EXPECT_FALSE(r.shell.window("settings").visible);

    // The first run saved the configuration with an id derived from the machine id.
    const Config saved = saved_config();
    ASSERT_TRUE(saved.machine_id);
    // Version nibble 8 and a variant of 8, 9, a or b mark a custom UUID. The next check ties it to
    // the app id and the machine-id file.
    EXPECT_TRUE(std::regex_match(*saved.machine_id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-8[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << *saved.machine_id;
    EXPECT_EQ(saved.machine_id, derived_machine_guid("org.quillory.dictation", {m_home / "machine-id"}));

    // lock_for takes a reason name. The managed state must hold the config path, the saved id, a
    // transcriber and a recorder, and no failed bindings.
    auto state = r.state.lock_for("get_config");
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)->config_path, m_data / "config.json");
    EXPECT_EQ((*state)->config.machine_id, saved.machine_id);
    EXPECT_NE((*state)->transcriber, nullptr);
    EXPECT_NE((*state)->recorder, nullptr);
    EXPECT_TRUE((*state)->failed_bindings.empty());
}

TEST_F(SetupApp, SecondRunShowsSettingsAndKeepsTheId) {
    Run first(m_home);
    ASSERT_TRUE(first.run());
    const auto id = saved_config().machine_id;

    // A second start on the same folder finds the saved configuration, so it shows settings
    // instead of onboarding and leaves the id unchanged.
    Run second(m_home);
    ASSERT_TRUE(second.run());
    EXPECT_TRUE(second.shell.window("settings").visible);
    EXPECT_TRUE(second.shell.window("settings").focused);
    EXPECT_FALSE(second.shell.window("onboarding").visible);
    EXPECT_EQ(saved_config().machine_id, id);
}

TEST_F(SetupApp, PresentIdIsLeftAloneEvenWhenEmpty) {
    Config config = default_config();
    config.machine_id = "";
    ASSERT_TRUE(save_config(config, m_data / "config.json"));
    const auto before = std::filesystem::last_write_time(m_data / "config.json");
    // Waits so that any rewrite would move the modification time past the recorded value.
    std::this_thread::sleep_for(20ms);

    Run r(m_home);
    ASSERT_TRUE(r.run());
    // An empty id still counts as present: it is neither replaced nor saved again, and the
    // existing file makes this a later run.
    EXPECT_EQ(saved_config().machine_id, std::optional<std::string>(""));
    EXPECT_EQ(std::filesystem::last_write_time(m_data / "config.json"), before);
    EXPECT_TRUE(r.shell.window("settings").visible);
}

TEST_F(SetupApp, NoMachineIdGivesARandomVersion4Uuid) {
    // Without a machine-id file the id is random, marked by version nibble 4.
    std::filesystem::remove(m_home / "machine-id");
    Run r(m_home);
    ASSERT_TRUE(r.run());
    const auto id = saved_config().machine_id;
    ASSERT_TRUE(id);
    EXPECT_TRUE(std::regex_match(*id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << *id;
}

TEST_F(SetupApp, UnreadableConfigIsAFirstRun) {
    std::filesystem::create_directories(m_data);
    // A file that is not JSON is reported as unreadable and treated as a first run, so onboarding
    // shows and a fresh id is saved.
    std::ofstream(m_data / "config.json") << "{ not json";
    Run r(m_home);
    ASSERT_TRUE(r.run());
    EXPECT_TRUE(r.shell.window("onboarding").visible);
    EXPECT_NE(r.log.err_text().find("unreadable"), std::string::npos) << r.log.err_text();
    EXPECT_TRUE(saved_config().machine_id);
}

TEST_F(SetupApp, UserModelAndLoadFailure) {
    std::filesystem::create_directories(m_home / "models");
    std::ofstream(m_home / "models" / "ggml-base.en.bin") << "x";
    Run r(m_home);
    // The fake finds the user model in this folder and then fails to load it. Start-up still
    // succeeds, leaves the transcriber empty and keeps the reason in model_problem.
    r.models.user_folder = m_home / "models";
    r.models.load_error = "failed to load model";
    ASSERT_TRUE(r.run());
    const auto out = lines_of(r.log.out_text());
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0], "[Quillory] Using user model (base.en) at: " + (m_home / "models" / "ggml-base.en.bin").string());
    const auto err = lines_of(r.log.err_text());
    ASSERT_GE(err.size(), 2u);
    EXPECT_EQ(err[0], "[Quillory] Warning: failed to load model");
    EXPECT_EQ(err[1], "[Quillory] Transcription will not work until model is available.");
    EXPECT_EQ(r.state.lock()->transcriber, nullptr);
    // The file was there: the pages and the pill are told why it is not in use.
    EXPECT_EQ(r.state.lock()->model_problem, "failed to load model");
}

TEST_F(SetupApp, AModelThatEndedTheLastStartWhileLoadingIsNotLoadedAgainAndStartUpSaysWhy) {
    const auto model = m_home / "models" / "ggml-base.en.bin";
    std::filesystem::create_directories(model.parent_path());
    std::ofstream(model) << "x";
    Run r(m_home);
    r.models.user_folder = m_home / "models";
    // ended_runs marks this file as one that ended an earlier start while loading. The journal
    // then has no load_model entry, yet start-up still reaches Ready.
    r.models.ended_runs = {model};
    ASSERT_TRUE(r.run());
    for (const auto& entry : r.journal.entries())
        EXPECT_FALSE(entry.starts_with("load_model")) << "the file never reaches the engine";
    const auto err = lines_of(r.log.err_text());
    ASSERT_GE(err.size(), 2u);
    EXPECT_EQ(err[0], "[Quillory] Warning: not loading the speech model at " + model.string() +
                          ": the model file stopped Quillory while it was loading at the last start. Choose another "
                          "model in Settings → Transcription → Models.");
    EXPECT_EQ(err[1], "[Quillory] Transcription will not work until model is available.");
    EXPECT_NE(r.log.out_text().find("[Quillory] Ready! Hotkeys active."), std::string::npos);
    auto state = r.state.lock();
    EXPECT_EQ(state->transcriber, nullptr);
    EXPECT_EQ(state->model_problem, "the model file stopped Quillory while it was loading at the last start");
}

TEST_F(SetupApp, NoModelAnywhereSendsTheUserToTheDataFoldersModels) {
    Run r(m_home);
    r.models.user_folder = m_data / "models";
    // The loader's error names the bundled path, but start-up reports the data folder's models
    // path instead.
    r.models.load_error = "Whisper model not found at: /opt/quillory/ggml-base.en.bin. Please download "
                          "ggml-base.en.bin and place it there.";
    ASSERT_TRUE(r.run());
    // The shipped model was still looked for.
    EXPECT_EQ(r.journal.entries(), (std::vector<std::string>{"model_path base.en",
                                                             "load_model /opt/quillory/ggml-base.en.bin"}));
    const auto err = lines_of(r.log.err_text());
    ASSERT_GE(err.size(), 2u);
    EXPECT_EQ(err[0], "[Quillory] Warning: Whisper model not found at: " + (m_data / "models" / "ggml-base.en.bin").string() +
                          ". Please download ggml-base.en.bin and place it there.");
    EXPECT_EQ(err[1], "[Quillory] Transcription will not work until model is available.");
}

TEST_F(SetupApp, FailedBindingsAreKeptInOrderAndAnnouncedOnce) {
    Config config = default_config();
    // Three bindings fail in three ways: Ctrl+F1 is reported as unparseable, and Ctrl+. and Alt+X
    // are taken by others. failed_bindings and the single event keep the configuration's order.
    config.hotkeys = {{"a", "Ctrl+F1", HotkeyMode::Normal}, {"b", "Ctrl+.", HotkeyMode::Code},
                      {"c", "Alt+X", HotkeyMode::Raw}};
    ASSERT_TRUE(save_config(config, m_data / "config.json"));
    Run r(m_home);
    r.shortcuts.taken_by_others = {*parse_shortcut("Ctrl+."), *parse_shortcut("Alt+X")};
    // A failing mouse hook is logged but does not stop start-up.
    r.mouse_hook.fail_init = "no X display";
    ASSERT_TRUE(r.run());

    const std::vector<std::string> failed{"Ctrl+F1", "Ctrl+.", "Alt+X"};
    EXPECT_EQ(r.state.lock()->failed_bindings, failed);
    const auto announced = r.shell.emits_of("hotkey-registration-failed");
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].payload, Json(failed));
    const std::string taken(kShortcutTakenPrefix);
    // The error log opens with the overlay line, then the hook failure, then one line per binding
    // in configuration order.
    EXPECT_EQ(lines_of(r.log.err_text()),
              (std::vector<std::string>{
                  "[overlay] placed main window at physical (860, 964) size 200x56 (scale 1.00); "
                  "in_bounds_initially=true; visible_after_show=Some(true)",
                  "[Quillory] mouse_hook::init failed: no X display",
                  "[Quillory] unparseable hotkey binding: Ctrl+F1",
                  "[Quillory] failed to register hotkey 'Ctrl+.': " + taken + to_string(*parse_shortcut("Ctrl+.")),
                  "[Quillory] failed to register hotkey 'Alt+X': " + taken + to_string(*parse_shortcut("Alt+X")),
              }));
    EXPECT_EQ(lines_of(r.log.out_text()).back(), "[Quillory] Ready! Hotkeys active.");
}

TEST_F(SetupApp, MouseButtonPressesReachRecordingControl) {
    Config config = default_config();
    config.hotkeys = {{"m", "Mouse4", HotkeyMode::Normal}};
    ASSERT_TRUE(save_config(config, m_data / "config.json"));
    Run r(m_home);
    ASSERT_TRUE(r.run());
    // In Normal mode each press of button 4 toggles: the first press starts recording, the second
    // stops it.
    ASSERT_TRUE(r.mouse_hook.click(4));
    EXPECT_TRUE(r.dictation.recording());
    ASSERT_TRUE(r.mouse_hook.click(4));
    EXPECT_FALSE(r.dictation.recording());
}

TEST_F(SetupApp, ParkedActionRunsAfterReady) {
    struct Case {
        CliAction action;
        bool starts;
    };
    const Case cases[] = {
        {CliAction::Start, true},
        {CliAction::Toggle, true},
        {CliAction::Stop, false},
        {CliAction::None, false},
    };
    for (const auto& c : cases) {
        // Removing the data folder makes each case a first run with fresh state.
        std::filesystem::remove_all(m_data);
        pending_cli_action().store(c.action);
        Run r(m_home);
        // What start-up had printed when the recording started.
        std::optional<std::string> out_at_start;
        // Snapshots the output when recording starts. For Start and Toggle it must end with the
        // Ready line, which shows the parked action ran after setup finished.
        r.shell.listen("recording-started", [&](const Json&) { out_at_start = r.log.out_text(); });
        ASSERT_TRUE(r.run());
        EXPECT_EQ(r.dictation.recording(), c.starts);
        EXPECT_EQ(out_at_start.has_value(), c.starts);
        if (out_at_start) {
            EXPECT_TRUE(out_at_start->ends_with("[Quillory] Ready! Hotkeys active.\n")) << *out_at_start;
        }
        // Taken once: the slot is empty afterwards.
        CliAction left = CliAction::Start;
        // Taking the slot again yields None, so setup consumed the action exactly once.
        pending_cli_action().take([&](CliAction a) { left = a; });
        EXPECT_EQ(left, CliAction::None);
    }
}

TEST_F(SetupApp, TrayFailureIsFatal) {
    Run r(m_home);
    // A tray failure aborts start-up, with the tray's message as the error.
    r.tray.fail_with = "no status notifier";
    auto result = r.run();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "no status notifier");
    // The microphone step before it ran; nothing after it did.
    EXPECT_EQ(r.dictation.host.streams().size(), 1u);
    EXPECT_EQ(r.shell.listener_count("silence-detected"), 0u);
    EXPECT_EQ(r.mouse_hook.init_calls, 0);
    EXPECT_TRUE(r.shortcuts.register_calls.empty());
}

TEST_F(SetupApp, NoDataFolderIsFatal) {
    ::unsetenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    const std::string saved_home = home ? home : "";
    ::setenv("HOME", "relative", 1);
    Run r(m_home);
    auto result = r.run();
    ::setenv("HOME", saved_home.c_str(), 1);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "could not resolve config path: no OS data dir available");
    // Start-up fails before any state is put under management.
    EXPECT_FALSE(r.state.is_managed());
}

TEST_F(SetupApp, UpdateCheckRunsAfterTheDelayUnlessNix) {
    Run r(m_home);
    // A path outside /nix/store/ enables the check. The test polls for up to five seconds in case
    // the check happens after run returns.
    r.context.executable_path = "/usr/bin/quillory";
    ASSERT_TRUE(r.run());
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (r.update_check.checks == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(r.update_check.checks, 1);
}

TEST(UpdateCheck, NixStoreInstallsAreLeftToThePackageManager) {
    FakeUpdateCheck check;
    // Only paths beginning with '/nix/store/', trailing slash included, count as Nix installs and
    // are skipped; any other path is checked, at once when the delay is zero.
    schedule_update_check(check, "/nix/store/abc-quillory/bin/quillory", 0ms);
    EXPECT_EQ(check.checks, 0);
    schedule_update_check(check, "/usr/bin/quillory", 0ms);
    EXPECT_EQ(check.checks, 1);

    EXPECT_TRUE(is_nix_install("/nix/store/"));
    EXPECT_FALSE(is_nix_install("/nix/store"));
    EXPECT_FALSE(is_nix_install("/opt/nix/store/x"));
    EXPECT_FALSE(is_nix_install(""));
}

TEST(Bluetooth, DeviceNameTable) {
    struct Case {
        std::optional<std::string> name;
        bool bluetooth;
    };
    // As the cases show, 'Buds' in any letter case, hands-free spellings, 'Bluetooth', 'AirPods'
    // and HFP or HSP in a headset name count. 'My earbuds', 'Rig_Microphone' and 'hfp-headset' do
    // not.
    const Case cases[] = {
        {std::nullopt, false},
        {"Buds Pro", true},
        {"BUDS", true},
        {"Galaxy Buds2", true},
        {"My earbuds", false},
        {"WH-1000XM4 Hands-Free", true},
        {"Handsfree AG Audio", true},
        {"Bluetooth Headset", true},
        {"AirPods Pro", true},
        {"Headset (HFP)", true},
        {"Headset HSP", true},
        {"Headset (hsp", true},
        {"Built-in Audio Analog Stereo", false},
        {"Rig_Microphone", false},
        {"hfp-headset", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_bluetooth_device_name(c.name), c.bluetooth) << c.name.value_or("none");
}

TEST(Bluetooth, DebugDeviceName) {
    // Formats like an optional's debug print: None, or Some with the name in quotes and its quotes
    // and backslashes escaped.
    EXPECT_EQ(debug_device_name(std::nullopt), "None");
    EXPECT_EQ(debug_device_name("Mic"), "Some(\"Mic\")");
    EXPECT_EQ(debug_device_name("a\"b\\c"), "Some(\"a\\\"b\\\\c\")");
}

}  // namespace
}  // namespace quillory
