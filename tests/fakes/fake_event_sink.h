#pragma once
// FakeEventSink: records every emit in order, from any thread, and lets a test wait for one.

#include "base/events.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quillory {

class FakeEventSink : public EventSink {
public:
    struct Emit {
        std::optional<std::string> window;  // none for emit() to every window
        std::string event;
        Json payload;
    };

    void emit(std::string_view event, const Json& payload) noexcept override { record(std::nullopt, event, payload); }
    void emit_to(std::string_view window, std::string_view event, const Json& payload) noexcept override {
        record(std::string(window), event, payload);
    }

    std::vector<Emit> emits() const { std::lock_guard lock(m_mutex); return m_emits; }
    std::vector<Emit> emits_of(std::string_view event) const {
        std::lock_guard lock(m_mutex);
        std::vector<Emit> out;
        for (const auto& e : m_emits)
            if (e.event == event) out.push_back(e);
        return out;
    }
    size_t count(std::string_view event) const { return emits_of(event).size(); }
    // The event names in order.
    std::vector<std::string> names() const {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> out;
        for (const auto& e : m_emits) out.push_back(e.event);
        return out;
    }
    void clear() { std::lock_guard lock(m_mutex); m_emits.clear(); }

    // Waits until at least `n` emits of `event` were recorded; false on time-out.
    bool wait_for(std::string_view event, size_t n = 1, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] {
            size_t seen = 0;
            for (const auto& e : m_emits) seen += e.event == event ? 1 : 0;
            return seen >= n;
        });
    }

private:
    void record(std::optional<std::string> window, std::string_view event, const Json& payload) {
        std::lock_guard lock(m_mutex);
        m_emits.push_back(Emit{std::move(window), std::string(event), payload});
        m_changed.notify_all();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Emit> m_emits;
};

}  // namespace quillory
