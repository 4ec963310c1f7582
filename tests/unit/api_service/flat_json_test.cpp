#include "api_service/flat_json.h"

#include <gtest/gtest.h>

#include <string>

namespace quillory::api {
namespace {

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
    };
    for (const Case& c : cases) {
        auto object = read_flat_json_object(c.body);
        if (c.error == nullptr) {
            EXPECT_TRUE(object.ok()) << c.body.substr(0, 40) << ": " << object.error();
        } else {
            ASSERT_FALSE(object.ok()) << c.body.substr(0, 40);
            EXPECT_EQ(object.error(), c.error) << c.body.substr(0, 40);
        }
    }
    const auto object = *read_flat_json_object(R"({"a":"x","b":7,"g":[1,[2]],"h":{"i":{}},"a":"y"})");
    EXPECT_EQ(object["a"], "y");
    EXPECT_EQ(object["b"], 7);
    EXPECT_EQ(object["g"], nlohmann::json::array());
    EXPECT_EQ(object["h"], nlohmann::json::object());
}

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
