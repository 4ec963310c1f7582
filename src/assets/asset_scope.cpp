/*
 * Decides whether a requested asset path may be served, and percent-decodes asset URL paths.
 * check_asset_scope runs textual checks first, then canonicalises the folder and the request,
 * tests containment by components, re-checks the resolved name and requires a regular file; the
 * first failing check names the refusal.
 */
#include "assets/asset_scope.h"

#include "assets/mime_type.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

namespace quillory {

namespace {

std::optional<std::filesystem::path> real_path(const std::filesystem::path& path) {
    // realpath writes up to PATH_MAX bytes here; a missing file or broken link makes it fail and
    // yields nullopt.
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) == nullptr) return std::nullopt;
    return std::filesystem::path(buffer);
}

// True when `inner` equals `outer` or lies below it, compared by whole components (so
// "/data/app-other" is not inside "/data/app").
bool is_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    auto i = inner.begin();
    // i advances with o: /data/app/x.png against /data/app matches every component of outer and
    // returns true, while /data/app-other fails on its last component.
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;  // trailing separator of the folder
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Result<std::filesystem::path> check_asset_scope(std::string_view requested_path,
                                                const std::filesystem::path& data_folder) {
    const std::string quoted = "\"" + std::string(requested_path) + "\"";
    const std::filesystem::path requested(requested_path);
    // An embedded NUL would cut the path short at the C calls below, so it is refused along with
    // relative paths.
    if (requested_path.find('\0') != std::string_view::npos || !requested.is_absolute())
        return Error{"asset path refused (not an absolute path): " + quoted};
    for (const auto& part : requested)
        if (part == "." || part == "..") return Error{"asset path refused (contains \"..\"): " + quoted};
    if (!is_servable_image_path(requested_path)) return Error{"asset path refused (not an image file): " + quoted};

    const auto folder = real_path(data_folder);
    if (!folder) return Error{"asset path refused (no data folder): " + quoted};
    const auto resolved = real_path(requested);
    if (!resolved) return Error{"asset path refused (no such file): " + quoted};
    // The folder itself passes is_within, so equality is refused separately.
    if (!is_within(*resolved, *folder) || *resolved == *folder)
        return Error{"asset path refused (outside the data folder): " + quoted};
    // The link's target decides what is read, so its name must be an image name too.
    if (!is_servable_image_path(resolved->native()))
        return Error{"asset path refused (not an image file): " + quoted};
    struct stat info {};
    if (::stat(resolved->c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return Error{"asset path refused (not a regular file): " + quoted};
    return *resolved;
}

std::optional<std::string> decode_asset_url_path(std::string_view url_path) {
    std::string out;
    out.reserve(url_path.size());
    for (size_t i = 0; i < url_path.size(); ++i) {
        if (url_path[i] != '%') {
            out += url_path[i];
            continue;
        }
        // A '%' needs two more characters: "a%4" has size 3, and at i = 1, i + 2 = 3 is not below
        // the size, so it is refused.
        if (i + 2 >= url_path.size()) return std::nullopt;
        const int high = hex_value(url_path[i + 1]);
        const int low = hex_value(url_path[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // Two hex digits give 0 to 255; "%2F" becomes 2 * 16 + 15 = 47, a '/'.
        const char c = static_cast<char>(high * 16 + low);
        if (c == '\0') return std::nullopt;
        out += c;
        i += 2;
    }
    return out;
}

}  // namespace quillory
