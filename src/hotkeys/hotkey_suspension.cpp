/*
 * Tracks one suspension at a time. suspend unregisters the parseable, registered bindings and
 * records their texts in m_released; resume registers again those still configured, then clears
 * the record. forget drops one text so that resume will not bring it back. m_suspended turns a
 * repeated suspend or resume into a no-op.
 */
#include "hotkeys/hotkey_suspension.h"

#include <algorithm>

namespace quillory {

namespace {

bool holds(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

}  // namespace

void HotkeySuspension::suspend(HotkeyServices& services, const std::vector<std::string>& bindings,
                               const std::vector<std::string>& not_registered, Log& log) {
    if (m_suspended) return;
    m_suspended = true;
    m_released.clear();
    for (const std::string& text : bindings) {
        // Bindings that failed at start-up hold no registration, so they are neither unregistered
        // nor remembered.
        if (holds(not_registered, text)) continue;
        auto parsed = parse_binding(text);
        if (!parsed) continue;
        unregister_hotkey(services, *parsed, log);
        m_released.push_back(text);
    }
    log.say("hotkeys suspended while a shortcut is recorded");
}

void HotkeySuspension::resume(HotkeyServices& services, const std::vector<std::string>& bindings,
                              Log& log) {
    if (!m_suspended) return;
    m_suspended = false;
    for (const std::string& text : m_released) {
        if (!holds(bindings, text)) continue;
        auto parsed = parse_binding(text);
        if (!parsed) continue;
        if (auto registered = register_hotkey(services, *parsed); !registered) {
            log.warn("failed to restore hotkey '" + text + "': " + registered.error());
        }
    }
    // A binding whose re-registration failed is dropped here as well; nothing retries it.
    m_released.clear();
    log.say("hotkeys restored");
}

bool HotkeySuspension::forget(const std::string& binding) {
    if (!m_suspended) return false;
    auto found = std::find(m_released.begin(), m_released.end(), binding);
    if (found == m_released.end()) return false;
    m_released.erase(found);
    return true;
}

}  // namespace quillory
