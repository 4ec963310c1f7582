/*
 * Builds the list of speech models the program offers, each with its download address and where it
 * lies on this machine. model_catalog walks the constant table in order and resolves the
 * repository base once per call. For each name it checks the data folder's file first, then the
 * shipped file (base.en only), else marks the model not downloaded. to_json and to_string turn
 * each entry into the form the pages receive, and is_catalog_model limits downloads to the table's
 * names.
 */
#include "models/model_catalog.h"

#include "config/config_json.h"
#include "models/model_base.h"
#include "transcribe/model_files.h"

#include <array>
#include <filesystem>
#include <sys/stat.h>

namespace quillory {
namespace {

// Sizes are approximate megabytes for display; this order is the catalogue order.
constexpr std::array<CatalogModel, 8> kCatalog{{
    {"tiny.en", 75},
    {"tiny", 75},
    {"base.en", 145},
    {"base", 145},
    {"small.en", 480},
    {"small", 480},
    {"medium.en", 1500},
    {"medium", 1500},
}};

// The only name that may fall back to the file shipped with the program.
constexpr std::string_view kBundledModel = "base.en";

// "Something exists": its metadata can be read. A dangling symbolic link counts as absent, as a
// metadata query that follows links reports it.
bool something_exists(const std::string& path) {
    // An empty shipped path is treated as absent without a metadata query.
    if (path.empty()) return false;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

std::string_view to_string(ModelStatus status) {
    switch (status) {
        case ModelStatus::Bundled: return "bundled";
        case ModelStatus::Downloaded: return "downloaded";
        case ModelStatus::NotDownloaded: return "not_downloaded";
        case ModelStatus::Downloading: return "downloading";
    }
    // Reached only for a value outside the four enumerators, which then reads as not downloaded.
    return "not_downloaded";
}

Json to_json(const ModelInfo& model) {
    Json out = Json::object();
    out["name"] = model.name;
    out["size_mb"] = model.size_mb;
    out["url"] = model.url;
    out["status"] = std::string(to_string(model.status));
    out["local_path"] = model.local_path ? Json(*model.local_path) : Json(nullptr);
    return out;
}

std::span<const CatalogModel> catalog_models() {
    return kCatalog;
}

bool is_catalog_model(std::string_view name) {
    for (const auto& model : kCatalog) {
        if (model.name == name) return true;
    }
    return false;
}

std::string model_url(std::string_view base, std::string_view name) {
    return std::string(base) + "ggml-" + std::string(name) + ".bin";
}

std::vector<ModelInfo> model_catalog(const std::string& shipped_model_path) {
    std::vector<ModelInfo> entries;
    entries.reserve(kCatalog.size());
    // Read once, so all eight addresses share one base even if the environment changes during the
    // call.
    const std::string base = resolve_model_base();
    for (const auto& model : kCatalog) {
        ModelInfo info{.name = std::string(model.name), .size_mb = model.size_mb, .url = model_url(base, model.name)};
        auto downloaded = model_path(model.name);
        // A path model_path cannot build counts as absent. A downloaded base.en reports
        // "downloaded" with the data folder's path, even when the shipped file also exists.
        if (downloaded && something_exists(downloaded->string())) {
            info.status = ModelStatus::Downloaded;
            info.local_path = clean_utf8(downloaded->string());
        } else if (model.name == kBundledModel && something_exists(shipped_model_path)) {
            info.status = ModelStatus::Bundled;
            info.local_path = clean_utf8(shipped_model_path);
        } else {
            info.status = ModelStatus::NotDownloaded;
        }
        entries.push_back(std::move(info));
    }
    return entries;
}

}  // namespace quillory
