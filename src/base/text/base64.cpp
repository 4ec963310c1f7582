#include "base/text/base64.h"

#include <sodium.h>

#include <cstdio>

namespace quillory {
namespace {

// Value of an alphabet character, or -1.
int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// A character as an error text shows it: printable ASCII quoted, anything else as its byte value,
// so a hostile text cannot put control characters into a message.
std::string shown(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) return std::string("'") + c + "'";
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "byte 0x%02X", byte);
    return buffer;
}

// Checks the text against the canonical form; libsodium's decoder does the decoding itself, but
// its verdict is a bare failure and the user needs to know what was wrong.
Result<void> check_canonical(std::string_view text) {
    const std::size_t length = text.size();
    if (length % 4 != 0) {
        return Error{"invalid length " + std::to_string(length) + " (not a multiple of 4)"};
    }
    std::size_t data_end = length;  // index of the first "="
    if (length >= 1 && text[length - 1] == '=') {
        data_end = length - 1;
        if (length >= 2 && text[length - 2] == '=') data_end = length - 2;
    }
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '=') {
            if (i < data_end) return Error{"invalid padding at offset " + std::to_string(i)};
            continue;
        }
        if (sextet(c) < 0) return Error{"invalid character " + shown(c) + " at offset " + std::to_string(i)};
    }
    if (data_end < length) {
        // One "=" leaves 2 unused bits in the last data character, two leave 4.
        const std::size_t last = data_end - 1;
        const int unused_mask = data_end == length - 1 ? 0x03 : 0x0F;
        if ((sextet(text[last]) & unused_mask) != 0) {
            return Error{"invalid last symbol " + shown(text[last]) + " at offset " + std::to_string(last) +
                         " (unused bits are not zero)"};
        }
    }
    return {};
}

}  // namespace

std::string encode_base64(std::span<const std::uint8_t> bytes) {
    std::string text;
    append_base64(text, bytes);
    return text;
}

void append_base64(std::string& out, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    const std::size_t with_nul = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    const std::size_t start = out.size();
    out.resize(start + with_nul);
    sodium_bin2base64(out.data() + start, with_nul, bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(start + with_nul - 1);
}

bool is_canonical_base64(std::string_view text) { return static_cast<bool>(check_canonical(text)); }

Result<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    TRY(check_canonical(text));
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3);
    if (bytes.empty()) return bytes;
    std::size_t decoded = 0;
    const char* end = nullptr;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &decoded, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        // Unreachable after the check above; kept so a disagreement can never pass bad data on.
        return Error{"invalid base64"};
    }
    bytes.resize(decoded);
    return bytes;
}

}  // namespace quillory
