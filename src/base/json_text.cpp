/*
 * Parses JSON text strictly into Json, by recursive descent over one byte cursor. Each parse_ step
 * returns false after fail() records a message and offset, and run turns that into "<what> at line
 * L column C". Duplicate keys are either kept in text order or replaced, with the later value
 * taking the earlier key's place. Decoded strings are checked as UTF-8. Integers become uint64 or
 * int64, and everything else becomes double.
 */
#include "base/json_text.h"

#include "base/text/utf8.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quillory {
namespace {

// Set by fail(). After a failure, each caller returns false at once, so the kept fault is the
// first one found.
struct ParseFault {
    std::string what;
    std::size_t offset;  // index of the offending byte, or the text's size at its end
};

class Parser {
public:
    Parser(std::string_view text, DuplicateKeys duplicates) : m_text(text), m_duplicates(duplicates) {}

    Result<Json> run() {
        Json value;
        skip_space();
        if (!parse_value(value)) return fault_error();
        skip_space();
        if (!at_end()) {
            fail("trailing characters");
            return fault_error();
        }
        return value;
    }

private:
    bool at_end() const { return m_pos >= m_text.size(); }
    char peek() const { return m_text[m_pos]; }

    bool fail(std::string what) {
        m_fault = ParseFault{std::move(what), m_pos};
        return false;
    }

    Error fault_error() const {
        std::size_t line = 1, line_start = 0;
        const std::size_t end = std::min(m_fault.offset, m_text.size());
        for (std::size_t i = 0; i < end; ++i) {
            if (m_text[i] == '\n') {
                ++line;
                line_start = i + 1;
            }
        }
        // A fault at a byte names that byte's column; at the end, the column of the last byte.
        const std::size_t column = m_fault.offset < m_text.size() ? end - line_start + 1 : end - line_start;
        return Error{m_fault.what + " at line " + std::to_string(line) + " column " + std::to_string(column)};
    }

    void skip_space() {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++m_pos;
    }

    bool parse_value(Json& out) {
        if (at_end()) return fail("EOF while parsing a value");
        switch (peek()) {
            case 'n': return parse_literal("null", out, Json(nullptr));
            case 't': return parse_literal("true", out, Json(true));
            case 'f': return parse_literal("false", out, Json(false));
            case '"': {
                std::string text;
                if (!parse_string(text)) return false;
                out = Json(std::move(text));
                return true;
            }
            case '[': return parse_array(out);
            case '{': return parse_object(out);
            default:
                if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return parse_number(out);
                return fail("expected value");
        }
    }

    // The fault points at the first byte that differs, so "nulx" reports "expected ident" at x,
    // and "nul" at the end reports EOF.
    bool parse_literal(std::string_view word, Json& out, Json value) {
        for (char c : word) {
            if (at_end()) return fail("EOF while parsing a value");
            if (peek() != c) return fail("expected ident");
            ++m_pos;
        }
        out = std::move(value);
        return true;
    }

    // Arrays and objects share one counter, which is incremented before the check, so at most
    // kJsonDepthLimit - 1 of them can be open at once. That bounds the recursion on deeply nested
    // input.
    bool enter() {
        if (++m_depth >= kJsonDepthLimit) return fail("recursion limit exceeded");
        return true;
    }

    bool parse_array(Json& out) {
        if (!enter()) return false;
        ++m_pos;  // '['
        out = Json::array();
        skip_space();
        if (!at_end() && peek() == ']') {
            ++m_pos;
            --m_depth;
            return true;
        }
        for (;;) {
            Json element;
            if (!parse_value(element)) return false;
            out.push_back(std::move(element));
            skip_space();
            if (at_end()) return fail("EOF while parsing a list");
            if (peek() == ',') {
                ++m_pos;
                skip_space();
                // For "[1,]" the fault points at the closing bracket.
                if (!at_end() && peek() == ']') return fail("trailing comma");
                continue;
            }
            if (peek() == ']') {
                ++m_pos;
                --m_depth;
                return true;
            }
            return fail("expected `,` or `]`");
        }
    }

