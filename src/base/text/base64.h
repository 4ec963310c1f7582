#pragma once
// Base64 as the program writes and reads raw bytes inside JSON (settings sync's blob, salt and
// avatar, which the API service checks): the standard alphabet of RFC 4648 §4 ("A-Z a-z 0-9 + /")
// with "=" padding.
//
// Writing always pads to a multiple of four characters. Reading accepts only the canonical form:
// length a multiple of four, padding exactly where the data ends and nowhere else, no character
// outside the alphabet (no white space, no line breaks, no URL-safe letters) and a last data
// character whose unused low bits are zero, so every byte string has exactly one accepted text.
//
// Stateless; any thread.

#include "base/result.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillory {

std::string encode_base64(std::span<const std::uint8_t> bytes);
// Appends the base64 of `bytes` to `out`. Appending pieces whose lengths are multiples of 3 gives
// the same text as encoding them joined.
void append_base64(std::string& out, std::span<const std::uint8_t> bytes);
inline std::string encode_base64(std::string_view bytes) {
    return encode_base64(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The decoded bytes, or the reason the text is not canonical base64, e.g.
// "invalid length 5 (not a multiple of 4)", "invalid character '!' at offset 3",
// "invalid padding at offset 2", "invalid last symbol 'R' at offset 2 (unused bits are not zero)".
Result<std::vector<std::uint8_t>> decode_base64(std::string_view text);

// True when decode_base64 would accept the text; for a reader that only checks the form.
bool is_canonical_base64(std::string_view text);

}  // namespace quillory
