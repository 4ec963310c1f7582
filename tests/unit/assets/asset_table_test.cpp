/*
 * Tests the table of built-in pages. AssetTable maps keys that begin with "/" to Brotli-compressed
 * bytes and resolves a request path to one entry. serve decompresses that entry and attaches the
 * MIME type of its key. asset_page_source wraps a table as a PageSource with the same three
 * outcomes: a page, nothing found, or an error. brotli_decompress and mime_type_for_path are
 * tested on their own. CompressedStore compresses text while the test runs, so every entry holds a
 * real Brotli stream.
 */
#include "assets/asset_table.h"
#include "assets/brotli.h"
#include "assets/mime_type.h"
#include "assets/page_serving.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace quillory {
namespace {

// Keeps compressed copies alive for the entries that point at them.
class CompressedStore {
public:
    // Compresses at quality 5, then returns an entry built from the stored key and the stored
    // bytes.
    AssetEntry add(std::string_view key, const std::string& text) {
        std::string& out = m_bytes.emplace_back();
        // size goes in as the buffer's capacity and comes back as the bytes written, hence the
        // second resize; the 16 bytes are extra room beyond the encoder's worst case.
        size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
        out.resize(size);
        EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                          reinterpret_cast<const uint8_t*>(text.data()), &size,
                                          reinterpret_cast<uint8_t*>(out.data())));
        out.resize(size);
        m_keys.emplace_back(key);
        return {m_keys.back(), reinterpret_cast<const unsigned char*>(out.data()), out.size()};
    }

private:
    // emplace_back on a deque never moves the strings already stored, so bytes and keys handed out
    // by earlier add calls stay valid as more are added.
    std::deque<std::string> m_bytes;
    std::deque<std::string> m_keys;
};

// Each entry's content is "content of " plus its key, so the served bytes show which key answered.
class AssetTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* key : {"/index.html", "/settings.html", "/onboarding.html", "/assets/main-abc.js",
                                "/assets/index-def.css", "/assets/logo-123.svg", "/docs/index.html"})
            entries.push_back(store.add(key, std::string("content of ") + key));
        table = AssetTable(entries);
    }
    CompressedStore store;
    std::vector<AssetEntry> entries;
    AssetTable table;
};

// The expected order is the exact key, then the path plus ".html", then the path plus
// "/index.html", and otherwise "/index.html". So "/docs" misses "/docs" and "/docs.html" and hits
// "/docs/index.html", while "/" misses all three and falls back to the entry page.
TEST_F(AssetTableTest, LookupFollowsExactThenHtmlThenIndexThenEntryPage) {
    struct Case {
        std::string path;
        std::string served_key;
    };
    const Case cases[] = {
        {"", "/index.html"},
        {"/index.html", "/index.html"},
        {"/settings.html", "/settings.html"},
        {"/settings", "/settings.html"},          // ".html" appended
        {"/onboarding", "/onboarding.html"},
        {"/docs", "/docs/index.html"},            // "/index.html" appended
        {"/assets/main-abc.js", "/assets/main-abc.js"},
        {"/assets/missing.js", "/index.html"},    // nothing matches: the entry page of main
        {"/", "/index.html"},
        {"/settings.html.html", "/index.html"},
        {"settings.html", "/index.html"},         // keys begin with "/"
    };
    for (const auto& c : cases) {
        auto entry = table.lookup(c.path);
        ASSERT_TRUE(entry) << c.path;
        EXPECT_EQ(entry->key, c.served_key) << c.path;
    }
}

// The MIME type follows the key that answered, not the request: "/settings" has no extension but
// is served as text/html because it resolves to "/settings.html".
TEST_F(AssetTableTest, ServesDecompressedBytesWithTheKeysMimeType) {
    struct Case {
        std::string path;
        std::string mime;
    };
    const Case cases[] = {
        {"/settings", "text/html"},
        {"/assets/main-abc.js", "text/javascript"},
        {"/assets/index-def.css", "text/css"},
        {"/assets/logo-123.svg", "image/svg+xml"},
    };
    for (const auto& c : cases) {
        auto served = table.serve(c.path);
        ASSERT_TRUE(served) << served.error();
        ASSERT_TRUE(served->has_value()) << c.path;
        EXPECT_EQ((*served)->mime_type, c.mime) << c.path;
        EXPECT_EQ((*served)->bytes, "content of " + (*served)->key);
    }
}

// With no "/index.html" there is no fallback: lookup finds nothing, and serve succeeds holding no
// page, which differs from an error.
TEST(AssetTable, WithoutAnEntryPageAnUnknownPathIsNotFound) {
    CompressedStore store;
    std::vector<AssetEntry> entries{store.add("/settings.html", "s")};
    AssetTable table(entries);
    EXPECT_FALSE(table.lookup("/nothing"));
    auto served = table.serve("/nothing");
    ASSERT_TRUE(served);
    EXPECT_FALSE(served->has_value());
    EXPECT_TRUE(table.lookup("/settings"));
}

