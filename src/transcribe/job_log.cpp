/*
 * Provides the process-wide JobLog, which sends job lines to stdout, stderr and the diagnostic
 * log.
 */
#include "transcribe/job_log.h"

#include "config/diag_log.h"

#include <cstdio>
#include <string>

namespace quillory {

namespace {

class ProcessJobLog final : public JobLog {
public:
    void out(std::string_view line) override { write(stdout, line); }
    void err(std::string_view line) override { write(stderr, line); }
    void diag(std::string_view line) override { diag_log(line); }

private:
    // One fwrite under stdio's own stream lock keeps the line whole.
    static void write(std::FILE* stream, std::string_view line) {
        // The line feed is added to a copy so the line and its feed go out in the single fwrite;
        // the flush makes each line appear at once.
        std::string whole(line);
        whole += '\n';
        std::fwrite(whole.data(), 1, whole.size(), stream);
        std::fflush(stream);
    }
};

}  // namespace

JobLog& process_job_log() {
    static ProcessJobLog log;
    return log;
}

}  // namespace quillory
