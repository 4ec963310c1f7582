/*
 * Lower-cases ASCII letters and the three-byte Kelvin sign, working byte by byte and copying
 * everything else unchanged.
 */
#include "transcribe/marker_case.h"

namespace quillory {

std::string lower_case_for_markers(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch >= 'A' && ch <= 'Z') {
            out.push_back(static_cast<char>(ch - 'A' + 'a'));
        } else if (text.substr(i, 3) == "\xE2\x84\xAA") {  // U+212A KELVIN SIGN
            out.push_back('k');
            // Skips the sign's two remaining bytes so they are not copied after the 'k'.
            i += 2;
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

}  // namespace quillory
