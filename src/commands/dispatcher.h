#pragma once
// Dispatcher (`invoke_handler`): routes a page command by exact name to its row, decodes the
// arguments, looks up the state, runs the handler and answers exactly once.
//
// invoke() runs on the main thread (the shell calls it for every page command). Main-thread rows
// answer before invoke() returns; task rows are moved whole onto the task runtime and answer
// from there. An exception from a handler becomes an error answer; nothing is left unanswered
// unless the handler asked for it (a restart).

#include "commands/command_table.h"
#include "platform/shell.h"

#include <memory>
#include <string>

namespace quillory {

class Dispatcher {
public:
    Dispatcher(CommandContext context, CommandTable table);

    // False when no row has this name; the call is then answered "Command <name> not found".
    bool invoke(const std::string& window, const std::string& command, const Json& args,
                std::shared_ptr<CommandReply> reply);

    const CommandTable& table() const { return m_table; }
    const CommandContext& context() const { return m_context; }

private:
    void run_row(const CommandRow& row, const std::string& window, const Json& args, CommandReply& reply);

    CommandContext m_context;
    CommandTable m_table;
};

// "Command <name> not found"
std::string command_not_found_text(std::string_view name);
// "invalid args `<key>` for command `<name>`: <detail>"
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view detail);

}  // namespace quillory
