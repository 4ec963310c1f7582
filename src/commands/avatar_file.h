#pragma once
// The avatar image file in the data folder: "avatar." followed by one of five extensions. At most
// one such file is left after a store; the configuration keeps only its bare file name.
//
// File system only; any thread (the commands call it on the main thread, outside the state lock).

#include "base/result.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace quillory {

// The largest image accepted, in bytes (5 MiB).
inline constexpr std::size_t kMaxAvatarBytes = 5242880;

// The allowed extensions, in the order files are looked for.
inline constexpr std::array<std::string_view, 5> kAvatarExtensions = {"png", "jpg", "jpeg", "webp", "gif"};

// Drops every leading "." and lower-cases A-Z (other bytes stay as they are).
std::string normalize_avatar_extension(std::string_view ext);

// Exactly one of kAvatarExtensions. Only these can become part of a file name, so a page cannot
// steer the file out of the data folder.
bool is_allowed_avatar_extension(std::string_view normalized_ext);

// "avatar." + ext.
std::string avatar_file_name(std::string_view ext);

// Stores `bytes` as <folder>/avatar.<ext> (`ext` allowed and normalised; `folder` exists): the
// bytes go to a temporary file first, which replaces the avatar file in one rename, so a failed
// write leaves the previous avatar as it was. Then every other avatar file is deleted (failures
// there are ignored). Returns the file's full path. Error: "io error: " + the system's text.
Result<std::filesystem::path> store_avatar_file(const std::filesystem::path& folder,
                                                std::span<const std::uint8_t> bytes, std::string_view ext);

// Deletes <folder>/avatar.<ext> for each extension, in order; a missing file (or folder) is no
// error. The first failed deletion stops and answers "io error: " + the system's text.
Result<void> remove_avatar_files(const std::filesystem::path& folder);

}  // namespace quillory
