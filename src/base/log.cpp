/*
 * Implements the process-wide Log. A single ProcessLog is created on the first call to
 * process_log(). It writes each console line plus a line feed with one fwrite and a flush, and
 * passes diagnostic lines to diag_log. It reads once, in its constructor, whether dictated text
 * may appear. say() and warn() add the console prefix and then go through the virtual out() and
 * err(), so a recording log also receives prefixed lines.
 */
#include "base/log.h"

#include "base/diag_log.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quillory {

namespace {

class ProcessLog final : public Log {
public:
    ProcessLog() {
        const char* value = std::getenv(kLogTextVariable);
        m_shows_dictated_text = value && std::string_view(value) == "1";
    }
    void out(std::string_view line) override { write(stdout, line); }
    void err(std::string_view line) override { write(stderr, line); }
    void diag(std::string_view line) override { diag_log(line); }
    bool shows_dictated_text() const override { return m_shows_dictated_text; }

private:
    // One fwrite under stdio's own stream lock keeps the line whole.
    static void write(std::FILE* stream, std::string_view line) {
        std::string whole(line);
        whole += '\n';
        std::fwrite(whole.data(), 1, whole.size(), stream);
        std::fflush(stream);
    }
    bool m_shows_dictated_text = false;
};

}  // namespace

std::string dictated_text_for_log(std::string_view text, const Log& log) {
    if (log.shows_dictated_text()) return std::string(text);
    std::size_t characters = 0;
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "né" (3 bytes) counts
    // 2; stray continuation bytes are not counted.
    for (unsigned char byte : text) characters += (byte & 0xC0) != 0x80;
    return std::to_string(characters) + (characters == 1 ? " character" : " characters");
}

void Log::say(std::string_view text) {
    std::string line(kConsolePrefix);
    line += text;
    out(line);
}

void Log::warn(std::string_view text) {
    std::string line(kConsolePrefix);
    line += text;
    err(line);
}

Log& process_log() {
    static ProcessLog log;
    return log;
}

}  // namespace quillory
