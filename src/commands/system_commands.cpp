/*
 * Registers system commands that need no state: the audio input list, launch at log-in and
 * quitting. Each handler reads an optional host or service from the call context and, when it is
 * missing, answers an empty list, an error or null.
 */
#include "commands/system_commands.h"

#include "commands/command_services.h"

namespace quillory {
namespace {

// The names are the ones set_input_device stores and the capture code looks devices up by.
Result<Json> list_input_devices(CommandCall& call) {
    Json answer = Json::array();
    AudioHost* host = call.context().capture.host;
    if (!host) return answer;

    // A missing default device, or a default without a readable name, leaves default_name empty,
    // so no entry is marked default.
    std::optional<std::string> default_name;
    if (auto device = host->default_input_device()) {
        if (auto name = device->name()) default_name = std::move(*name);
    }
    auto devices = host->input_devices();
    if (!devices) return answer;  // the page shows an empty list rather than an error
    for (const auto& device : *devices) {
        // Null devices and devices whose name cannot be read are left out of the list.
        if (!device) continue;
        auto name = device->name();
        if (!name) continue;
        // Matching is by name, so every device whose name equals the default's name is marked
        // default.
        const bool is_default = default_name && *default_name == *name;
        answer.push_back(Json{{"name", std::move(*name)}, {"is_default", is_default}});
    }
    return answer;
}

Autostart* autostart_service(const CommandCall& call) {
    const auto& services = call.context().services;
    return services ? services->autostart : nullptr;
}

Result<Json> get_autostart(CommandCall& call) {
    Autostart* autostart = autostart_service(call);
    if (!autostart) return Error{"launch at log-in is not available"};
    auto enabled = TRY(autostart->is_enabled());
    return Json(enabled);
}

Result<Json> set_autostart(CommandCall& call) {
    const bool enabled = call.arg<bool>(0);
    Autostart* autostart = autostart_service(call);
    if (!autostart) return Error{"launch at log-in is not available"};
    // The error from either call becomes the command's answer.
    TRY(enabled ? autostart->enable() : autostart->disable());
    return Json(nullptr);
}

Result<Json> quit_app(CommandCall& call) {
    // Nothing to shut down first: every setting is saved when it changes.
    if (Shell* shell = call.context().shell) shell->quit(0);
    return Json(nullptr);
}

}  // namespace

void add_system_commands(CommandTable& table) {
    table.add({"list_input_devices", {}, StateAt::None, RunsOn::MainThread, list_input_devices});
    table.add({"get_autostart", {}, StateAt::None, RunsOn::MainThread, get_autostart});
    table.add({"set_autostart", {{"enabled", ArgKind::Boolean}}, StateAt::None, RunsOn::MainThread, set_autostart});
    table.add({"quit_app", {}, StateAt::None, RunsOn::MainThread, quit_app});
}

}  // namespace quillory
