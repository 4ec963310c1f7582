#include "api_service/strict_base64.h"

#include <gtest/gtest.h>

namespace quillory::api {
namespace {

TEST(ApiStrictBase64, AcceptsOnlyTheCanonicalStandardForm) {
    struct Case {
        const char* text;
        bool canonical;
    };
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
    for (const Case& c : cases) EXPECT_EQ(is_canonical_base64(c.text), c.canonical) << '"' << c.text << '"';
}

}  // namespace
}  // namespace quillory::api
