#pragma once
// What the web views load besides page operations: the pages themselves and the local files a
// page may show. The shell serves both through its own URI schemes; what they are is decided by
// the caller, so the shell knows no asset table and no scope rule.

#include "base/result.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillory {

struct PageFile {
    std::string mime_type;  // without parameters
    std::string bytes;
};

// The page file for the path of a quillory://app/ request ("" or "/index.html", "/assets/x.js"):
// nothing when there is none; an error when the stored file is damaged. Main thread.
using PageSource = std::function<Result<std::optional<PageFile>>(std::string_view path)>;

// A local file a page may load: where it is and its type.
struct LocalFile {
    std::filesystem::path path;
    std::string mime_type;
};

// Decides a quillory-asset://localhost/<url_path> request (`url_path` without its leading '/',
// still percent-encoded): nothing for a malformed path; an error, which the shell writes to its
// diagnostic lines, for a file pages may not load. Main thread.
using LocalFileGate = std::function<Result<std::optional<LocalFile>>(std::string_view url_path)>;

}  // namespace quillory
