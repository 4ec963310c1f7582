#pragma once
// ModelPreload: the speech model read and loaded on a thread of its own while the display, the
// tray and the web views start, so start-up does not wait for the two one after the other.
//
// The load is a guess made before start-up has moved older files into place and read the
// configuration: the model the configuration file names (the downloaded file, else the shipped
// one), only when that file exists. Start-up still decides which file to load, prints its lines
// and reports the outcome in its own order; it only takes the guess's result when the guess
// loaded that very file and the file has not changed since (same device, inode, size and
// modification time). Anything else and the guess is dropped and start-up loads as before.

#include "base/result.h"
#include "transcribe/transcriber.h"

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

namespace quillory {

class ModelPreload {
public:
    // The file start-up would load for the model `name` (the downloaded file when it exists, else
    // the shipped one); nothing when no guess can be made. Must not create or move anything.
    using PathGuess = std::function<std::optional<std::filesystem::path>(const std::string& name)>;
    using Loader = std::function<Result<TranscriberRef>(const std::filesystem::path& path)>;

    // Reads the model name from the configuration file at `config_path` (the default name when
    // the file is missing or unusable; it is never changed or renamed here), guesses its file and
    // starts loading it with `load` on a new thread. Nothing is started when the guess gives no
    // existing file or no thread can be made.
    static std::shared_ptr<ModelPreload> start(const std::filesystem::path& config_path, const PathGuess& guess,
                                               Loader load);

    // The preload's result when it loaded `path` and the file is unchanged, after waiting for the
    // load to end; nothing otherwise (the loaded model, if any, is then freed). Once only: later
    // calls give nothing. Any thread.
    std::optional<Result<TranscriberRef>> take(const std::filesystem::path& path);

    ModelPreload(const ModelPreload&) = delete;
    ModelPreload& operator=(const ModelPreload&) = delete;
    ~ModelPreload();

private:
    struct FileStamp {
        unsigned long long device = 0, inode = 0, size = 0;
        long long mtime_s = 0, mtime_ns = 0;
        bool operator==(const FileStamp&) const = default;
    };
    static std::optional<FileStamp> stamp_of(const std::filesystem::path& path);

    ModelPreload(std::filesystem::path path, FileStamp stamp) : m_path(std::move(path)), m_stamp(stamp) {}

    std::filesystem::path m_path;
    FileStamp m_stamp;
    std::future<Result<TranscriberRef>> m_result;  // invalid once taken
};

// The model name a configuration file holds, read without any of the loader's side effects:
// the default name for a missing, unreadable or malformed file.
std::string configured_model_name(const std::filesystem::path& config_path);

}  // namespace quillory
