#pragma once
// FakeTypist: records every typing plan it is given; can be told to fail.

#include "platform/typist.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quillory {

class FakeTypist final : public Typist {
public:
    Result<void> type(const std::vector<TypingStep>& plan) override {
        std::lock_guard lock(m_mutex);
        ++m_calls;
        if (m_failure) return Error{*m_failure, m_failure_kind};
        m_plans.push_back(plan);
        return {};
    }

    // Like the real typist, false before anything was typed; afterwards what set_continues said.
    bool continues_last_typing() override {
        std::lock_guard lock(m_mutex);
        return m_continues && !m_plans.empty();
    }
    // Whether the focus stays on the window typed into with no key pressed since.
    void set_continues(bool continues) {
        std::lock_guard lock(m_mutex);
        m_continues = continues;
    }

    void fail_with(std::optional<std::string> failure, ErrorKind kind = ErrorKind::Other) {
        std::lock_guard lock(m_mutex);
        m_failure = std::move(failure);
        m_failure_kind = kind;
    }
    // Plans typed successfully, in call order.
    std::vector<std::vector<TypingStep>> plans() const {
        std::lock_guard lock(m_mutex);
        return m_plans;
    }
    int calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::vector<TypingStep>> m_plans;
    std::optional<std::string> m_failure;
    ErrorKind m_failure_kind = ErrorKind::Other;
    int m_calls = 0;
    bool m_continues = false;
};

}  // namespace quillory
