/*
 * Lower-cases and upper-cases UTF-8 text and tests letters. Plain ASCII is handled by hand, and
 * everything else goes to ICU's root-locale case map. Each thread opens its own case map on first
 * use, and map_case sizes the output buffer and returns the input unchanged when ICU reports a
 * failure.
 */
#include "post_processing/unicode_text.h"

#include "base/text/utf8.h"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/ustring.h>

#include <memory>

namespace quillory::text {

namespace {

// One case map for the root locale per thread: ucasemap_open is not free and a UCaseMap must not
// be shared between threads while in use.
UCaseMap* root_case_map() {
    struct Closer {
        void operator()(UCaseMap* map) const { ucasemap_close(map); }
    };
    // The lambda runs once per thread, at that thread's first call.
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
    // Sixteen spare bytes cover small growth. On overflow ICU returns the needed length and the
    // second call gets exactly that much; for example, a 4-byte input starts with 20 bytes, and a
    // result needing 26 is retried with 26.
    std::string out(text.size() + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t written = function(map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                   static_cast<int32_t>(text.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(written), '\0');
            continue;
        }
        // U_FAILURE ignores warnings, so an output that exactly fills the buffer without a
        // terminating NUL is still accepted. Its size comes from written, not from a terminator.
        if (U_FAILURE(status) || map == nullptr) break;
        out.resize(static_cast<std::size_t>(written));
        return out;
    }
    // ICU could not map (it only fails on allocation); the text unchanged is the safe answer.
    return std::string(text);
}

}  // namespace

bool is_alphabetic(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return c >= 0xAA && c != kInvalidCodePoint && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

std::string to_lower_full(std::string_view text) {
    bool ascii = true;
    // Pure ASCII needs no ICU. One byte at 0x80 or above sends the whole text to ICU, so context
    // rules see all of it.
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
    // Decodes ICU's UTF-8 result back into code points, which match_spoken compares one by one.
    for (std::size_t i = 0; i < lowered.size();) {
        Utf8Char d = decode_utf8_at(lowered, i);
        out += d.code_point;
        i += d.length;
    }
    return out;
}

}  // namespace quillory::text
