#pragma once
// The real pages over the program's real commands: GtkShell with the embedded pages, its command
// handler the Dispatcher over every command row, and the state as start-up hands it over, before
// any page asks for it. Main thread only.

#include "assets/asset_table.h"
#include "assets/page_serving.h"
#include "assets/web_assets.h"
#include "audio/recorder.h"
#include "base/task_runtime.h"
#include "commands/all_commands.h"
#include "commands/command_services.h"
#include "commands/dispatcher.h"
#include "config/config.h"
#include "platform/app_description.h"
#include "platform/linux/gtk_shell.h"
#include "state/state_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace quillory::e2e {

struct PagesWithCommands {
    // Opens the shell on `data_folder`, with the default configuration kept in its config.json.
    // A fatal test failure when the shell cannot be made.
    void start(const std::filesystem::path& data_folder) {
        ShellOptions options;
        options.description = build_app_description();
        options.pages = asset_page_source(AssetTable(embedded_web_assets()));
        options.local_files = data_folder_file_gate(data_folder);
        options.data_folder = data_folder;
        auto created = GtkShell::create(std::move(options));
        ASSERT_TRUE(created) << created.error();
        shell = std::move(*created);

        AppState state;
        state.config = default_config();
        state.config_path = data_folder / "config.json";
        state.recorder = std::make_shared<Recorder>();
        ASSERT_TRUE(store.manage(std::move(state)));

        CommandTable table;
        add_all_commands(table);
        CommandContext context;
        context.shell = shell.get();
        context.store = &store;
        context.runtime = &runtime;
        context.capture.events = shell.get();
        context.services = std::make_shared<CommandServices>();
        dispatcher = std::make_unique<Dispatcher>(std::move(context), std::move(table));
        shell->set_command_handler([this](const std::string& window, const std::string& command, const Json& args,
                                          std::shared_ptr<CommandReply> reply) {
            dispatcher->invoke(window, command, args, std::move(reply));
        });
    }

    // The windows go before the dispatcher their handler calls into.
    void stop() {
        shell.reset();
        dispatcher.reset();
    }
    ~PagesWithCommands() { stop(); }

    std::unique_ptr<GtkShell> shell;
    StateStore store;
    TaskRuntime runtime{{.workers = 2, .blocking_threads = 2}};
    std::unique_ptr<Dispatcher> dispatcher;
};

}  // namespace quillory::e2e
