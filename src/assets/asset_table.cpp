/*
 * Holds the bundled web assets as a list and serves them by path, Brotli-decompressing on each
 * request. Lookup tries the path, then with .html, then as a folder's index.html, and finally
 * /index.html.
 */
#include "assets/asset_table.h"

#include "assets/brotli.h"
#include "assets/mime_type.h"

namespace quillory {

AssetTable::AssetTable(std::span<const AssetEntry> entries) { add(entries); }

// A key already present is replaced in place, so later spans override earlier ones and keys stay
// unique; each entry scans the whole list.
void AssetTable::add(std::span<const AssetEntry> entries) {
    for (const auto& entry : entries) {
        bool replaced = false;
        for (auto& existing : m_entries) {
            if (existing.key == entry.key) {
                existing = entry;
                replaced = true;
                break;
            }
        }
        if (!replaced) m_entries.push_back(entry);
    }
}

const AssetEntry* AssetTable::find_exact(std::string_view key) const {
    for (const auto& entry : m_entries)
        if (entry.key == key) return &entry;
    return nullptr;
}

std::optional<AssetEntry> AssetTable::lookup(std::string_view path) const {
    // An empty path is treated as /index.html; "/about" would try "/about", "/about.html",
    // "/about/index.html", then "/index.html".
    const std::string requested = path.empty() ? std::string("/index.html") : std::string(path);
    for (const std::string& key : {requested, requested + ".html", requested + "/index.html",
                                   std::string("/index.html")}) {
        if (const AssetEntry* entry = find_exact(key)) return *entry;
    }
    return std::nullopt;
}

Result<std::optional<ServedAsset>> AssetTable::serve(std::string_view path) const {
    auto entry = lookup(path);
    // Since lookup ends with /index.html, nothing is found only when that entry is absent; the
    // caller then gets an empty optional, not an error.
    if (!entry) return std::optional<ServedAsset>();
    auto bytes = brotli_decompress({entry->data, entry->size});
    if (!bytes) return Error{"Failed to decompress asset " + std::string(entry->key) + ": " + bytes.error()};
    return std::optional<ServedAsset>(
        ServedAsset{std::string(entry->key), std::string(mime_type_for_path(entry->key)), std::move(*bytes)});
}

}  // namespace quillory
