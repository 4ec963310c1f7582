// The plaintext of settings sync: its exact compact text, the reader's tolerance (order, white
// space, unknown keys, absent avatar) and refusals (duplicates, missing or mistyped records, not
// an object), and the avatar-name rule.

#include "services/sync_payload.h"

#include <gtest/gtest.h>

#include <regex>

namespace quillory {
namespace {

// Builds a payload with a non-default value in every record. It includes a regex macro with
// backslashes and a dictionary word with a non-ASCII letter and embedded quotes, so writing must
// escape them and reading must restore them exactly.
SyncPayload sample_payload() {
    SyncPayload payload;
    payload.macros = {{"brb", "be right back", MacroKind::Exact}, {"\\bteh\\b", "the", MacroKind::Regex}};
    payload.dictionary = {"Quillory", "naïve \"quoted\""};
    payload.overlay.avatar_path = "avatar.png";
    payload.overlay.size = OverlaySize::Large;
    // Background mode carries its timeout, which the writer puts beside the kind as
    // "timeout_secs"; the always-visible default has no timeout key at all.
    payload.overlay.visibility = VisibilityMode::background_mode(5);
    payload.overlay.positions["DP-1"] = {10, -20};
    payload.post_processing.punctuation_words = true;
    // The avatar bytes are an opaque string to the payload; the writer copies them unchanged into
    // the last key.
    payload.avatar_bytes_b64 = "iVBORw0KGgo=";
    return payload;
}

// The whole text is compared, which fixes several things at once. Records come in order and fields
// in a fixed order, with no white space. Each backslash in the pattern is doubled and the
// dictionary quotes are escaped, while the non-ASCII letter is written as it is. Fields the sample
// leaves unset, such as the three colors, still appear with their default values.
TEST(SyncPayload, WritesTheCompactTextWithKeysInRecordOrder) {
    EXPECT_EQ(write_sync_payload(sample_payload()),
              R"({"macros":[{"pattern":"brb","replacement":"be right back","kind":"exact"},)"
              R"({"pattern":"\\bteh\\b","replacement":"the","kind":"regex"}],)"
              R"("dictionary":["Quillory","naïve \"quoted\""],)"
              R"("overlay":{"avatar_path":"avatar.png","recording_color":"#fbbf24","done_color":"#16a34a",)"
              R"("error_color":"#dc2626","size":"large","visibility":{"kind":"background-mode","timeout_secs":5},)"
              R"("hide_on_fullscreen":false,"glow_enabled":true,"positions":{"DP-1":{"x":10,"y":-20}}},)"
              R"("post_processing":{"auto_capitalize":true,"punctuation_words":true,"code_mode_lowercase":true},)"
              R"("avatar_bytes_b64":"iVBORw0KGgo="})");
}

// A default payload shows every default: empty lists and position map, "medium" size and
// always-visible with no timeout. Both avatar fields are written as explicit nulls rather than
// left out.
TEST(SyncPayload, WritesAMissingAvatarAsNull) {
    EXPECT_EQ(write_sync_payload(SyncPayload{}),
              R"({"macros":[],"dictionary":[],"overlay":{"avatar_path":null,"recording_color":"#fbbf24",)"
              R"("done_color":"#16a34a","error_color":"#dc2626","size":"medium","visibility":{"kind":"always-visible"},)"
              R"("hide_on_fullscreen":false,"glow_enabled":true,"positions":{}},)"
              R"("post_processing":{"auto_capitalize":true,"punctuation_words":false,"code_mode_lowercase":true},)"
              R"("avatar_bytes_b64":null})");
}

TEST(SyncPayload, ReadsBackWhatItWrites) {
    const SyncPayload payload = sample_payload();
    auto read = read_sync_payload(write_sync_payload(payload));
    ASSERT_TRUE(read) << read.error();
    // The round trip relies on the payload's equality covering every field, including the position
    // map and the optional avatar bytes.
    EXPECT_EQ(*read, payload);
}

// Four partial records without the outer braces, so tests can wrap, extend or reorder them; the
// fields they leave out must come back as defaults.
constexpr const char* kRecords =
    R"("macros":[],"dictionary":["x"],"overlay":{"size":"small"},"post_processing":{"auto_capitalize":false})";

