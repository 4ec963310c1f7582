/*
 * Streams a request body through nlohmann's SAX interface into a handler that tracks nesting depth
 * and the current outer key, copying only wanted top-level members and recording why it stopped.
 * read_flat_json_object() maps that reason, or a plain parse failure, to a 400 text.
 * JsonDepthScanner does a cheaper bracket count over raw pieces as they arrive, with the same
 * 32-level limit.
 */
#include "api_service/flat_json.h"

#include <string>

namespace quillory::api {

namespace {

using nlohmann::json;

// Why the handler itself returned false, as opposed to a syntax error reported through
// parse_error.
enum class Stop { none, not_object, too_deep, repeated };

// nlohmann's SAX parser keeps one bit per open level and no tree; this handler keeps only the
// wanted members of the outer object.
class FlatObjectReader : public nlohmann::json_sax<json> {
public:
    // Keeps the caller's initializer_list, whose elements live only for the
    // read_flat_json_object() call, so a reader must not outlive it.
    explicit FlatObjectReader(std::initializer_list<std::string_view> wanted) : m_wanted(wanted) {}

    json object = json::object();
    Stop stop = Stop::none;
    std::string repeated;

    bool null() override { return member(nullptr); }
    bool boolean(bool value) override { return member(value); }
    bool number_integer(number_integer_t value) override { return member(value); }
    bool number_unsigned(number_unsigned_t value) override { return member(value); }
    bool number_float(number_float_t value, const string_t&) override { return member(value); }
    bool string(string_t& value) override { return member(std::move(value)); }
    bool binary(binary_t&) override { return member(nullptr); }

    bool start_object(std::size_t) override { return open(json::object()); }
    bool start_array(std::size_t) override {
        if (m_depth == 0) {
            stop = Stop::not_object;
            return false;
        }
        return open(json::array());
    }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    // Only outer keys matter; m_keep then decides whether the value that follows is stored, and
    // duplicates of unwanted keys pass unchecked.
    bool key(string_t& name) override {
        if (m_depth != 1) return true;
        m_keep = false;
        for (std::string_view wanted : m_wanted) m_keep = m_keep || name == wanted;
        if (!m_keep) return true;
        if (object.contains(name)) {
            stop = Stop::repeated;
            repeated = std::move(name);
            return false;
        }
        m_key = std::move(name);
        return true;
    }
    // Leaves stop at none, so a syntax error reads as invalid JSON.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool member(json value) {
        // A bare scalar at the top is not an object.
        if (m_depth == 0) {
            stop = Stop::not_object;
            return false;
        }
        if (m_depth == 1 && m_keep) object[m_key] = std::move(value);
        return true;
    }
    bool open(json empty) {
        // m_depth counts open levels, the outer object being 1: opening a 33rd level finds 32 and
        // stops.
        if (m_depth >= k_max_json_depth) {
            stop = Stop::too_deep;
            return false;
        }
        if (m_depth == 1 && m_keep) object[m_key] = std::move(empty);
        ++m_depth;
        return true;
    }
    bool close() {
        --m_depth;
        return true;
    }

    const std::initializer_list<std::string_view> m_wanted;
    size_t m_depth = 0;
    bool m_keep = false;
    std::string m_key;
};

}  // namespace

Result<json> read_flat_json_object(std::string_view body, std::initializer_list<std::string_view> members) {
    FlatObjectReader reader(members);
    const bool read = json::sax_parse(body.begin(), body.end(), &reader);
    // Stop reasons are checked first because each of them also makes sax_parse return false.
    if (reader.stop == Stop::not_object) return Error{"the request body must be a JSON object"};
    if (reader.stop == Stop::too_deep) return Error{k_nested_too_deep_text};
    if (reader.stop == Stop::repeated) return Error{"the request body has \"" + reader.repeated + "\" more than once"};
    if (!read) return Error{"the request body is not valid JSON"};
    return std::move(reader.object);
}

bool JsonDepthScanner::feed(std::string_view piece) {
    for (const char c : piece) {
        if (m_in_string) {
            // The character after a backslash is skipped, so \" does not end the string; this
            // state carries across pieces.
            if (m_escaped) m_escaped = false;
            else if (c == '\\') m_escaped = true;
            else if (c == '"') m_in_string = false;
        } else if (c == '"') {
            m_in_string = true;
        } else if (c == '[' || c == '{') {
            if (++m_depth > k_max_json_depth) return false;
        } else if ((c == ']' || c == '}') && m_depth > 0) {
            --m_depth;
        }
    }
    return true;
}

}  // namespace quillory::api