    bool parse_object(Json& out) {
        if (!enter()) return false;
        ++m_pos;  // '{'
        out = Json::object();
        skip_space();
        if (!at_end() && peek() == '}') {
            ++m_pos;
            --m_depth;
            return true;
        }
        // Members are gathered first and put into the object once their number is known: the
        // ordered map's vector holds pairs with a const key, which it copies (values included)
        // whenever it grows, and a value can be a text of many megabytes.
        std::vector<std::pair<std::string, Json>> members;
        for (;;) {
            if (at_end()) return fail("EOF while parsing an object");
            if (peek() != '"') return fail("key must be a string");
            std::string key;
            if (!parse_string(key)) return false;
            skip_space();
            if (at_end()) return fail("EOF while parsing an object");
            if (peek() != ':') return fail("expected `:`");
            ++m_pos;
            skip_space();
            Json value;
            if (!parse_value(value)) return false;
            members.emplace_back(std::move(key), std::move(value));
            skip_space();
            if (at_end()) return fail("EOF while parsing an object");
            if (peek() == ',') {
                ++m_pos;
                skip_space();
                if (!at_end() && peek() == '}') return fail("trailing comma");
                continue;
            }
            if (peek() == '}') {
                ++m_pos;
                --m_depth;
                // Reserving on the underlying vector lets the appends below run without regrowth.
                // With last-wins, duplicates just leave some reserved room unused.
                static_cast<Json::object_t::Container&>(out.get_ref<Json::object_t&>()).reserve(members.size());
                for (auto& [key, value] : members) add_member(out, std::move(key), std::move(value));
                return true;
            }
            return fail("expected `,` or `}`");
        }
    }

    // Keep appends straight to the vector, bypassing the map's lookup. Otherwise operator[] finds
    // an earlier key and overwrites its value in place.
    void add_member(Json& object, std::string key, Json value) {
        auto& members = object.get_ref<Json::object_t&>();
        if (m_duplicates == DuplicateKeys::Keep) {
            // The ordered map is a vector underneath; appending keeps both members in text order.
            static_cast<Json::object_t::Container&>(members).emplace_back(std::move(key), std::move(value));
        } else {
            members[std::move(key)] = std::move(value);
        }
    }

