#include "app/model_preload.h"

#include "base/json_text.h"
#include "base/text/utf8.h"
#include "config/config.h"
#include "config/config_file.h"
#include "config/config_json.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

namespace quillory {

std::string configured_model_name(const std::filesystem::path& config_path) {
    const std::string fallback = Config{}.model;
    // The same bounded read as the loader's: a named pipe or a device there must not hold up
    // the start.
    auto read = read_config_text(config_path);
    if (!read) return fallback;
    const std::string& text = *read;
    if (!is_valid_utf8(text)) return fallback;
    auto value = parse_json_text(text);
    if (!value) return fallback;
    if (config_needs_migration(*value)) migrate_config_value(*value);
    auto config = read_config(*value);
    return config ? config->model : fallback;
}

std::optional<ModelPreload::FileStamp> ModelPreload::stamp_of(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileStamp{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                     static_cast<unsigned long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
                     static_cast<long long>(st.st_mtim.tv_nsec)};
}

std::shared_ptr<ModelPreload> ModelPreload::start(const std::filesystem::path& config_path, const PathGuess& guess,
                                                  Loader load) {
    try {
        const auto path = guess(configured_model_name(config_path));
        if (!path) return nullptr;
        const auto stamp = stamp_of(*path);
        if (!stamp) return nullptr;
        std::shared_ptr<ModelPreload> preload(new ModelPreload(*path, *stamp));
        std::packaged_task<Result<TranscriberRef>()> task([load = std::move(load), path = *path] { return load(path); });
        preload->m_result = task.get_future();
        std::thread(std::move(task)).detach();
        return preload;
    } catch (...) {
        // No thread, no memory: start-up loads the model itself.
        return nullptr;
    }
}

std::optional<Result<TranscriberRef>> ModelPreload::take(const std::filesystem::path& path) {
    if (!m_result.valid()) return std::nullopt;
    std::optional<Result<TranscriberRef>> loaded;
    try {
        loaded = m_result.get();  // invalidates the future: once only
    } catch (...) {
        // The load itself failed to run (no memory, no thread): start-up loads for itself.
        return std::nullopt;
    }
    if (path != m_path || stamp_of(path) != m_stamp) return std::nullopt;
    return loaded;
}

ModelPreload::~ModelPreload() {
    // A guess nobody took still owns its load; wait for it so the model is freed here, not by a
    // thread that outlives its owner.
    if (m_result.valid()) m_result.wait();
}

}  // namespace quillory
