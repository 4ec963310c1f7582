/*
 * Adapts the embedded asset table and the data-folder scope check into the shell's page and
 * local-file callbacks, each capturing its state by value.
 */
#include "assets/page_serving.h"

#include "assets/asset_scope.h"
#include "assets/mime_type.h"

#include <memory>
#include <utility>

namespace quillory {

PageSource asset_page_source(AssetTable table) {
    // Shared: the shell may copy its options, and the table's entries are only records.
    auto shared = std::make_shared<const AssetTable>(std::move(table));
    // Decompression errors pass through TRY, a miss becomes an empty optional, and the served key
    // is dropped.
    return [shared](std::string_view path) -> Result<std::optional<PageFile>> {
        auto served = TRY(shared->serve(path));
        if (!served.has_value()) return std::optional<PageFile>();
        ServedAsset& asset = *served;
        return std::optional<PageFile>(PageFile{std::move(asset.mime_type), std::move(asset.bytes)});
    };
}

LocalFileGate data_folder_file_gate(std::filesystem::path data_folder) {
    return [data_folder = std::move(data_folder)](std::string_view url_path) -> Result<std::optional<LocalFile>> {
        auto decoded = decode_asset_url_path(url_path);
        // A URL path that cannot be decoded counts as not found, not as an error.
        if (!decoded) return std::optional<LocalFile>();
        // A path without a leading slash gets one, so "img/a.png" is checked as "/img/a.png", and
        // an empty path becomes "/".
        if (decoded->empty() || decoded->front() != '/') decoded->insert(decoded->begin(), '/');
        auto path = TRY(check_asset_scope(*decoded, data_folder));
        std::string mime(mime_type_for_path(path.native()));
        return std::optional<LocalFile>(LocalFile{std::move(path), std::move(mime)});
    };
}

}  // namespace quillory
