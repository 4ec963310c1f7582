/*
 * Implements the command table's add and find, and the Dispatcher that serves page commands
 * through them. invoke looks up the row and either runs it at once or spawns it on the task
 * runtime. run_row checks that the state is available at the point the row names and decodes every
 * argument in order. It then builds a CommandCall and resolves or rejects the reply with the
 * handler's result.
 */
#include "commands/dispatcher.h"

#include <exception>
#include <stdexcept>

namespace quillory {

std::string command_not_found_text(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view detail) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(detail);
}

void CommandTable::add(CommandRow row) {
    std::string name = row.name;
    // The name is copied first because the row is moved into the map in the same expression.
    if (!m_rows.emplace(name, std::move(row)).second) throw std::logic_error("command registered twice: " + name);
}

const CommandRow* CommandTable::find(std::string_view name) const {
    auto it = m_rows.find(name);
    return it == m_rows.end() ? nullptr : &it->second;
}

Dispatcher::Dispatcher(CommandContext context, CommandTable table)
    : m_context(std::move(context)), m_table(std::move(table)) {}

bool Dispatcher::invoke(const std::string& window, const std::string& command, const Json& args,
                        std::shared_ptr<CommandReply> reply) {
    const CommandRow* row = m_table.find(command);
    if (!row) {
        reply->reject(command_not_found_text(command));
        return false;
    }
    // Without a runtime, a task row runs on the calling thread instead, so it is still answered.
    if (row->runs == RunsOn::Task && m_context.runtime) {
        // The task keeps this and a pointer into m_table, so the Dispatcher must outlive every
        // spawned task. window, args and the reply handle are copied.
        m_context.runtime->spawn([this, row, window, args, reply] { run_row(*row, window, args, *reply); });
        return true;
    }
    run_row(*row, window, args, *reply);
    return true;
}

void Dispatcher::run_row(const CommandRow& row, const std::string& window, const Json& args, CommandReply& reply) {
    try {
        auto state_available = [&]() -> bool {
            if (m_context.store && m_context.store->is_managed()) return true;
            reply.reject(state_not_managed_text(row.name));
            return false;
        };
        // With StateAt::Before, an unmanaged state is reported ahead of any argument error. With
        // After, argument errors come first.
        if (row.state == StateAt::Before && !state_available()) return;
        std::vector<ArgValue> values;
        values.reserve(row.args.size());
        for (const auto& spec : row.args) {
            auto value = decode_arg(args, row.name, spec.key, spec.kind);
            if (!value) {
                reply.reject(invalid_args_text(spec.key, row.name, value.error()));
                // The first bad argument ends the call, and the later keys are not decoded.
                return;
            }
            values.push_back(std::move(*value));
        }
        if (row.state == StateAt::After && !state_available()) return;

        CommandCall call(m_context, window, row.name, std::move(values));
        Result<Json> result = row.handler(call);
        // A handler that left the call unanswered gets no reply at all, even if it returned an
        // error.
        if (call.unanswered()) return;
        if (result) {
            reply.resolve(*result);
        } else {
            reply.reject(result.error());
        }
    } catch (const std::exception& error) {
        // An exception, such as std::bad_variant_access from a mismatched arg<T>, becomes the
        // reply "<name> failed: <what>".
        reply.reject(row.name + " failed: " + error.what());
    } catch (...) {
        reply.reject(row.name + " failed");
    }
}

}  // namespace quillory
