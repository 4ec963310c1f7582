#pragma once
// The MIME type of a file, from the extension of its name (case-insensitive). Unknown extensions
// are "application/octet-stream".

#include <string_view>

namespace quillory {

std::string_view mime_type_for_path(std::string_view path);

// True for the image types the local-file asset protocol may serve (png, jpg, jpeg, webp, gif).
bool is_servable_image_path(std::string_view path);

}  // namespace quillory
