#pragma once
// FakeMouseHook: a MouseHook without a display or thread. init() keeps the handler and counts as a
// running hook unless `fail_to_start` is set (`fail_init` makes init() itself fail); buttons in
// `taken_by_others` are refused like a grab another application holds. click() reports a press the
// way the hook would: to the handler, only for a bound button. Single-threaded.

#include "platform/mouse_hook.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillory {

class FakeMouseHook : public MouseHook {
public:
    Result<void> init(MouseButtonHandler handler) override {
        ++init_calls;
        if (fail_init) return Error{*fail_init};
        if (m_initialised) return Error{"mouse_hook::init called twice"};
        m_initialised = true;
        m_handler = std::move(handler);
        m_running = !fail_to_start;
        return {};
    }

    Result<void> bind_button(std::uint8_t button) override {
        if (button != 4 && button != 5) {
            return Error{"unsupported mouse button: " + std::to_string(button) + " (expected 4 or 5)"};
        }
        if (!m_running) return Error{"mouse hook is not running, so Mouse" + std::to_string(button) + " cannot be bound"};
        if (taken_by_others.contains(button)) {
            return Error{"Mouse" + std::to_string(button) + " is already grabbed by another application"};
        }
        m_bound.insert(button);
        return {};
    }

    void unbind_button(std::uint8_t button) override { m_bound.erase(button); }

    bool is_bound(std::uint8_t button) const override { return m_bound.contains(button); }

    // Returns true when the press was swallowed and reported (the button is bound).
    bool click(std::uint8_t button) {
        if (!m_running || !m_bound.contains(button)) return false;
        if (m_handler) m_handler(button);
        return true;
    }

    bool fail_to_start = false;
    std::optional<std::string> fail_init;  // init() answers this error and keeps nothing
    std::set<std::uint8_t> taken_by_others;
    int init_calls = 0;

private:
    bool m_initialised = false;
    bool m_running = false;
    MouseButtonHandler m_handler;
    std::set<std::uint8_t> m_bound;
};

}  // namespace quillory
