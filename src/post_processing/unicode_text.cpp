#include "post_processing/unicode_text.h"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/ustring.h>

#include <memory>

namespace quillory::text {

namespace {

constexpr char32_t kInvalid = static_cast<char32_t>(-1);

// One case map for the root locale per thread: ucasemap_open is not free and a UCaseMap must not
// be shared between threads while in use.
UCaseMap* root_case_map() {
    struct Closer {
        void operator()(UCaseMap* map) const { ucasemap_close(map); }
    };
    thread_local std::unique_ptr<UCaseMap, Closer> map = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UCaseMap, Closer> opened(ucasemap_open("", 0, &status));
        return opened;
    }();
    return map.get();
}

using Utf8CaseFunction = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

std::string map_case(std::string_view text, Utf8CaseFunction function) {
    if (text.empty()) return {};
    UCaseMap* map = root_case_map();
    std::string out(text.size() + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t written = function(map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                   static_cast<int32_t>(text.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(written), '\0');
            continue;
        }
        if (U_FAILURE(status) || map == nullptr) break;
        out.resize(static_cast<std::size_t>(written));
        return out;
    }
    // ICU could not map (it only fails on allocation); the text unchanged is the safe answer.
    return std::string(text);
}

}  // namespace

Utf8Char decode_utf8_at(std::string_view text, std::size_t offset) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(offset);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    char32_t code_point = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code_point = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code_point = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code_point = lead & 0x07, minimum = 0x10000;
    } else {
        return {kInvalid, 1};
    }
    if (offset + length > text.size()) return {kInvalid, 1};
    for (std::size_t i = 1; i < length; ++i) {
        unsigned char next = byte(offset + i);
        if ((next & 0xC0) != 0x80) return {kInvalid, 1};
        code_point = (code_point << 6) | (next & 0x3F);
    }
    if (code_point < minimum || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
        return {kInvalid, 1};
    return {code_point, length};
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

bool is_unicode_white_space(char32_t c) {
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return c != kInvalid && u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool is_alphabetic(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return c >= 0xAA && c != kInvalid && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

std::string_view trim_unicode_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        Utf8Char c = decode_utf8_at(text, begin);
        if (!c.valid() || !is_unicode_white_space(c.code_point)) break;
        begin += c.length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last character (at most three continuation bytes).
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        Utf8Char c = decode_utf8_at(text, start);
        if (!c.valid() || start + c.length != end || !is_unicode_white_space(c.code_point)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string to_lower_full(std::string_view text) {
    bool ascii = true;
    for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    return map_case(text, ucasemap_utf8ToLower);
}

std::string upper_case_of(char32_t c) {
    if (c < 0x80) return std::string(1, static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
    std::string single;
    append_utf8(single, c);
    return map_case(single, ucasemap_utf8ToUpper);
}

std::u32string lower_case_of(char32_t c) {
    if (c < 0x80) return std::u32string(1, c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    std::string single;
    append_utf8(single, c);
    std::string lowered = map_case(single, ucasemap_utf8ToLower);
    std::u32string out;
    for (std::size_t i = 0; i < lowered.size();) {
        Utf8Char d = decode_utf8_at(lowered, i);
        out += d.code_point;
        i += d.length;
    }
    return out;
}

}  // namespace quillory::text
