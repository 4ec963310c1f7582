#pragma once
// The page files of web/ as built by the page build, compressed into the program. Defined in the
// generated source of the library quillory_web_assets (web/CMakeLists.txt); link that library to
// use it.

#include "assets/asset_table.h"

#include <span>

namespace quillory {

std::span<const AssetEntry> embedded_web_assets();

}  // namespace quillory
