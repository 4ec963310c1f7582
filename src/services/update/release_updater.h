#pragma once
// LinuxUpdater: the Updater of this platform. The release description "latest.json" (see
// release_description.h) is read from the update endpoint; the package is the program's
// executable file itself, fetched whole into memory, verified against the update public key
// (minisign_verify.h) and only then installed over the executable recorded at start
// (executable_install.h).

#include "base/result.h"
#include "platform/updater.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quillory {

struct LinuxUpdaterOptions {
    std::vector<std::string> endpoints;  // the first one is asked
    std::string pubkey;                  // base64 of the minisign public-key file; empty: updates off
    std::string running_version;
    std::filesystem::path executable;    // the running program's file, as recorded at start
    std::string user_agent;
    uint64_t max_description_bytes = 1 << 20;
    uint64_t max_package_bytes = uint64_t(1) << 30;
    // Slower than 1 KiB a second for this long ends the package transfer.
    long stall_limit_s = 30;
};

// Fails, in this order: no update public key ("updates are not configured in this build"), an
// unusable key or endpoint, an executable in a folder this user cannot write (the text says to
// update through the package manager).
Result<std::unique_ptr<Updater>> create_linux_updater(LinuxUpdaterOptions options);

// The failure of a package answer outside 2xx, e.g. "the update package is not on the update
// server (404 Not Found)". Plain words: it reaches the window after "Download failed: ".
std::string download_status_text(long status);

}  // namespace quillory
