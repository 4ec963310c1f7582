#pragma once
// RecordingLog: keeps every line written to each of the log's three outputs, in order.

#include "base/log.h"

#include <mutex>
#include <string>
#include <vector>

namespace quillory {

class RecordingLog final : public Log {
public:
    void out(std::string_view line) override { add(m_out, line); }
    void err(std::string_view line) override { add(m_err, line); }
    void diag(std::string_view line) override { add(m_diag, line); }
    bool shows_dictated_text() const override { return shows_text; }

    std::vector<std::string> out_lines() const { std::lock_guard l(m_mutex); return m_out; }
    std::vector<std::string> err_lines() const { std::lock_guard l(m_mutex); return m_err; }
    std::vector<std::string> diag_lines() const { std::lock_guard l(m_mutex); return m_diag; }

    // The lines each followed by a line feed, as a console shows them.
    std::string out_text() const { return joined(out_lines()); }
    std::string err_text() const { return joined(err_lines()); }
    std::string diag_text() const { return joined(diag_lines()); }

    bool shows_text = true;  // as with QUILLORY_LOG_TEXT=1

private:
    static std::string joined(const std::vector<std::string>& lines) {
        std::string text;
        for (const auto& line : lines) text += line + '\n';
        return text;
    }
    void add(std::vector<std::string>& to, std::string_view line) {
        std::lock_guard l(m_mutex);
        to.emplace_back(line);
    }
    mutable std::mutex m_mutex;
    std::vector<std::string> m_out, m_err, m_diag;
};

}  // namespace quillory
