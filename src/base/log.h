#pragma once
// The program's one log: its console (standard output, standard error) and its diagnostic log
// (base/diag_log.h). Whoever writes lines is handed a Log; tests hand a recording one
// (tests/fakes/recording_log.h). Lines are whole (no line feed); each call writes one line in one
// piece, so lines written by several threads at once never interleave. Any thread.

#include <string>
#include <string_view>

namespace quillory {

class Log {
public:
    virtual ~Log() = default;
    virtual void out(std::string_view line) = 0;   // standard output
    virtual void err(std::string_view line) = 0;   // standard error
    virtual void diag(std::string_view line) = 0;  // the diagnostic log
    // Whether lines may quote what the user dictated. A program started at log-in has its
    // standard output kept in the desktop session's log, readable long after, and people dictate
    // private things: so only when the user asked for it. Logs that cannot tell say no.
    virtual bool shows_dictated_text() const { return false; }

    // The program's own console lines carry its name, so they stand out in a session log shared
    // with other programs: say() is "[Quillory] <text>" on standard output, warn() on standard error.
    void say(std::string_view text);
    void warn(std::string_view text);
};

// What starts the program's own console lines.
inline constexpr std::string_view kConsolePrefix = "[Quillory] ";

// The environment variable that puts dictated words into log lines: "1" turns it on.
inline constexpr const char* kLogTextVariable = "QUILLORY_LOG_TEXT";

// What a line says about a dictated text: the text itself when `log` shows dictated text,
// otherwise only its length, "38 characters" (Unicode characters, not bytes).
std::string dictated_text_for_log(std::string_view text, const Log& log);

// Standard output, standard error and diag_log; lives for the whole process. Shows dictated text
// when QUILLORY_LOG_TEXT is "1" at its first use.
Log& process_log();

}  // namespace quillory
