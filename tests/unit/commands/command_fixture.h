#pragma once
// A dispatcher over the real command table with a FakeShell, a FakeAudioHost and a config.json in
// a temporary folder; `call()` plays the page's invoke and returns its one answer.

#include "audio/recorder.h"
#include "commands/command_services.h"
#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "fakes/fake_audio_host.h"
#include "config/config_file.h"
#include "fakes/fake_shell.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace quillory {

class CommandFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = std::filesystem::temp_directory_path() /
                   ("quillory-commands-" + std::to_string(::getpid()) + "-" + std::to_string(++s_counter));
        std::filesystem::create_directories(m_folder);
        host.add_device("Desk Microphone", InputFormat{1, 16000, SampleFormat::F32});
        host.set_default(0);
    }
    void TearDown() override {
        // A model a test loaded may still be making its first decoding state, after which it takes
        // back its note of the load in this folder: a removal that meets that note vanishing
        // under it tries again.
        std::error_code error;
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::filesystem::remove_all(m_folder, error);
            if (!error) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "could not remove " << m_folder << ": " << error.message();
    }

    std::filesystem::path config_path() const { return m_folder / "config.json"; }
    // A private folder of the test for any other files (removed with the rest).
    const std::filesystem::path& folder() const { return m_folder; }

    // The configuration in memory and in config.json.
    Config live() {
        auto guard = store.lock();
        return guard->config;
    }
    Config saved() const { return load_config(config_path()).config; }

    // Makes every later save fail: the folder of config.json becomes a file's name.
    void break_saving() {
        auto guard = store.lock();
        const auto blocker = config_path().parent_path() / "not-a-folder";
        std::ofstream(blocker) << "x";
        guard->config_path = blocker / "config.json";
    }

    // Builds the dispatcher with `add_rows` (the real table by default).
    void build(std::function<void(CommandTable&)> add_rows) {
        CommandTable table;
        add_rows(table);
        CommandContext context;
        context.shell = &shell;
        context.store = &store;
        context.runtime = &runtime;
        context.capture.host = &host;
        context.capture.events = &shell;
        context.services = services;
        dispatcher = std::make_unique<Dispatcher>(std::move(context), std::move(table));
    }

    void manage_state(Config config = default_config()) {
        AppState state;
        state.config = std::move(config);
        state.config_path = config_path();
        state.recorder = std::make_shared<Recorder>();
        ASSERT_TRUE(store.manage(std::move(state)));
    }

    std::shared_ptr<RecordingReply> call(const std::string& command, const Json& args = Json::object(),
                                         const std::string& window = "settings") {
        auto reply = std::make_shared<RecordingReply>();
        dispatcher->invoke(window, command, args, reply);
        EXPECT_TRUE(reply->wait()) << command << " was not answered";
        return reply;
    }

    FakeShell shell;
    FakeAudioHost host;
    StateStore store;
    // Filled by each test before build(); shared with the dispatcher's context.
    std::shared_ptr<CommandServices> services = std::make_shared<CommandServices>();
    TaskRuntime runtime{{.workers = 2, .blocking_threads = 2}};
    std::unique_ptr<Dispatcher> dispatcher;

private:
    std::filesystem::path m_folder;
    static inline int s_counter = 0;
};

}  // namespace quillory
