#include "api_service/strict_base64.h"

namespace quillory::api {

namespace {

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

bool is_canonical_base64(std::string_view text) {
    if (text.size() % 4 != 0) return false;
    size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    const size_t data = text.size() - padding;
    for (size_t i = 0; i < data; ++i)
        if (sextet(text[i]) < 0) return false;
    if (padding == 0) return true;
    // The last data character carries 4 (one "=") or 2 (two "=") bits past the final byte; a
    // canonical encoder leaves them zero.
    const int last = sextet(text[data - 1]);
    return padding == 2 ? (last & 0x0F) == 0 : (last & 0x03) == 0;
}

}  // namespace quillory::api