// add merges into the table and a later entry wins on a shared key, so two entries plus two
// entries make three, and "/" serves "new".
TEST(AssetTable, AddedEntryReplacesTheSameKey) {
    CompressedStore store;
    std::vector<AssetEntry> first{store.add("/index.html", "old"), store.add("/a.js", "a")};
    std::vector<AssetEntry> second{store.add("/index.html", "new"), store.add("/test/page.html", "t")};
    AssetTable table(first);
    table.add(second);
    EXPECT_EQ(table.entries().size(), 3u);
    EXPECT_EQ((*table.serve("/"))->bytes, "new");
    EXPECT_EQ((*table.serve("/test/page"))->bytes, "t");
}

// Bytes that fail to decompress make serve an error that names the key, not an empty page and not
// "not found".
TEST(AssetTable, CorruptStoredBytesAreAnErrorNotAPage) {
    static const unsigned char garbage[] = {0xff, 0xfe, 0x00, 0x13, 0x37};
    const AssetEntry entries[] = {{"/index.html", garbage, sizeof garbage}};
    AssetTable table(entries);
    auto served = table.serve("/index.html");
    ASSERT_FALSE(served);
    EXPECT_NE(served.error().find("/index.html"), std::string::npos);
}

// The source is used after its temporary table is gone, so it must hold the table itself.
TEST(AssetPageSource, ServesTheTablesPagesMissingAndDamagedAlike) {
    CompressedStore store;
    std::vector<AssetEntry> entries{store.add("/settings.html", "<p>s</p>"), store.add("/a.css", "b{}")};
    const PageSource pages = asset_page_source(AssetTable(entries));
    auto settings = pages("/settings");
    ASSERT_TRUE(settings && settings->has_value());
    EXPECT_EQ((*settings)->mime_type, "text/html");
    EXPECT_EQ((*settings)->bytes, "<p>s</p>");
    EXPECT_EQ((*pages("/a.css"))->mime_type, "text/css");
    auto missing = pages("/nothing");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->has_value());

    static const unsigned char garbage[] = {0xff, 0xfe, 0x00, 0x13, 0x37};
    const AssetEntry damaged[] = {{"/index.html", garbage, sizeof garbage}};
    EXPECT_FALSE(asset_page_source(AssetTable(damaged))("/"));
}

// Decompression must reproduce a large input exactly. It must refuse half the stream, the full
// stream followed by two extra bytes, and empty input.
TEST(Brotli, RoundTripsLargeInputAndRefusesTruncatedOrTrailingData) {
    std::string text;
    // The largest product is 19999 x 7919 = 158,372,081, well within int, and the remainder keeps
    // each number below 10007.
    for (int i = 0; i < 20000; ++i) text += std::to_string(i * 7919 % 10007) + ",";
    CompressedStore store;
    const AssetEntry entry = store.add("/big.txt", text);
    auto out = brotli_decompress({entry.data, entry.size});
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, text);

    EXPECT_FALSE(brotli_decompress({entry.data, entry.size / 2}));
    std::string trailing(reinterpret_cast<const char*>(entry.data), entry.size);
    trailing += "xx";
    EXPECT_FALSE(brotli_decompress({reinterpret_cast<const unsigned char*>(trailing.data()), trailing.size()}));
    EXPECT_FALSE(brotli_decompress({}));
}

// The type comes from the extension of the last path segment, in any case. A name that only starts
// with a dot, or a dot that appears only in a directory name, counts as having no extension and
// gives application/octet-stream.
TEST(MimeType, ByExtensionCaseInsensitive) {
    struct Case {
        std::string path;
        std::string mime;
    };
    const Case cases[] = {
        {"/index.html", "text/html"},        {"/a/b.JS", "text/javascript"},
        {"/x.mjs", "text/javascript"},       {"/s.css", "text/css"},
        {"/logo.svg", "image/svg+xml"},      {"/f/inter-latin-400.woff2", "font/woff2"},
        {"/f.woff", "font/woff"},            {"/avatar.png", "image/png"},
        {"/avatar.JPG", "image/jpeg"},       {"/avatar.jpeg", "image/jpeg"},
        {"/avatar.webp", "image/webp"},      {"/avatar.gif", "image/gif"},
        {"/data.json", "application/json"},  {"/noext", "application/octet-stream"},
        {"/.hidden", "application/octet-stream"}, {"/dir.d/file", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(mime_type_for_path(c.path), c.mime) << c.path;
}

}  // namespace
}  // namespace quillory
