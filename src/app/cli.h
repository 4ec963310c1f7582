#pragma once
// The command line: help words, the three recording subcommands and the process-wide slot that
// parks a subcommand until the start-up sequence has finished.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quillory {

// One byte, as the slot stores it.
enum class CliAction : std::uint8_t { Toggle = 0, Start = 1, Stop = 2, None = 255 };

// The usage text, byte for byte (17 lines, each ending with a line feed).
extern const std::string_view kUsageText;

// True when an argument after the program path is exactly "--help", "help" or "-h".
bool wants_help(const std::vector<std::string>& args);

// The first argument after the program path that is a subcommand; CliAction::None when there is
// none. Whole, case-sensitive comparison; every other argument is ignored. Pure.
CliAction parse_cli_action(const std::vector<std::string>& args);

// PENDING_CLI_ACTION: a process-wide slot behind its own mutex. main() stores at most once before
// the shell exists; the start-up sequence takes it once. Any thread. Lock order: this slot before
// the state lock, never the other way round. A holder that throws leaves the value as it was.
class PendingCliAction {
public:
    void store(CliAction action) {
        std::lock_guard lock(m_mutex);
        m_action = action;
    }
    // Runs `use(action)` while the slot's lock is held, after setting the slot back to None, so
    // the lock is released only once `use` has returned (it may take the state lock).
    template <typename F>
    void take(F&& use) {
        std::lock_guard lock(m_mutex);
        CliAction action = m_action;
        m_action = CliAction::None;
        use(action);
    }

private:
    std::mutex m_mutex;
    CliAction m_action = CliAction::None;
};

// PENDING_CLI_ACTION itself.
PendingCliAction& pending_cli_action();

}  // namespace quillory
