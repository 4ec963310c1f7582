#pragma once
// AssetTable: the page files compiled into the program, each stored Brotli-compressed under its
// path key ("/index.html", "/assets/main-abc.js").
//
// Lookup follows the serving rules of the pages: the exact key; then the key with ".html"
// appended; then with "/index.html" appended; last "/index.html" itself. An empty path stands for
// "/index.html". Only when even "/index.html" is missing is the answer "not found".
//
// The table refers to the entries' bytes (static data of the generated asset library); it copies
// only the small entry records. Read-only after construction, so any thread may use it.

#include "base/result.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillory {

// One embedded file: its key and its Brotli-compressed bytes.
struct AssetEntry {
    std::string_view key;
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

// A file as served: the MIME type of its key and its decompressed bytes.
struct ServedAsset {
    std::string key;  // the key actually served (after fallbacks)
    std::string mime_type;
    std::string bytes;
};

class AssetTable {
public:
    AssetTable() = default;
    explicit AssetTable(std::span<const AssetEntry> entries);

    // Adds entries after the existing ones; an entry whose key is already present replaces it.
    void add(std::span<const AssetEntry> entries);

    // The entry serving `path` after the fallbacks; nullopt when not even "/index.html" exists.
    std::optional<AssetEntry> lookup(std::string_view path) const;

    // Looks up and decompresses. nullopt: not found; an error: the stored bytes are not valid
    // Brotli data.
    Result<std::optional<ServedAsset>> serve(std::string_view path) const;

    const std::vector<AssetEntry>& entries() const { return m_entries; }

private:
    const AssetEntry* find_exact(std::string_view key) const;

    std::vector<AssetEntry> m_entries;
};

}  // namespace quillory
