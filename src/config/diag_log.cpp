#include "config/diag_log.h"

#include "config/config_json.h"
#include "config/data_folder.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace quillory {
namespace {

void write_line(std::string_view message, int extra_flags) {
    try {
        const auto path = diag_log_path();
        if (path.empty()) return;
        (void)create_private_folder(path.parent_path());  // a failure shows up at the open
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | extra_flags, 0600);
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
    auto config_path = resolve_config_path();
    if (!config_path) return {};
    return config_path->parent_path() / "overlay-diag.log";
}

void diag_log(std::string_view message) { write_line(message, O_APPEND); }

void diag_log_restart(std::string_view message) {
    // The previous run's log is what explains a restart (an update's last line is written just
    // before it), so it is kept one generation: rename replaces an older overlay-diag.log.1.
    try {
        const auto path = diag_log_path();
        if (!path.empty()) (void)::rename(path.c_str(), (path.string() + ".1").c_str());
    } catch (...) {
        // The log never fails towards its caller.
    }
    write_line(message, O_TRUNC);
}

}  // namespace quillory
