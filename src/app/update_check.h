#pragma once
// The start-up update check: the body of the update-check thread that setup_app starts last.

#include "services/update/update_service.h"

#include <chrono>
#include <filesystem>
#include <string_view>

namespace quillory {

inline constexpr std::chrono::milliseconds kUpdateCheckDelay{30'000};

// The update check that the update-check thread hands on. An interface so that start-up can be
// tested without the update service. Called on that thread; must not block for long.
class UpdateCheck {
public:
    virtual ~UpdateCheck() = default;
    virtual void start_check() = 0;
};

// True when the executable lives in the Nix store: its path is longer than 10 bytes and begins
// with "/nix/store/". Such installs are upgraded by the package manager, never by us.
bool is_nix_install(std::string_view executable_path);

// The running executable's path (/proc/self/exe); empty when it cannot be read.
std::filesystem::path current_executable_path();

// Returns at once for a Nix install; otherwise sleeps `delay`, hands the check to `check` (which
// runs it elsewhere) and returns. Never throws: nothing is reported back to start-up.
void schedule_update_check(UpdateCheck& check, std::string_view executable_path,
                           std::chrono::milliseconds delay = kUpdateCheckDelay) noexcept;

// The start-up check of the update service: hands check_updates_task to the task runtime.
class ServiceUpdateCheck final : public UpdateCheck {
public:
    explicit ServiceUpdateCheck(const UpdateService& service) : m_service(service) {}
    void start_check() override { spawn_update_check(m_service); }

private:
    const UpdateService& m_service;
};

}  // namespace quillory