TEST(SyncPayload, ReaderTakesAnyOrderWhiteSpaceUnknownKeysAndAnAbsentAvatar) {
    // Four texts must read to the same values. The first has the records only and the second adds
    // an explicit null avatar. The third is wrapped in spaces, tabs and CR LF and carries an
    // unknown object-valued key. The fourth has shuffled keys with an unknown array key among
    // them.
    const std::vector<std::string> accepted = {
        std::string("{") + kRecords + "}",
        std::string("{") + kRecords + R"(,"avatar_bytes_b64":null})",
        std::string(" \n\t{") + kRecords + R"(,"theme":{"from":"a newer program"}}  )" + "\r\n",
        R"({"post_processing":{"auto_capitalize":false},"avatar_bytes_b64":null,"overlay":{"size":"small"},)"
        R"("dictionary":["x"],"extra":[1,2],"macros":[]})",
    };
    for (const auto& text : accepted) {
        auto read = read_sync_payload(text);
        ASSERT_TRUE(read) << text << ": " << read.error();
        EXPECT_EQ(read->dictionary, std::vector<std::string>{"x"});
        EXPECT_EQ(read->overlay.size, OverlaySize::Small);
        EXPECT_EQ(read->overlay.recording_color, "#fbbf24");  // defaults fill the rest of a record
        EXPECT_FALSE(read->post_processing.auto_capitalize);
        // An absent avatar and a null avatar both read as no value.
        EXPECT_FALSE(read->avatar_bytes_b64.has_value());
    }
}

TEST(SyncPayload, ReaderRefusesWithTheFaultAndItsPosition) {
    struct Case {
        std::string text;
        std::string error;  // the text before " at line ..."
    };
    // Empty records such as "overlay":{} are accepted, yet a macro without "kind" is refused, so
    // required fields differ by level. A top-level value that is not an object is refused whatever
    // its type.
    const std::vector<Case> cases = {
        {std::string("{") + kRecords + R"(,"macros":[]})", "duplicate field `macros`"},
        {std::string("{") + kRecords + R"(,"avatar_bytes_b64":null,"avatar_bytes_b64":"AA=="})",
         "duplicate field `avatar_bytes_b64`"},
        {R"({"macros":[],"overlay":{},"post_processing":{}})", "missing field `dictionary`"},
        {R"({"macros":[],"dictionary":[],"overlay":{}})", "missing field `post_processing`"},
        {R"({"macros":[],"dictionary":"x","overlay":{},"post_processing":{}})",
         "invalid type: string \"x\", expected a sequence"},
        {std::string("{") + kRecords + R"(,"avatar_bytes_b64":12})", "invalid type: integer `12`, expected a string"},
        {R"({"macros":[{"pattern":"a","replacement":"b"}],"dictionary":[],"overlay":{},"post_processing":{}})",
         "missing field `kind`"},
        {R"(["macros"])", "invalid type: sequence, expected struct SyncPayload"},
        {R"("text")", "invalid type: string \"text\", expected struct SyncPayload"},
        {"null", "invalid type: null, expected struct SyncPayload"},
        {"", "EOF while parsing a value"},
        {std::string("{") + kRecords + "} x", "trailing characters"},
    };
    // Anchored at the end, so the position must close every message.
    const std::regex position(" at line [0-9]+ column [0-9]+$");
    for (const auto& c : cases) {
        auto read = read_sync_payload(c.text);
        ASSERT_FALSE(read) << c.text;
        // Only the prefix is compared, because the position differs from case to case.
        EXPECT_EQ(read.error().substr(0, c.error.size()), c.error) << read.error();
        EXPECT_TRUE(std::regex_search(read.error(), position)) << read.error();
    }
    // Two exact messages pin the position convention. Lines count from 1, a missing field is
    // reported at the closing brace (column 2 for "{}"), and empty input is reported at column 0.
    EXPECT_EQ(read_sync_payload("{}").error(), "missing field `macros` at line 1 column 2");
    EXPECT_EQ(read_sync_payload("").error(), "EOF while parsing a value at line 1 column 0");
}

// A name passes only as "avatar." followed by one of five lower-case extensions, with no case
// change, directory part, extra character or surrounding space.
TEST(SyncPayload, OnlyTheFiveBareLowerCaseAvatarNamesPass) {
    for (std::string name : {"avatar.png", "avatar.jpg", "avatar.jpeg", "avatar.webp", "avatar.gif"}) {
        EXPECT_TRUE(is_avatar_file_name(name)) << name;
    }
    // The last name is built with length 11 so its embedded NUL stays in the string; a check that
    // stopped at the first NUL would see a valid name.
    for (const std::string& name : std::vector<std::string>{"avatar.PNG", "Avatar.png", "avatar.png.exe", "avatar.png ", " avatar.png", "avatar.",
                             "avatar", "../avatar.png", "/home/u/avatar.png", "sub/avatar.png", "avatar.bmp",
                             "xavatar.png", "", std::string("avatar.png\0", 11)}) {
        EXPECT_FALSE(is_avatar_file_name(name)) << name;
    }
}

}  // namespace
}  // namespace quillory
