#pragma once
// The catalogue of speech models the program offers, and where each one is on this machine.
// The table is a constant; every model_catalog() call looks at the file system afresh.
//
// Threads: any thread. model_catalog() touches the file system (and creates the models folder,
// as model_path does); list_models calls it with the state lock held.

#include "base/json.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillory {

enum class ModelStatus { Bundled, Downloaded, NotDownloaded, Downloading };

// "bundled", "downloaded", "not_downloaded", "downloading".
std::string_view to_string(ModelStatus status);

struct CatalogModel {
    std::string_view name;
    std::uint64_t size_mb;  // approximate download size, for display only
};

// One model as the pages receive it.
struct ModelInfo {
    std::string name;
    std::uint64_t size_mb = 0;
    std::string url;
    ModelStatus status = ModelStatus::NotDownloaded;
    std::optional<std::string> local_path;  // the file that makes the model usable

    bool operator==(const ModelInfo&) const = default;
};

// {"name", "size_mb", "url", "status", "local_path"} in this order; local_path null when absent.
Json to_json(const ModelInfo& model);

// The eight models in catalogue order: tiny.en, tiny, base.en, base, small.en, small, medium.en,
// medium.
std::span<const CatalogModel> catalog_models();

// Whether `name` is one of the catalogue's names (exact, byte for byte). Downloads accept only
// these.
bool is_catalog_model(std::string_view name);

// base + "ggml-" + name + ".bin": where a model file is downloaded from (base as
// resolve_model_base gives it, models/model_base.h).
std::string model_url(std::string_view base, std::string_view name);

// The eight entries with their status: "downloaded" with the data folder's file when something
// exists at model_path(name) (a folder counts too); else, for "base.en" only, "bundled" with
// `shipped_model_path` when something exists there; else "not_downloaded" without a path.
// Never "downloading"; never fails (a path that cannot be built or read counts as absent).
// Paths are given as UTF-8 text, invalid bytes replaced by U+FFFD. The addresses are below
// resolve_model_base(), read once per call.
std::vector<ModelInfo> model_catalog(const std::string& shipped_model_path);

}  // namespace quillory