    // Digits are taken most significant first: "00e9" gives 0xE9. Any other byte is an invalid
    // escape at that byte.
    bool parse_hex4(std::uint32_t& unit) {
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end()) return fail("EOF while parsing a string");
            const char c = peek();
            int digit;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            else return fail("invalid escape");
            unit = unit * 16 + static_cast<std::uint32_t>(digit);
            ++m_pos;
        }
        return true;
    }

    // Entered at the opening quote. Raw bytes are copied unchanged, so malformed UTF-8 in the text
    // is caught only by the final check.
    bool parse_string(std::string& out) {
        ++m_pos;  // opening quote
        const std::size_t start = m_pos;
        for (;;) {
            if (at_end()) return fail("EOF while parsing a string");
            const char c = peek();
            if (c == '"') {
                ++m_pos;
                break;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                return fail("control character (\\u0000-\\u001F) found while parsing a string");
            }
            if (c != '\\') {
                // The plain run up to the next quote, escape or control byte in one append: a long
                // text without escapes (base64 of a sync blob, up to 19 MB) is then allocated once
                // at its size instead of growing by doubling.
                std::size_t end = m_pos + 1;
                while (end < m_text.size() && m_text[end] != '"' && m_text[end] != '\\' &&
                       static_cast<unsigned char>(m_text[end]) >= 0x20) {
                    ++end;
                }
                out.append(m_text, m_pos, end - m_pos);
                m_pos = end;
                continue;
            }
            ++m_pos;
            if (at_end()) return fail("EOF while parsing a string");
            const char e = peek();
            ++m_pos;
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    std::uint32_t unit;
                    if (!parse_hex4(unit)) return false;
                    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("lone trailing surrogate in hex escape");
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        if (m_text.substr(m_pos, 2) != "\\u") {
                            return fail("lone leading surrogate in hex escape");
                        }
                        m_pos += 2;
                        std::uint32_t low;
                        if (!parse_hex4(low)) return false;
                        if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    }
                    append_utf8(out, unit);
                    break;
                }
                default:
                    // Steps back so the fault names the escape letter rather than the byte after
                    // it.
                    --m_pos;
                    return fail("invalid escape");
            }
        }
        // Decoded escapes are valid by construction, so this check catches bad raw bytes. The
        // fault is placed at the string's first content byte.
        if (!is_valid_utf8(out)) {
            m_pos = start;
            return fail("invalid unicode code point");
        }
        return true;
    }

    // Follows JSON's number grammar: a leading zero takes no further digits ("01" fails at the 1),
    // and a dot or exponent needs a digit after it. 18446744073709551615 fits uint64, while one
    // more becomes a double, as does anything below INT64_MIN.
    bool parse_number(Json& out) {
        const std::size_t start = m_pos;
        const bool negative = peek() == '-';
        if (negative) ++m_pos;
        auto digit_here = [&] { return !at_end() && peek() >= '0' && peek() <= '9'; };
        if (!digit_here()) return at_end() ? fail("EOF while parsing a value") : fail("invalid number");
        if (peek() == '0') {
            ++m_pos;
            if (digit_here()) return fail("invalid number");
        } else {
            while (digit_here()) ++m_pos;
        }
        bool is_float = false;
        if (!at_end() && peek() == '.') {
            is_float = true;
            ++m_pos;
            if (!digit_here()) return at_end() ? fail("EOF while parsing a value") : fail("invalid number");
            while (digit_here()) ++m_pos;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            is_float = true;
            ++m_pos;
            if (!at_end() && (peek() == '+' || peek() == '-')) ++m_pos;
            if (!digit_here()) return at_end() ? fail("EOF while parsing a value") : fail("invalid number");
            while (digit_here()) ++m_pos;
        }
        const char* first = m_text.data() + start;
        const char* last = m_text.data() + m_pos;
        if (!is_float) {
            if (negative) {
                std::int64_t value;
                if (auto [p, ec] = std::from_chars(first, last, value); ec == std::errc{} && p == last) {
                    out = Json(value);
                    return true;
                }
            } else {
                std::uint64_t value;
                if (auto [p, ec] = std::from_chars(first, last, value); ec == std::errc{} && p == last) {
                    out = Json(value);
                    return true;
                }
            }
            // Integers beyond 64 bits are read as floating point.
        }
        double value = 0;
        auto [p, ec] = std::from_chars(first, last, value);
        // from_chars reports both overflow and underflow as result_out_of_range; the magnitude
        // test tells them apart. "1e-400" reads as 0.0, while "1e400" fails at the number's first
        // byte.
        if (ec == std::errc::result_out_of_range && !decimal_magnitude_positive(first, last)) {
            value = negative ? -0.0 : 0.0;  // underflow reads as zero
        } else if (ec != std::errc{} || p != last || !std::isfinite(value)) {
            m_pos = start;
            return fail("number out of range");
        }
        out = Json(value);
        return true;
    }

    // Whether a number text too large or too small for a double is the large kind: the decimal
    // exponent of its first significant digit is positive.
    static bool decimal_magnitude_positive(const char* first, const char* last) {
        // For "123.4e5": three integer digits and exponent 5 give a magnitude of 2+5 = 7, so the
        // number is large. For "0.00012e-400": three leading fraction zeros give -400-3-1 = -404,
        // so it is small.
        long long int_digits = 0, leading_fraction_zeros = 0, exponent = 0;
        bool in_fraction = false, significant = false;
        const char* q = first;
        if (*q == '-') ++q;
        for (; q != last && *q != 'e' && *q != 'E'; ++q) {
            if (*q == '.') {
                in_fraction = true;
            } else if (!in_fraction) {
                if (*q != '0' || significant) {
                    significant = true;
                    ++int_digits;
                }
            } else if (!significant) {
                if (*q == '0') ++leading_fraction_zeros;
                else significant = true;
            }
        }
        if (q != last) {
            ++q;
            bool minus = false;
            if (*q == '+' || *q == '-') minus = *q++ == '-';
            // The exponent is capped at a million, so a long run of exponent digits cannot
            // overflow the counter.
            for (; q != last; ++q) exponent = std::min<long long>(exponent * 10 + (*q - '0'), 1'000'000);
            if (minus) exponent = -exponent;
        }
        const long long magnitude = int_digits > 0 ? int_digits - 1 + exponent : exponent - leading_fraction_zeros - 1;
        return magnitude > 0;
    }

    // A view only: the text must outlive the Parser, as it does inside parse_json_text.
    std::string_view m_text;
    DuplicateKeys m_duplicates;
    // Byte offset of the next unread byte; also the offset fail() records.
    std::size_t m_pos = 0;
    int m_depth = 0;
    ParseFault m_fault;
};

}  // namespace

// A fresh Parser per call, so calls share no state and may run on any thread.
Result<Json> parse_json_text(std::string_view text, DuplicateKeys duplicates) {
    return Parser(text, duplicates).run();
}

}  // namespace quillory
