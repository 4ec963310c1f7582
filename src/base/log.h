#pragma once
// Where a transcription job's console and diagnostic lines go. Lines are whole (no line feed);
// each call writes one line in one piece, so lines of parallel jobs never interleave. Any thread.

#include <string>
#include <string_view>

namespace quillory {

class JobLog {
public:
    virtual ~JobLog() = default;
    virtual void out(std::string_view line) = 0;   // standard output
    virtual void err(std::string_view line) = 0;   // standard error
    virtual void diag(std::string_view line) = 0;  // the diagnostic log (base/diag_log.h)
    // Whether lines may quote what the user dictated. A program started at log-in has its
    // standard output kept in the desktop session's log, readable long after, and people dictate
    // private things: so only when the user asked for it. Logs that cannot tell say no.
    virtual bool shows_dictated_text() const { return false; }
};

// The environment variable that puts dictated words into the job's lines: "1" turns it on.
inline constexpr const char* kLogTextVariable = "QUILLORY_LOG_TEXT";

// What a line says about a dictated text: the text itself when `log` shows dictated text,
// otherwise only its length, "38 characters" (Unicode characters, not bytes).
std::string dictated_text_for_log(std::string_view text, const JobLog& log);

// Standard output, standard error and diag_log; lives for the whole process. Shows dictated text
// when QUILLORY_LOG_TEXT is "1" at its first use.
JobLog& process_job_log();

}  // namespace quillory
