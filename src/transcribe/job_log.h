#pragma once
// Where a transcription job's console and diagnostic lines go. Lines are whole (no line feed);
// each call writes one line in one piece, so lines of parallel jobs never interleave. Any thread.

#include <string_view>

namespace quillory {

class JobLog {
public:
    virtual ~JobLog() = default;
    virtual void out(std::string_view line) = 0;   // standard output
    virtual void err(std::string_view line) = 0;   // standard error
    virtual void diag(std::string_view line) = 0;  // the diagnostic log (config/diag_log.h)
};

// Standard output, standard error and diag_log; lives for the whole process.
JobLog& process_job_log();

}  // namespace quillory
