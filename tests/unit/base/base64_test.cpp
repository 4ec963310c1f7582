// Base64: RFC 4648 vectors both ways, and every non-canonical form refused with a text that says
// what is wrong.

#include "base/text/base64.h"

#include <gtest/gtest.h>

namespace quillory {
namespace {

// Turns the decoded bytes into a std::string so they compare directly with the input text, zero
// bytes included.
std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(StrictBase64, EncodesAndDecodesTheRfc4648Vectors) {
    // The last vector is built with an explicit length so that its trailing zero byte is part of
    // the input; its encoding also uses the '/' symbol.
    const std::vector<std::pair<std::string, std::string>> vectors = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(encode_base64(bytes), text) << text;
        auto decoded = decode_base64(text);
        ASSERT_TRUE(decoded) << text << ": " << decoded.error();
        EXPECT_EQ(text_of(*decoded), bytes) << text;
    }
}

TEST(StrictBase64, RoundTripsEveryByteValueAtEveryPaddingLength) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    // Cuts 253 to 256 leave lengths of 1, 2, 0 and 1 modulo 3, so the encodings end in two, one,
    // no and two padding signs, and the 256 cut holds every byte value.
    for (std::size_t cut = 253; cut <= 256; ++cut) {
        const std::string part = bytes.substr(0, cut);
        auto decoded = decode_base64(encode_base64(part));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(text_of(*decoded), part);
    }
}

TEST(StrictBase64, RefusesEveryNonCanonicalForm) {
    struct Case {
        std::string text;
        std::string error;
    };
    // Length is checked first: "Zg=" fails on length 3 before its padding is looked at, while
    // "Zm9v====" has length 8 and is refused for padding at offset 4. Offsets count from zero to
    // the first bad symbol, and non-printable bytes are shown in hex.
    const std::vector<Case> cases = {
        {"Zg", "invalid length 2 (not a multiple of 4)"},                        // padding missing
        {"Zm8", "invalid length 3 (not a multiple of 4)"},
        {"Zg=", "invalid length 3 (not a multiple of 4)"},                       // padding short
        {"Zg===", "invalid length 5 (not a multiple of 4)"},                     // padding extra
        {"Zm9v====", "invalid padding at offset 4"},                             // a whole group of padding
        {"Z===", "invalid padding at offset 1"},
        {"Zg=A", "invalid padding at offset 2"},                                 // padding inside
        {"=Zm9", "invalid padding at offset 0"},
        {"Zh==", "invalid last symbol 'h' at offset 1 (unused bits are not zero)"},
        {"Zm9=", "invalid last symbol '9' at offset 2 (unused bits are not zero)"},
        {"Zm-v", "invalid character '-' at offset 2"},                           // URL-safe alphabet
        {"Zm_v", "invalid character '_' at offset 2"},
        {"Zm 9", "invalid character ' ' at offset 2"},
        {"Zm9\n", "invalid character byte 0x0A at offset 3"},
        {"Zm9\xc3", "invalid character byte 0xC3 at offset 3"},
        {std::string("Zm\0v", 4), "invalid character byte 0x00 at offset 2"},
    };
    for (const auto& c : cases) {
        auto decoded = decode_base64(c.text);
        ASSERT_FALSE(decoded) << c.text;
        // The texts are compared exactly, so any change of wording fails here.
        EXPECT_EQ(decoded.error(), c.error);
    }
}

// Runs is_canonical_base64 and decode_base64 on the same rows, and both must give the same
// verdict, so the form check accepts exactly what decoding accepts for these inputs.
TEST(StrictBase64, ChecksTheFormWithoutDecoding) {
    struct Case {
        const char* text;
        bool canonical;
    };
    // "QUJ=" and "QR==" have the right length and alphabet, but they set bits past the last whole
    // byte, which canonical form requires to be zero.
    const Case cases[] = {
        {"", true},
        {"QUJD", true},
        {"QUI=", true},
        {"QQ==", true},
        {"+/+/", true},
        {"c2FsdHNhbHRzYWx0c2FsdA==", true},
        {"QUI", false},      // padding missing
        {"QQ=", false},      // padding short
        {"QQ===", false},    // padding extra
        {"QUJ=", false},     // leftover bits set under one "="
        {"QR==", false},     // leftover bits set under two "="
        {"Q===", false},
        {"====", false},
        {"QU=D", false},     // "=" inside
        {"-_-_", false},     // URL-safe alphabet
        {"QUJD\n", false},
        {"QU D", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_canonical_base64(c.text), c.canonical) << '"' << c.text << '"';
        EXPECT_EQ(static_cast<bool>(decode_base64(c.text)), c.canonical) << '"' << c.text << '"';
    }
}

}  // namespace
}  // namespace quillory
