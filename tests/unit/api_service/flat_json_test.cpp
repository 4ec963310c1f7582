/*
 * Tests the reader that takes a request body as one JSON object and keeps only the named top-level
 * members. Also tests the scanner that bounds bracket nesting while a body arrives in pieces.
 * Nested values come back only as an empty array or object, so callers see their kind but not
 * their contents.
 */
#include "api_service/flat_json.h"

#include <gtest/gtest.h>

#include <string>

namespace quillory::api {
namespace {

// The member names the tests ask for. Any other top-level member is skipped.
const std::initializer_list<std::string_view> k_members = {"a", "b", "c", "d", "e", "f", "g", "h"};

TEST(FlatJson, ReadsTheOuterObjectAndKeepsNestedValuesOnlyAsTheirKind) {
    struct Case {
        std::string body;
        const char* error;  // nullptr: read
    };
    const Case cases[] = {
        {R"({"a":"x","b":7,"c":-1,"d":1.5,"e":null,"f":true,"g":[1,[2]],"h":{"i":{}}})", nullptr},
        {"[1,2]", "the request body must be a JSON object"},
        {"\"text\"", "the request body must be a JSON object"},
        {"", "the request body is not valid JSON"},
        {"{\"a\":1} {}", "the request body is not valid JSON"},
        {"{\"a\":\"\xFF\"}", "the request body is not valid JSON"},
        {"{\"a\":" + std::string(31, '[') + std::string(31, ']') + "}", nullptr},
        {"{\"a\":" + std::string(32, '[') + std::string(32, ']') + "}", "the request body is nested deeper than 32 levels"},
        {"{\"a\":" + std::string(1 << 20, '['), "the request body is nested deeper than 32 levels"},
        {R"({"a":"x","b":1,"a":"y"})", "the request body has \"a\" more than once"},
        {R"({"a":"x","\u0061":"y"})", "the request body has \"a\" more than once"},
        {R"({"a":{"a":1,"a":2}})", nullptr},      // inside a member, names are not looked at
        {R"({"z":1,"z":2,"a":"x"})", nullptr},   // nor among members no one reads
    };
    for (const Case& c : cases) {
        auto object = read_flat_json_object(c.body, k_members);
        if (c.error == nullptr) {
            EXPECT_TRUE(object.ok()) << c.body.substr(0, 40) << ": " << object.error();
        } else {
            ASSERT_FALSE(object.ok()) << c.body.substr(0, 40);
            EXPECT_EQ(object.error(), c.error) << c.body.substr(0, 40);
        }
    }
    // Scalars are kept as given, "g" and "h" come back empty, and "z", which was not asked for, is
    // dropped.
    const auto object = *read_flat_json_object(R"({"a":"x","b":7,"g":[1,[2]],"h":{"i":{}},"z":"skipped"})", k_members);
    EXPECT_EQ(object, (nlohmann::json{{"a", "x"}, {"b", 7}, {"g", nlohmann::json::array()}, {"h", nlohmann::json::object()}}));
}

TEST(FlatJson, KeepsOnlyTheMembersAskedForHoweverManyTheBodyHas) {
    std::string body = "{";
    for (int i = 0; i < 200000; ++i) body += "\"m" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    body += "\"a\":\"kept\"}";
    const auto object = read_flat_json_object(body, k_members);
    ASSERT_TRUE(object.ok()) << object.error();
    EXPECT_EQ(*object, (nlohmann::json{{"a", "kept"}}));
}

// Depth is counted only outside strings, and a piece boundary may split an escape. A backslash at
// the end of one piece still escapes the quote that starts the next piece. An escaped backslash
// leaves the following quote to close the string, so the 33 brackets after it count and are
// refused.
TEST(FlatJson, DepthScannerFollowsBracketsOutsideStringsAcrossPieces) {
    struct Case {
        std::vector<std::string> pieces;
        bool within;
    };
    const std::string deep = std::string(33, '[');
    const Case cases[] = {
        {{std::string(32, '[')}, true},
        {{deep}, false},
        {{std::string(16, '{'), std::string(17, '[')}, false},
        {{"[]" + std::string(100, ' ') + std::string(32, '[')}, true},
        {{"{\"a\":\"" + deep + "\"}"}, true},
        {{"{\"a\":\"\\", "\"" + deep + "\"}"}, true},  // an escaped quote split across pieces
        {{"{\"a\":\"\\\\\"", deep}, false},            // an escaped backslash ends the string
    };
    for (const Case& c : cases) {
        JsonDepthScanner scanner;
        bool within = true;
        for (const std::string& piece : c.pieces) within = within && scanner.feed(piece);
        EXPECT_EQ(within, c.within) << c.pieces.front().substr(0, 40);
    }
}

}  // namespace
}  // namespace quillory::api
