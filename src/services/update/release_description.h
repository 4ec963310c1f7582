#pragma once
// The release description "latest.json" at the update endpoint:
//
//   { "version": "0.1.16",                       semantic version of the release
//     "notes": "…",                              optional
//     "pub_date": "2025-03-04T12:30:00Z",        optional, RFC 3339
//     "platforms": { "linux-x86_64": { "url": "https://…/quillory",
//                                      "signature": "<base64 of the .minisig file>" } } }
//
// Stateless; any thread.

#include "base/result.h"
#include "services/update/updater.h"

#include <optional>
#include <string_view>

namespace quillory {

inline constexpr std::string_view kUpdatePlatform = "linux-x86_64";

// The release, or none when its version is not newer than `running_version`. Unknown members are
// ignored; a missing or mistyped required member, an invalid version or date, or no entry for
// this platform fails with a text naming it.
Result<std::optional<UpdateRelease>> read_release_description(std::string_view json_text,
                                                              std::string_view running_version);

// An RFC 3339 date-time, keeping the local time and its offset as written ("Z" is +00:00).
Result<ReleaseDate> parse_release_date(std::string_view text);

}  // namespace quillory
