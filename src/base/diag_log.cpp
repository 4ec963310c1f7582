#include "base/diag_log.h"

#include "base/files/data_folder.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace quillory {
namespace {

void write_line(std::string_view message) {
    try {
        const auto path = diag_log_path();
        if (path.empty()) return;
        (void)create_private_folder(path.parent_path());  // a failure shows up at the open
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return;
        const auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
        const std::string line = diag_log_line(UtcTime{now.time_since_epoch()}, message);
        // One write per line keeps lines of concurrent writers whole (O_APPEND).
        ssize_t written;
        do {
            written = ::write(fd, line.data(), line.size());
        } while (written < 0 && errno == EINTR);
        ::close(fd);
    } catch (...) {
        // The log never fails towards its caller.
    }
}

}  // namespace

std::string format_log_time(UtcTime time) {
    std::string text = format_utc_time(time);
    text.pop_back();  // "Z"
    return text + "+00:00";
}

std::string diag_log_line(UtcTime time, std::string_view message) {
    std::string line = format_log_time(time);
    line += "  ";
    line += message;
    line += '\n';
    return line;
}

std::filesystem::path diag_log_path() {
    auto folder = data_folder();
    if (!folder) return {};
    return *folder / "overlay-diag.log";
}

void diag_log(std::string_view message) { write_line(message); }

void diag_log_start_run() {
    // The previous run's log is what explains a restart (an update's last line is written just
    // before it), so it is kept one generation: rename replaces an older overlay-diag.log.1.
    try {
        const auto path = diag_log_path();
        if (path.empty()) return;
        const std::string previous = path.string() + ".1";
        if (::rename(path.c_str(), previous.c_str()) == 0 || errno != ENOENT) return;
        // First start after an older version: its log still waits in the legacy folder, and the
        // storage migration would no longer move it once this run has written a line.
        if (auto legacy = legacy_data_folder()) {
            const auto legacy_log = *legacy / "overlay-diag.log";
            if (::access(legacy_log.c_str(), F_OK) == 0 && create_private_folder(path.parent_path()))
                (void)::rename(legacy_log.c_str(), previous.c_str());
        }
    } catch (...) {
        // The log never fails towards its caller.
    }
}

}  // namespace quillory
