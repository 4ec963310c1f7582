/*
 * Implements the hotkey commands: add, remove and rebind a named binding, change its mode, list
 * the bindings that failed to register, and suspend or resume registration. Commands that touch
 * the system registration read the state under a short lock and register or unregister outside it.
 * They then write config.hotkeys through run_settings_update. Each change to config.hotkeys passes
 * through refresh_presses, whether or not the update succeeded. Registration needs both the
 * shortcut service and the mouse hook. Without them, add, rebind, suspend and resume answer an
 * error, and removal skips the release.
 */
#include "commands/hotkey_commands.h"

#include "commands/command_services.h"
#include "commands/settings_update.h"
#include "hotkeys/binding.h"
#include "hotkeys/binding_check.h"
#include "hotkeys/hotkey_presses.h"
#include "hotkeys/registration.h"

#include <algorithm>

namespace quillory {
namespace {

std::string name_taken_text(std::string_view name) {
    return "hotkey name '" + std::string(name) + "' already exists";
}

std::string in_use_text(std::string_view binding) {
    return "binding '" + std::string(binding) + "' already in use";
}

std::string not_found_text(std::string_view name) {
    return "hotkey '" + std::string(name) + "' not found";
}

constexpr std::string_view kLastHotkeyText = "cannot remove the last hotkey";

// Returns the first entry with exactly this name, or end().
std::vector<HotkeyConfig>::iterator find_named(std::vector<HotkeyConfig>& hotkeys, std::string_view name) {
    return std::find_if(hotkeys.begin(), hotkeys.end(), [&](const HotkeyConfig& h) { return h.name == name; });
}

// The registration services of the context; none when the start-up wiring gave none.
std::optional<HotkeyServices> hotkey_services(const CommandCall& call) {
    const auto& services = call.context().services;
    // Both the shortcut service and the mouse hook are required; if either is missing, the result
    // is empty.
    if (!services || !services->shortcuts || !services->mouse_hook) return std::nullopt;
    return HotkeyServices{*services->shortcuts, *services->mouse_hook};
}

// Answers a fixed text when the services are missing, and otherwise whatever register_hotkey
// answers.
Result<void> register_binding(const CommandCall& call, const ParsedBinding& binding) {
    auto services = hotkey_services(call);
    if (!services) return Error{"hotkey registration is not available"};
    return register_hotkey(*services, binding);
}

void unregister_binding(const CommandCall& call, std::string_view binding_text) {
    // Let go already while a hotkey dialog is open; unregistering again would only fail.
    const auto& services = call.context().services;
    if (services && services->hotkey_suspension.forget(std::string(binding_text))) return;
    auto parsed = parse_binding(binding_text);
    if (!parsed) return;  // never registered, so nothing to release
    // Without registration services the release is skipped, and the removal still counts as done.
    if (auto services = hotkey_services(call)) unregister_hotkey(*services, *parsed);
}

// Passes `answer` on once the press table matches config.hotkeys again (a failed save has changed
// them too), so the next press finds it already rebuilt.
Result<Json> refresh_presses(const CommandCall& call, Result<Json> answer) {
    const auto& services = call.context().services;
    // With no services or no press table, the answer passes through unchanged.
    if (services && services->hotkey_presses) services->hotkey_presses->refresh();
    return answer;
}

Result<Json> add_hotkey(CommandCall& call) {
    const std::string& name = call.arg<std::string>(0);
    const std::string& binding = call.arg<std::string>(1);
    // An omitted or null mode is stored as Normal.
    const HotkeyMode mode = call.arg<std::optional<HotkeyMode>>(2).value_or(HotkeyMode::Normal);

    // A malformed binding is refused before the state lock or any registration is touched.
    auto parsed = check_binding(binding);
    if (!parsed) return Error{parsed.error()};
    {
        // The lock ends with this block, so register_binding below runs outside it.
        auto guard = TRY(call.lock_state());
        const auto& hotkeys = guard->config.hotkeys;
        // Every name is compared before any binding, so a clash of both reports the name.
        for (const auto& h : hotkeys) {
            if (h.name == name) return Error{name_taken_text(name)};
        }
        for (const auto& h : hotkeys) {
            if (h.binding == binding) return Error{in_use_text(binding)};
        }
    }
    // Registration comes before storing, so a binding the system refuses never reaches
    // config.hotkeys. The error is wrapped by assign_failed_text.
    if (auto registered = register_binding(call, *parsed); !registered) {
        return Error{assign_failed_text(binding, registered.error())};
    }
    return refresh_presses(call, run_settings_update(call, {.apply = [&](AppState& state) -> Result<void> {
                                          state.config.hotkeys.push_back({name, binding, mode});
                                          return {};
                                      }}));
}

Result<Json> remove_hotkey(CommandCall& call) {
    const std::string& name = call.arg<std::string>(0);
    std::string removed_binding;
    // The checks run inside apply, so they see the same hotkey list that the erase changes.
    // removed_binding is set only when an entry is erased.
    auto answer = refresh_presses(call, run_settings_update(call, {.apply = [&](AppState& state) -> Result<void> {
                                                 auto& hotkeys = state.config.hotkeys;
                                                 // Checked first: with one entry every name gets this.
                                                 if (hotkeys.size() < 2) return Error{std::string(kLastHotkeyText)};
                                                 auto found = find_named(hotkeys, name);
                                                 if (found == hotkeys.end()) return Error{not_found_text(name)};
                                                 // Copied before the erase, which invalidates found.
                                                 removed_binding = found->binding;
                                                 hotkeys.erase(found);
                                                 return {};
                                             }}));
    // A failed save answers before the unregistration: the binding stays registered.
    if (!answer) return answer;
    // Releases the erased entry's binding, either from the suspension's list or from the system
    // registration.
    unregister_binding(call, removed_binding);
    return answer;
}

Result<Json> rebind_hotkey(CommandCall& call) {
    const std::string& name = call.arg<std::string>(0);
    const std::string& new_binding = call.arg<std::string>(1);

    auto parsed = check_binding(new_binding);
    if (!parsed) return Error{parsed.error()};
    std::string old_binding;
    {
        auto guard = TRY(call.lock_state());
        auto& hotkeys = guard->config.hotkeys;
        // The in-use check comes before the name lookup.
        for (const auto& h : hotkeys) {
            // The entry being rebound may keep its own binding, so it is skipped. Any other entry
            // that already holds new_binding fails the call, even when name itself does not exist.
            if (h.name != name && h.binding == new_binding) return Error{in_use_text(new_binding)};
        }
        auto found = find_named(hotkeys, name);
        if (found == hotkeys.end()) return Error{not_found_text(name)};
        old_binding = found->binding;
    }
    // Rebinding to the current binding changes nothing and answers null, without touching
    // registration or config.
    if (old_binding == new_binding) return Json(nullptr);

    // The new binding first: if it is refused, the old one still works.
    if (auto registered = register_binding(call, *parsed); !registered) {
        return Error{assign_failed_text(new_binding, registered.error())};
    }
    // The old binding is released only after the new one has registered. If the old text does not
    // parse, the release is skipped.
    unregister_binding(call, old_binding);

    // The entry is looked up again inside apply. If the name is gone, nothing is written and apply
    // still succeeds.
    return refresh_presses(call, run_settings_update(call, {.apply = [&](AppState& state) -> Result<void> {
                                          auto found = find_named(state.config.hotkeys, name);
                                          if (found != state.config.hotkeys.end()) found->binding = new_binding;
                                          return {};
                                      }}));
}

// Only the mode changes. Registration is untouched because the binding stays the same.
Result<Json> set_hotkey_mode(CommandCall& call) {
    const std::string& name = call.arg<std::string>(0);
    const HotkeyMode mode = call.arg<HotkeyMode>(1);
    return refresh_presses(call, run_settings_update(call, {.apply = [&](AppState& state) -> Result<void> {
                                          auto found = find_named(state.config.hotkeys, name);
                                          if (found == state.config.hotkeys.end()) return Error{not_found_text(name)};
                                          found->mode = mode;
                                          return {};
                                      }}));
}

Result<Json> hotkey_registration_issues(CommandCall& call) {
    std::vector<std::string> failed;
    {
        auto guard = TRY(call.lock_state());
        // Copied under the lock, then turned into a JSON array of strings after the lock is
        // released.
        failed = guard->failed_bindings;
    }
    Json answer = Json::array();
    for (auto& binding : failed) answer.push_back(std::move(binding));
    return answer;
}

// The configured bindings and those that failed at start-up, copied under the state lock.
Result<std::pair<std::vector<std::string>, std::vector<std::string>>> current_bindings(const CommandCall& call) {
    auto guard = TRY(call.lock_state());
    return std::pair{hotkey_bindings(guard->config.hotkeys), guard->failed_bindings};
}

Result<Json> suspend_hotkeys(CommandCall& call) {
    auto services = hotkey_services(call);
    if (!services) return Error{"hotkey registration is not available"};
    auto bindings = TRY(current_bindings(call));
    // Suspension gets both the configured bindings and those that failed at start-up.
    call.context().services->hotkey_suspension.suspend(*services, bindings.first, bindings.second, process_log());
    return Json(nullptr);
}

Result<Json> resume_hotkeys(CommandCall& call) {
    auto services = hotkey_services(call);
    if (!services) return Error{"hotkey registration is not available"};
    auto bindings = TRY(current_bindings(call));
    // Resume gets only the configured bindings; the failed list fetched with them is not passed
    // on.
    call.context().services->hotkey_suspension.resume(*services, bindings.first, process_log());
    return Json(nullptr);
}

}  // namespace

// The wording shown when the system refuses a binding, used by both add_hotkey and rebind_hotkey.
std::string assign_failed_text(std::string_view binding, std::string_view error) {
    return "Couldn't assign '" + std::string(binding) + "': " + std::string(error) +
           ". It may already be in use by another app \u2014 try a different combination.";
}

// add_hotkey's mode may be omitted (OptionalHotkeyMode), while set_hotkey_mode requires one. Every
// hotkey row decodes its arguments before the state check and runs on the main thread.
void add_hotkey_commands(CommandTable& table) {
    table.add({"add_hotkey",
               {{"name", ArgKind::String}, {"binding", ArgKind::String}, {"mode", ArgKind::OptionalHotkeyMode}},
               StateAt::After, RunsOn::MainThread, add_hotkey});
    table.add({"remove_hotkey", {{"name", ArgKind::String}}, StateAt::After, RunsOn::MainThread, remove_hotkey});
    table.add({"rebind_hotkey", {{"name", ArgKind::String}, {"newBinding", ArgKind::String}}, StateAt::After,
               RunsOn::MainThread, rebind_hotkey});
    table.add({"set_hotkey_mode", {{"name", ArgKind::String}, {"mode", ArgKind::HotkeyMode}}, StateAt::After,
               RunsOn::MainThread, set_hotkey_mode});
    table.add({"hotkey_registration_issues", {}, StateAt::After, RunsOn::MainThread, hotkey_registration_issues});
    table.add({"suspend_hotkeys", {}, StateAt::After, RunsOn::MainThread, suspend_hotkeys});
    table.add({"resume_hotkeys", {}, StateAt::After, RunsOn::MainThread, resume_hotkeys});
}

}  // namespace quillory
