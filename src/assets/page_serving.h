#pragma once
// The shell's page and local-file sources (platform/page_files.h) over the embedded asset table
// and the asset scope of the data folder.

#include "assets/asset_table.h"
#include "platform/page_files.h"

#include <filesystem>

namespace quillory {

// Serves the table's files with its fallbacks (assets/asset_table.h).
PageSource asset_page_source(AssetTable table);

// Admits only what check_asset_scope admits inside `data_folder` (assets/asset_scope.h), typed
// by its extension.
LocalFileGate data_folder_file_gate(std::filesystem::path data_folder);

}  // namespace quillory
