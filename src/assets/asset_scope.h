#pragma once
// The scope of the local-file asset protocol (quillory-asset://localhost/<percent-encoded path>):
// pages may load the user's avatar image from the data folder and nothing else.
//
// check_asset_scope admits a path only when all of these hold:
//  - it is absolute and has no "." or ".." component (refused as written, before any lookup);
//  - after canonicalising (realpath: symlinks resolved) it lies inside the canonical data folder,
//    at any depth; a symlink inside the folder that points out of it is refused;
//  - it names an existing regular file with an image extension (png, jpg, jpeg, webp, gif).
// It answers the canonical path to open. It reads the file system; any thread.

#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillory {

Result<std::filesystem::path> check_asset_scope(std::string_view requested_path,
                                                const std::filesystem::path& data_folder);

// Percent-decodes the path part of an asset URL. nullopt for a malformed escape or an encoded
// NUL byte.
std::optional<std::string> decode_asset_url_path(std::string_view url_path);

}  // namespace quillory
