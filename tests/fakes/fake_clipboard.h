#pragma once
// FakeClipboard: records every text put on it; can be told to fail with a service text.

#include "platform/clipboard.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quillory {

class FakeClipboard final : public Clipboard {
public:
    Result<void> set_text(std::string_view text) override {
        std::lock_guard lock(m_mutex);
        ++m_calls;
        if (m_failure) return Error{*m_failure};
        m_texts.emplace_back(text);
        return {};
    }

    void fail_with(std::optional<std::string> failure_text) {
        std::lock_guard lock(m_mutex);
        m_failure = std::move(failure_text);
    }
    // Texts written successfully, in call order; the last one is the clipboard's content.
    std::vector<std::string> texts() const {
        std::lock_guard lock(m_mutex);
        return m_texts;
    }
    int calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_texts;
    std::optional<std::string> m_failure;
    int m_calls = 0;
};

}  // namespace quillory
