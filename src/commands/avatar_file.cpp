/*
 * Normalises, checks and names avatar files, and stores or deletes them in a given folder.
 * store_avatar_file writes through replace_file, then unlinks the files of every other allowed
 * extension. remove_avatar_files unlinks all five and stops at the first real failure. Callers
 * pass extensions through normalize_avatar_extension first, because store_avatar_file refuses
 * anything that is not exactly an entry of kAvatarExtensions.
 */
#include "commands/avatar_file.h"

#include "base/files/data_folder.h"
#include "base/files/replace_file.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace quillory {
namespace {

Error io_error(int code) {
    return Error{"io error: " + os_error_text(code)};
}

}  // namespace

std::string normalize_avatar_extension(std::string_view ext) {
    // Example: "..PNG" finds its first non-dot at index 2, keeps "PNG" and lower-cases it to
    // "png". An empty or all-dot input finds npos and gives "", which is not an allowed extension.
    const auto first = ext.find_first_not_of('.');
    std::string out(first == std::string_view::npos ? std::string_view{} : ext.substr(first));
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool is_allowed_avatar_extension(std::string_view normalized_ext) {
    return std::find(kAvatarExtensions.begin(), kAvatarExtensions.end(), normalized_ext) != kAvatarExtensions.end();
}

std::string avatar_file_name(std::string_view ext) {
    return "avatar." + std::string(ext);
}

Result<std::filesystem::path> store_avatar_file(const std::filesystem::path& folder,
                                                std::span<const std::uint8_t> bytes, std::string_view ext) {
    // The comparison is exact and case-sensitive, so "PNG" or ".png" is refused here.
    if (!is_allowed_avatar_extension(ext)) return Error{"io error: not an avatar extension: " + std::string(ext)};
    const std::filesystem::path target = folder / avatar_file_name(ext);

    // The temporary name matches no avatar name, so a crash mid-write never shows a half image.
    if (auto replaced = replace_file(folder, avatar_file_name(ext), bytes, ".avatar-upload-XXXXXX"); !replaced) {
        return Error{"io error: " + replaced.error()};
    }

    // Only the file just written is kept. After avatar.jpg is stored, the png, jpeg, webp and gif
    // files are unlinked, and any unlink failure, a missing file included, is ignored.
    for (std::string_view other : kAvatarExtensions) {
        if (other == ext) continue;
        (void)::unlink((folder / avatar_file_name(other)).c_str());
    }
    return target;
}

Result<void> remove_avatar_files(const std::filesystem::path& folder) {
    for (std::string_view ext : kAvatarExtensions) {
        const std::filesystem::path path = folder / avatar_file_name(ext);
        // ENOENT (the file is gone) and ENOTDIR (a part of the path is not a folder) count as
        // already removed. Any other errno stops the loop, so the later extensions are left in
        // place.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) return io_error(errno);
    }
    return {};
}

}  // namespace quillory
