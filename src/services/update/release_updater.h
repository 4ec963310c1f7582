#pragma once
// ReleaseUpdater: the Updater (updater.h). The release description "latest.json" (see
// release_description.h) is read from the update endpoint; the package is the program's
// executable file itself, streamed to the platform's staging file (platform/program_installer.h)
// and hashed on the way, verified against the update public key (minisign_verify.h) and only then
// installed over the program. Every request goes through the HTTP agent it is given.

#include "base/result.h"
#include "platform/program_installer.h"
#include "services/update/updater.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillory {

class HttpAgent;

struct ReleaseUpdaterOptions {
    std::vector<std::string> endpoints;  // the first one is asked
    std::string pubkey;                  // base64 of the minisign public-key file; empty: updates off
    std::string running_version;
    uint64_t max_description_bytes = 1 << 20;
    uint64_t max_package_bytes = uint64_t(1) << 30;
    // Slower than 1 KiB a second for this long ends the package transfer.
    long stall_limit_s = 30;
};

// Fails, in this order: no update public key ("updates are not configured in this build"), an
// unusable key or endpoint, a program this user cannot replace (the installer's text, which says
// to update through the package manager). `agent` must outlive the updater.
Result<std::unique_ptr<Updater>> create_release_updater(ReleaseUpdaterOptions options, HttpAgent& agent,
                                                        std::unique_ptr<ProgramInstaller> installer);

// The failure of a package answer outside 2xx, e.g. "the update package is not on the update
// server (404 Not Found)". Plain words: it reaches the window after "Download failed: ".
std::string download_status_text(long status);

}  // namespace quillory
