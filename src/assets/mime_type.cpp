/*
 * Maps a path's extension, compared in lower case, to a MIME type through a fixed table searched
 * in order, and separately tells which image extensions local files may be served with.
 */
#include "assets/mime_type.h"

#include "base/text/ascii.h"

#include <array>
#include <string>
#include <utility>

namespace quillory {

namespace {

// Only the last path segment counts, so a dot in a folder name is ignored: "/v1.2/readme" has no
// extension and "/img/A.PNG" gives "png". A leading dot alone, as in ".env", is not an extension.
std::string lower_extension(std::string_view path) {
    const auto slash = path.find_last_of('/');
    const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return lower_ascii(name.substr(dot + 1));
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kTypes{{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"webp", "image/webp"},
    {"gif", "image/gif"},
    {"ico", "image/x-icon"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"woff2", "font/woff2"},
    {"woff", "font/woff"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain"},
    {"wasm", "application/wasm"},
}};

}  // namespace

// An empty or unknown extension matches no table key and falls through to the generic type.
std::string_view mime_type_for_path(std::string_view path) {
    const std::string ext = lower_extension(path);
    for (const auto& [extension, type] : kTypes)
        if (extension == ext) return type;
    return "application/octet-stream";
}

bool is_servable_image_path(std::string_view path) {
    const std::string ext = lower_extension(path);
    return ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "webp" || ext == "gif";
}

}  // namespace quillory
