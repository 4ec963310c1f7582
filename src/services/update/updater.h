#pragma once
// Updater: finds, downloads, verifies and installs a newer release of the program. The
// implementation is release_updater.h, which installs through the platform's ProgramInstaller
// (platform/program_installer.h); tests use tests/fakes/fake_updater.h.
//
// Threads: every method blocks until its network exchange is done and may be called from any
// thread except the main loop's. One Updater may serve several calls at once.

#include "base/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quillory {

// A publication date as the release description gives it: the local date and time and the
// offset from UTC of that local time.
struct ReleaseDate {
    int64_t year = 1970;  // proleptic Gregorian; may lie outside 0..9999
    uint32_t month = 1, day = 1;
    uint32_t hour = 0, minute = 0, second = 0;
    uint32_t nanosecond = 0;
    int32_t offset_seconds = 0;  // east of UTC is positive

    bool operator==(const ReleaseDate&) const = default;
};

// A newer release, as the check found it.
struct UpdateRelease {
    std::string version;
    std::optional<std::string> notes;
    std::optional<ReleaseDate> date;
    std::string package_url;
    std::string signature;  // the base64 text of the package's .minisig file

    bool operator==(const UpdateRelease&) const = default;
};

// Called once per piece of the package as it arrives: the piece's length in bytes and the
// package answer's Content-Length (none when the answer gives none or an unreadable one).
using UpdatePieceCallback = std::function<void(uint64_t piece_bytes, std::optional<uint64_t> content_length)>;
// Called once when the whole package has arrived, before it is verified.
using UpdateCompleteCallback = std::function<void()>;

class Updater {
public:
    virtual ~Updater() = default;

    // Asks the update endpoint. Nothing newer than the running version: none.
    virtual Result<std::optional<UpdateRelease>> check() = 0;

    // Fetches the package, verifies its signature against the update public key and installs it
    // over the running executable. Nothing is written over the program unless the signature holds.
    // An interrupted download is continued where the server allows it; the first piece's length
    // then includes the bytes kept from before, and the Content-Length given is the package's.
    virtual Result<void> download_and_install(const UpdateRelease& release, const UpdatePieceCallback& on_piece,
                                              const UpdateCompleteCallback& on_complete) = 0;

    // Removes what interrupted downloads left beside the program, except the start of `keep`'s
    // package, which its download continues. Never fails.
    virtual void remove_leftovers(const std::optional<UpdateRelease>& keep) { (void)keep; }
};

// Builds an updater from the application description's updater settings; fails with a text the
// commands answer unchanged (for example when this build has no update public key).
using UpdaterFactory = std::function<Result<std::unique_ptr<Updater>>()>;

}  // namespace quillory
