/*
 * Maps model names to files. model_file_path rejects names that could leave the models folder and
 * builds <data folder>/models/ggml-<name>.bin, and model_path also creates that folder.
 * fallback_model_path looks for the shipped base English model in a fixed order of places.
 */
#include "transcribe/model_files.h"

#include "base/files/data_folder.h"

#include <system_error>

namespace quillory {

namespace {

constexpr std::string_view kShippedModel = "ggml-base.en.bin";

bool is_safe_model_name(std::string_view model) {
    return !model.empty() && model.find('/') == std::string_view::npos &&
           model.find('\\') == std::string_view::npos && model.find("..") == std::string_view::npos &&
           model.find('\0') == std::string_view::npos;
}

bool file_exists(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // A status error counts as absent, so an unreadable location is treated like a missing file.
    return !ec && std::filesystem::exists(status);
}

}  // namespace

Result<std::filesystem::path> model_file_path(std::string_view model) {
    // Model names come from the pages and from the configuration file; one holding "../" or a
    // separator would make a download or a load reach outside the models folder.
    if (!is_safe_model_name(model)) return Error{"Invalid model name: " + std::string(model)};
    auto folder = TRY(data_folder());
    // For example, "small" becomes <data folder>/models/ggml-small.bin.
    return folder / "models" / ("ggml-" + std::string(model) + ".bin");
}

Result<std::filesystem::path> model_path(std::string_view model) {
    auto path = model_file_path(model);
    // An invalid name returns its error before any folder is created.
    if (!path) return path;
    TRY(create_private_folder(path->parent_path()));
    return path;
}

std::string fallback_model_path(const FallbackModelSearch& search) {
    const std::filesystem::path in_models = std::filesystem::path("models") / kShippedModel;
    if (search.resource_folder) {
        const auto candidate = *search.resource_folder / in_models;
        if (file_exists(candidate)) return candidate.string();
    }
    if (search.executable_folder) {
        const auto candidate = *search.executable_folder / in_models;
        if (file_exists(candidate)) return candidate.string();
    }
    const std::string relative = "models/ggml-base.en.bin";
    if (file_exists(relative)) return relative;
    const std::string parent_relative = "../models/ggml-base.en.bin";
    if (file_exists(parent_relative)) {
        std::error_code ec;
        const auto canonical = std::filesystem::canonical(parent_relative, ec);
        // The parent-relative path is made absolute when possible, because a relative path depends
        // on the working directory; if that fails, the relative text is kept.
        return ec ? parent_relative : canonical.string();
    }
    // When no candidate exists, the plain relative path is still returned, so the result is never
    // empty.
    return relative;
}

std::string fallback_model_path(std::optional<std::filesystem::path> resource_folder) {
    FallbackModelSearch search;
    search.resource_folder = std::move(resource_folder);
    std::error_code ec;
    // The executable's folder comes from the /proc/self/exe link; if that cannot be read, only the
    // other places are searched.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && exe.has_parent_path()) search.executable_folder = exe.parent_path();
    return fallback_model_path(search);
}

}  // namespace quillory
