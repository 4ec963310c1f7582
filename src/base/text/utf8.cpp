/*
 * Decodes, validates, cleans and encodes UTF-8. decode_utf8_at is the single decoder: it reads the
 * lead byte, narrows the allowed range of the second byte, and stops at the first byte that does
 * not fit, reporting how many bytes the ill-formed stretch covers. is_valid_utf8 and clean_utf8
 * step through a text by the lengths it returns. append_utf8 does the reverse without checking its
 * input.
 */
#include "base/text/utf8.h"

namespace quillory {

Utf8Char decode_utf8_at(std::string_view text, std::size_t offset) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(offset);
    if (lead < 0x80) return {lead, 1};
    // Expected length and the allowed range of the second byte (Unicode Table 3-7): the narrow
    // ranges after E0, ED, F0 and F4 are what keep out overlong forms, surrogates and values past
    // U+10FFFF, and they make such a sequence end its maximal subpart at the lead byte.
    std::size_t length = 0;
    char32_t code_point = 0;
    unsigned char low = 0x80, high = 0xBF;
    // C0 and C1 could only start overlong two-byte forms, so they fall to the invalid branch along
    // with F5–FF and lone continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code_point = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code_point = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {kInvalidCodePoint, 1};
    }
    std::size_t taken = 1;
    // Reaching the end of the text also makes the sequence ill-formed: "\xE2\x82" at the end
    // decodes as invalid with length 2.
    while (taken < length && offset + taken < text.size()) {
        const unsigned char next = byte(offset + taken);
        if (next < (taken == 1 ? low : 0x80) || next > (taken == 1 ? high : 0xBF)) break;
        code_point = (code_point << 6) | (next & 0x3F);
        ++taken;
    }
    // For "\xE0\x80", 0x80 is below E0's low bound of 0xA0, so taken stays 1. Only the lead byte
    // is marked invalid, and the next byte is decoded on its own.
    if (taken < length) return {kInvalidCodePoint, taken};
    return {code_point, length};
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char c = decode_utf8_at(text, i);
        if (!c.valid()) return false;
        i += c.length;
    }
    return true;
}

std::string clean_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char c = decode_utf8_at(text, i);
        if (c.valid()) out.append(text.substr(i, c.length));
        else out += "\xEF\xBF\xBD";
        i += c.length;
    }
    return out;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace quillory
