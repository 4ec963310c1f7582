#include "app/update_check.h"

#include <thread>

namespace quillory {

bool is_nix_install(std::string_view path) {
    return path.size() > 10 && path.starts_with("/nix/store/");
}

std::filesystem::path current_executable_path() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : path;
}

void schedule_update_check(UpdateCheck& check, std::string_view executable_path,
                           std::chrono::milliseconds delay) noexcept {
    try {
        if (is_nix_install(executable_path)) return;
        std::this_thread::sleep_for(delay);
        check.start_check();
    } catch (...) {
        // No failure of the check may reach start-up or end the process.
    }
}

}  // namespace quillory
