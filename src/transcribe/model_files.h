#pragma once
// Where speech-model files live: the data folder's "models" folder, one file per model named
// "ggml-<model>.bin", and the model shipped with the program. File system only; any thread.

#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillory {

// <data folder>/models/ggml-<model>.bin. Creates the models folder (and missing parents, 0700)
// every time, also when the caller only wants to test whether the model is present.
// Errors: "no OS data dir available"; the folder creation's error; "Invalid model name: <model>"
// for a name that could leave the models folder (empty, a path separator, "..", a NUL byte).
Result<std::filesystem::path> model_path(std::string_view model);

// The same path without creating anything, for a look before start-up has settled the data
// folder (files of an older version may still move into it). Same errors but the folder's.
Result<std::filesystem::path> model_file_path(std::string_view model);

// Where the shipped model may be; each place is optional.
struct FallbackModelSearch {
    std::optional<std::filesystem::path> resource_folder;    // the shell's resource folder
    std::optional<std::filesystem::path> executable_folder;  // the running executable's folder
};

// The first existing file among: <resource folder>/models/ggml-base.en.bin,
// <executable folder>/models/ggml-base.en.bin, "models/ggml-base.en.bin" (returned as that
// relative text), "../models/ggml-base.en.bin" (returned as its canonical absolute path, or as
// that text when it cannot be resolved). "models/ggml-base.en.bin" when none exists. Relative
// candidates are relative to the working directory. Invalid UTF-8 in a path stays as it is (paths
// are bytes here).
std::string fallback_model_path(const FallbackModelSearch& search);

// The same with the folder of /proc/self/exe as the executable folder.
std::string fallback_model_path(std::optional<std::filesystem::path> resource_folder);

}  // namespace quillory
