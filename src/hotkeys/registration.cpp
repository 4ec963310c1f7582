/*
 * Connects parsed bindings to the platform services: mouse buttons go to the mouse hook and
 * keyboard shortcuts to the shortcut service, after the bare typing-key refusal.
 * register_configured_hotkeys copies the binding texts under the state lock and then releases it.
 * It registers each text in order and records and announces the failures together at the end.
 */
#include "hotkeys/registration.h"

#include "hotkeys/hotkey_presses.h"
#include "hotkeys/typing_key_rule.h"
#include "state/state_store.h"

namespace quillory {

Result<void> register_hotkey(HotkeyServices& services, const ParsedBinding& binding) {
    // Checked here too, so a hand-edited config.json cannot grab Enter from every application.
    if (is_bare_typing_key(binding)) return Error{std::string(kBareTypingKeyReason)};
    if (const auto* mouse = std::get_if<MouseButtonBinding>(&binding)) {
        // A parse yields only 4 or 5, but a MouseButtonBinding built elsewhere can carry any 8-bit
        // number.
        if (mouse->button != 4 && mouse->button != 5) {
            return Error{"unsupported mouse button: " + std::to_string(mouse->button) + " (expected 4 or 5)"};
        }
        return services.mouse_hook.bind_button(mouse->button);
    }
    return services.shortcuts.register_shortcut(std::get<KeyShortcut>(binding));
}

void unregister_hotkey(HotkeyServices& services, const ParsedBinding& binding, Log& log) {
    if (const auto* mouse = std::get_if<MouseButtonBinding>(&binding)) {
        services.mouse_hook.unbind_button(mouse->button);
        return;
    }
    // Only a shortcut's failure is logged; a mouse button returns right after unbinding.
    if (auto done = services.shortcuts.unregister_shortcut(std::get<KeyShortcut>(binding)); !done) {
        log.warn("failed to unregister shortcut: " + done.error());
    }
}

std::vector<std::string> hotkey_bindings(const std::vector<HotkeyConfig>& hotkeys) {
    std::vector<std::string> bindings;
    bindings.reserve(hotkeys.size());
    for (const HotkeyConfig& hotkey : hotkeys) bindings.push_back(hotkey.binding);
    return bindings;
}

Result<void> emit_hotkey_registration_failed(EventSink& events, const std::vector<std::string>& failed) {
    Json payload = Json::array();
    for (const std::string& text : failed) payload.push_back(text);
    events.emit(kHotkeyRegistrationFailedEvent, payload);
    // Always returns success; emit reports nothing back here.
    return {};
}

std::vector<std::string> register_configured_hotkeys(StateStore& state, HotkeyServices& services, EventSink& events,
                                                     Log& log) {
    // refresh takes the state lock itself, so it must run before the lock below is taken.
    if (services.presses) services.presses->refresh();
    // The guard from lock() is a temporary that ends with this statement, so the registrations
    // below run without the state lock.
    const std::vector<std::string> bindings = hotkey_bindings(state.lock()->config.hotkeys);
    std::vector<std::string> failed;
    for (const std::string& text : bindings) {
        const std::optional<ParsedBinding> binding = parse_binding(text);
        if (!binding) {
            log.warn("unparseable hotkey binding: " + text);
            failed.push_back(text);
            continue;
        }
        if (auto registered = register_hotkey(services, *binding); !registered) {
            log.warn("failed to register hotkey '" + text + "': " + registered.error());
            failed.push_back(text);
            continue;
        }
        log.say("registered hotkey: " + text);
    }
    // With no failures, failed_bindings keeps its earlier value and no event is sent.
    if (failed.empty()) return failed;
    state.lock()->failed_bindings = failed;
    (void)emit_hotkey_registration_failed(events, failed);
    return failed;
}

}  // namespace quillory
