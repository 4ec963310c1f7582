// The command table as the pages rely on it: names, argument keys and kinds in decoding order,
// where the state is looked up, and which thread runs the command. A change here is a change of
// the page contract.
#include "commands/command_table.h"
#include "commands/config_commands.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace quillory;

namespace {

std::string describe(const CommandRow& row) {
    std::ostringstream out;
    out << row.name << "(";
    for (std::size_t i = 0; i < row.args.size(); ++i) {
        out << (i ? ", " : "") << row.args[i].key << ": " << to_string(row.args[i].kind);
    }
    static const char* state_names[] = {"after", "before", "own", "no"};
    out << ") state=" << state_names[static_cast<int>(row.state)]
        << " runs=" << (row.runs == RunsOn::MainThread ? "main" : "task");
    return out.str();
}

}  // namespace

TEST(CommandTable, SettingsRowsMatchThePageContract) {
    CommandTable table;
    add_config_commands(table);
    const std::vector<std::string> golden = {
        "get_config() state=after runs=main",
        "set_auto_stop(mode: AutoStopMode) state=after runs=main",
        "set_input_device(name: optional string) state=after runs=main",
        "set_output_target(target: OutputTarget) state=after runs=main",
        "set_transcription_language(code: optional string) state=after runs=main",
        "set_translate_to_english(enabled: boolean) state=after runs=main",
        "set_warm_on_startup(enabled: boolean) state=after runs=main",
        "update_dictionary(dictionary: string list) state=after runs=main",
        "update_macros(macros: MacroConfig list) state=after runs=main",
        "update_post_processing(postProcessing: PostProcessingConfig) state=after runs=main",
    };
    std::vector<std::string> actual;
    for (const auto& [name, row] : table.rows()) actual.push_back(describe(row));
    EXPECT_EQ(actual, golden);
}
