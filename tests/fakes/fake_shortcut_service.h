#pragma once
// FakeShortcutService: a ShortcutService without a display. Keeps the same table as the real one
// (a second registration of an equal shortcut is refused with the same text), can be told that
// another program holds a shortcut, and lets a test press and release registered shortcuts.
// Single-threaded: call everything from the test's thread.

#include "platform/shortcut_service.h"

#include <set>
#include <string>
#include <vector>

namespace quillory {

class FakeShortcutService : public ShortcutService {
public:
    void set_handler(ShortcutHandler handler) override { m_handler = std::move(handler); }

    Result<void> register_shortcut(const KeyShortcut& shortcut) override {
        register_calls.push_back(shortcut);
        if (m_registered.contains(shortcut) || taken_by_others.contains(shortcut)) {
            return Error{std::string(kShortcutTakenPrefix) + to_string(shortcut)};
        }
        m_registered.insert(shortcut);
        return {};
    }

    Result<void> unregister_shortcut(const KeyShortcut& shortcut) override {
        unregister_calls.push_back(shortcut);
        if (m_registered.erase(shortcut) == 0) return Error{"HotKey not registered: " + to_string(shortcut)};
        return {};
    }

    bool is_registered(const KeyShortcut& shortcut) const override { return m_registered.contains(shortcut); }

    // Simulates the user: calls the handler as the system would, for registered shortcuts only.
    // Returns false when nothing was called.
    bool press(const KeyShortcut& shortcut) { return deliver(shortcut, ShortcutState::Pressed); }
    bool release(const KeyShortcut& shortcut) { return deliver(shortcut, ShortcutState::Released); }

    std::set<KeyShortcut> taken_by_others;  // shortcuts another program holds
    std::vector<KeyShortcut> register_calls;
    std::vector<KeyShortcut> unregister_calls;

private:
    bool deliver(const KeyShortcut& shortcut, ShortcutState state) {
        if (!m_registered.contains(shortcut) || !m_handler) return false;
        m_handler(shortcut, state);
        return true;
    }

    ShortcutHandler m_handler;
    std::set<KeyShortcut> m_registered;
};

}  // namespace quillory
