// The release description, version precedence and the date text of a found release.
#include "services/update/release_description.h"
#include "services/update/semantic_version.h"
#include "services/update/update_date_text.h"

#include <gtest/gtest.h>

using namespace quillory;

// Fields are year, month, day, hour, minute, second, nanoseconds and offset in seconds. The year
// is padded to four digits, with a leading '+' above 9999 and a '-' for negative years; the hour
// is not padded. The fraction drops trailing zeros but keeps at least one digit, so 250'000'000 ns
// gives ".25" and 0 gives ".0". The offset is always written as ±HH:MM:SS, so -45 gives
// "-00:00:45".
TEST(UpdateDateText, WritesTheDateInItsFixedForm) {
    struct Case {
        ReleaseDate date;
        const char* text;
    };
    const Case cases[] = {
        {{2025, 3, 4, 12, 30, 0, 0, 0}, "2025-03-04 12:30:00.0 +00:00:00"},
        {{2025, 3, 4, 9, 5, 7, 250'000'000, 7200}, "2025-03-04 9:05:07.25 +02:00:00"},
        {{2024, 12, 31, 0, 0, 0, 1, 0}, "2024-12-31 0:00:00.000000001 +00:00:00"},
        {{2024, 1, 2, 23, 59, 59, 999'999'999, -(5 * 3600 + 30 * 60)}, "2024-01-02 23:59:59.999999999 -05:30:00"},
        {{2024, 1, 2, 3, 4, 5, 0, -45}, "2024-01-02 3:04:05.0 -00:00:45"},
        {{999, 1, 1, 0, 0, 0, 0, 0}, "0999-01-01 0:00:00.0 +00:00:00"},
        {{0, 1, 1, 0, 0, 0, 0, 0}, "0000-01-01 0:00:00.0 +00:00:00"},
        {{9999, 12, 31, 0, 0, 0, 0, 0}, "9999-12-31 0:00:00.0 +00:00:00"},
        {{10000, 1, 1, 0, 0, 0, 0, 0}, "+10000-01-01 0:00:00.0 +00:00:00"},
        {{-1, 1, 1, 0, 0, 0, 0, 0}, "-0001-01-01 0:00:00.0 +00:00:00"},
        {{-262143, 1, 1, 0, 0, 0, 0, 0}, "-262143-01-01 0:00:00.0 +00:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_update_date(c.date), c.text);
}

TEST(ReleaseDate, ParsesRfc3339KeepingTheOffset) {
    // Accepts 'Z', a lowercase 't' and a space as the separator. A second value of 60 is kept as
    // is. Fraction digits past the ninth are dropped, so .1234567891 becomes 123'456'789 ns, and
    // -05:30 becomes -19800 seconds.
    EXPECT_EQ(*parse_release_date("2025-03-04T12:30:00Z"), (ReleaseDate{2025, 3, 4, 12, 30, 0, 0, 0}));
    EXPECT_EQ(*parse_release_date("2025-03-04t09:05:07.25+02:00"), (ReleaseDate{2025, 3, 4, 9, 5, 7, 250'000'000, 7200}));
    EXPECT_EQ(*parse_release_date("2024-02-29 23:59:60.1234567891-05:30"),
              (ReleaseDate{2024, 2, 29, 23, 59, 60, 123'456'789, -19800}));
    // Rejected inputs: a missing time or missing seconds, month 13, February 29 of the non-leap
    // year 2023, hour 24, a missing offset, an empty fraction, a one-digit offset hour, trailing
    // text and a two-digit year.
    for (const char* bad : {"", "2025-03-04", "2025-03-04T12:30Z", "2025-13-01T00:00:00Z", "2023-02-29T00:00:00Z",
                            "2025-03-04T24:00:00Z", "2025-03-04T12:30:00", "2025-03-04T12:30:00.Z",
                            "2025-03-04T12:30:00+2:00", "2025-03-04T12:30:00Z ", "25-03-04T12:30:00Z"})
        EXPECT_FALSE(parse_release_date(bad)) << bad;
}

// Rules the list relies on: numeric identifiers compare as numbers (beta.2 < beta.11, 0.2.0 <
// 0.10.0); numeric identifiers rank below alphanumeric ones (alpha.1 < alpha.beta); a shorter
// prerelease that matches as a prefix ranks lower (alpha < alpha.1); and any prerelease ranks
// below its release. The largest major version is 2^64-1.
TEST(SemanticVersion, OrdersBySemverPrecedence) {
    // Each is lower than the next.
    const char* ascending[] = {"0.1.14",        "0.1.15-alpha",  "0.1.15-alpha.1", "0.1.15-alpha.beta",
                               "0.1.15-beta",   "0.1.15-beta.2", "0.1.15-beta.11", "0.1.15-rc.1",
                               "0.1.15",        "0.1.16",        "0.2.0",          "0.10.0",
                               "1.0.0",         "18446744073709551615.0.0"};
    // Each adjacent pair is checked in both directions, so the comparison must be antisymmetric
    // and not merely give "less" on one side.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        auto low = parse_semantic_version(ascending[i]);
        auto high = parse_semantic_version(ascending[i + 1]);
        ASSERT_TRUE(low && high) << ascending[i] << " " << ascending[i + 1];
        EXPECT_TRUE(compare_versions(*low, *high) < 0) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_TRUE(compare_versions(*high, *low) > 0) << ascending[i + 1] << " > " << ascending[i];
    }
    // Build metadata takes no part in precedence, so versions that differ only after '+' compare
    // equal.
    EXPECT_TRUE(compare_versions(*parse_semantic_version("1.0.0+linux"), *parse_semantic_version("1.0.0+build.7")) == 0);
    // Rejected inputs: wrong part counts, a "v" prefix, leading zeros in the core or in numeric
    // prerelease identifiers, an empty prerelease, empty build metadata or an empty identifier,
    // non-digits, surrounding space, and 2^64, which overflows.
    for (const char* bad : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3+", "1.2.3-a..b",
                            "1.2.x", " 1.2.3", "18446744073709551616.0.0"})
        EXPECT_FALSE(parse_semantic_version(bad)) << bad;
}

