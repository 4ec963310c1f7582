#pragma once
// The command table: one row per page command. The table is data: the dispatcher decodes each
// row's arguments in order, looks up the state where the row says, and runs the handler on the
// main thread or as a task. Modules add their rows through `add_*_commands(CommandTable&)`.

#include "base/json.h"
#include "base/result.h"
#include "commands/command_args.h"
#include "commands/command_context.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quillory {

// Where the row looks up AppState relative to its arguments.
enum class StateAt {
    After,   // after every argument is decoded
    Before,  // before the first argument
    Own,     // the handler looks it up itself (same failure text)
    None,    // the command does not use it
};

enum class RunsOn { MainThread, Task };

struct ArgSpec {
    std::string key;
    ArgKind kind;
};

class CommandCall;
using CommandFn = std::function<Result<Json>(CommandCall& call)>;

struct CommandRow {
    std::string name;
    std::vector<ArgSpec> args;
    StateAt state = StateAt::None;
    RunsOn runs = RunsOn::MainThread;
    CommandFn handler;
};

// One decoded call as the handler sees it.
class CommandCall {
public:
    CommandCall(const CommandContext& context, std::string window, std::string command, std::vector<ArgValue> args)
        : m_context(context), m_window(std::move(window)), m_command(std::move(command)), m_args(std::move(args)) {}

    const CommandContext& context() const { return m_context; }
    const std::string& window() const { return m_window; }
    const std::string& command() const { return m_command; }

    // The decoded argument at `index` of the row (the row fixes its type).
    template <typename T>
    const T& arg(std::size_t index) const { return std::get<T>(m_args.at(index)); }

    // The state lock for this command; before the hand-over: the state-not-managed text.
    Result<StateGuard> lock_state() const { return m_context.store->lock_for(m_command); }

    // Commands whose work ends the process (a restart) leave their call unanswered.
    void leave_unanswered() { m_unanswered = true; }
    bool unanswered() const { return m_unanswered; }

private:
    const CommandContext& m_context;
    std::string m_window;
    std::string m_command;
    std::vector<ArgValue> m_args;
    bool m_unanswered = false;
};

class CommandTable {
public:
    // A second row with the same name is a programming error (throws std::logic_error).
    void add(CommandRow row);
    const CommandRow* find(std::string_view name) const;
    const std::map<std::string, CommandRow, std::less<>>& rows() const { return m_rows; }

private:
    std::map<std::string, CommandRow, std::less<>> m_rows;
};

}  // namespace quillory
