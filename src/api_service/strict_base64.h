#pragma once
// Checks that a text is base64 exactly as the program writes and reads it: RFC 4648 standard
// alphabet, "=" padding to a multiple of four, no other characters, zero leftover bits. The
// service only checks the form; it never decodes a sync copy. Pure; any thread.

#include <string_view>

namespace quillory::api {

bool is_canonical_base64(std::string_view text);

}  // namespace quillory::api
