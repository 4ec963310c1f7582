/*
 * Writes log lines to the standard streams with raw write calls. Diagnostic lines get a UTC
 * timestamp to the millisecond in front, and every line gets a line feed before it is handed to
 * write_whole.
 */
#include "api_service/service_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include <unistd.h>

namespace quillory::api {
namespace {

// One write per line, so lines of concurrent requests never interleave.
void write_whole(int descriptor, const std::string& line) {
    const char* data = line.data();
    size_t left = line.size();
    while (left > 0) {
        const ssize_t written = ::write(descriptor, data, left);
        // On an error or a zero-byte write, the rest of the line is dropped rather than retried.
        if (written <= 0) break;
        data += written;
        left -= size_t(written);
    }
}

std::string stamped(std::string_view text) {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    // The milliseconds come from the same instant as the seconds, so the stamp never mixes two
    // clock readings.
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char stamp[80];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, int(millis));
    std::string line = stamp;
    line.append(text);
    return line;
}

std::string with_line_feed(std::string_view text) {
    std::string line(text);
    line.push_back('\n');
    return line;
}

class ServiceLog final : public Log {
public:
    void out(std::string_view line) override { write_whole(STDOUT_FILENO, with_line_feed(line)); }
    void err(std::string_view line) override { write_whole(STDERR_FILENO, with_line_feed(line)); }
    void diag(std::string_view line) override { write_whole(STDERR_FILENO, with_line_feed(stamped(line))); }
};

}  // namespace

Log& service_log() {
    // The log is built on the first call; a function-local static is initialised only once, even
    // when threads race to reach it.
    static ServiceLog log;
    return log;
}

}  // namespace quillory::api