TEST(ReleaseDescription, ANewerReleaseCarriesWhatTheDownloadNeeds) {
    // The result nests two outcomes: an error, or an optional release that is empty when nothing
    // is newer than "0.1.15". Only the linux-x86_64 entry is used; the other platforms and unknown
    // keys such as "extra" are ignored.
    auto found = read_release_description(R"({
        "version": "0.2.0", "notes": "Faster start", "pub_date": "2025-03-04T09:05:07.25+02:00",
        "platforms": {"linux-x86_64": {"url": "https://updates.example/quillory-0.2.0", "signature": "c2ln"},
                      "windows-x86_64": {"url": "x", "signature": "y"}},
        "extra": 1})",
                                          "0.1.15");
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(*found);
    EXPECT_EQ(**found, (UpdateRelease{"0.2.0", "Faster start", ReleaseDate{2025, 3, 4, 9, 5, 7, 250'000'000, 7200},
                                      "https://updates.example/quillory-0.2.0", "c2ln"}));

    auto bare = read_release_description(
        R"({"version":"0.1.16","platforms":{"linux-x86_64":{"url":"u","signature":"s"}},"notes":null})", "0.1.15");
    ASSERT_TRUE(bare && *bare);
    EXPECT_FALSE((*bare)->notes);
    EXPECT_FALSE((*bare)->date);
}

TEST(ReleaseDescription, TheSameOrAnOlderVersionIsNothingNewer) {
    // A description that is not newer needs nothing but "version". "0.1.15+rebuild" counts as the
    // same version because build metadata is ignored, and "0.1.15-rc.1" ranks below the release.
    for (const char* version : {"0.1.15", "0.1.15+rebuild", "0.1.14", "0.1.15-rc.1", "0.0.99"}) {
        // Nothing else of an old description is looked at.
        auto found = read_release_description(std::string(R"({"version":")") + version + R"("})", "0.1.15");
        ASSERT_TRUE(found) << version << ": " << found.error();
        EXPECT_FALSE(*found) << version;
    }
}

TEST(ReleaseDescription, AnUnusableDescriptionIsAnError) {
    const std::string entry = R"("platforms":{"linux-x86_64":{"url":"u","signature":"s"}})";
    struct Case {
        std::string json;
        std::string error;
    };
    // Each case is valid up to the one field it breaks, and the checks run in this order: object,
    // version type, version syntax, pub_date, notes, platforms, the linux-x86_64 entry, then its
    // fields. Moving a check would change which error a description with several faults reports.
    const Case cases[] = {
        {"not json", "the release description is not a JSON object"},
        {"[1]", "the release description is not a JSON object"},
        {"{" + entry + "}", "the release description has no text version"},
        {R"({"version":2,)" + entry + "}", "the release description has no text version"},
        {R"({"version":"v0.2.0",)" + entry + "}", "the release description's version 'v0.2.0' is not a semantic version"},
        {R"({"version":"0.2.0","pub_date":"yesterday",)" + entry + "}",
         "the release description's pub_date 'yesterday' is not an RFC 3339 date-time"},
        {R"({"version":"0.2.0","notes":7,)" + entry + "}", "the release description's notes are not text"},
        {R"({"version":"0.2.0"})", "the release description has no platforms"},
        {R"({"version":"0.2.0","platforms":{"darwin-aarch64":{}}})",
         "the release description has no package for linux-x86_64"},
        {R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"u"}}})",
         "the release description has no text platforms.linux-x86_64.signature"},
    };
    for (const auto& c : cases) {
        auto found = read_release_description(c.json, "0.1.15");
        ASSERT_FALSE(found) << c.json;
        // Unlike the signature tests, the whole error text must match exactly.
        EXPECT_EQ(found.error(), c.error);
    }
}
