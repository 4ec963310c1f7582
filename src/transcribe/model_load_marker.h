#pragma once
// ModelLoadMarker: a note on disk of the model loads under way, so that a start after one that
// died inside the speech engine does not load that model again and die the same way at every
// start. (The engine aborts the process on some files it cannot run; whatever the model check
// misses must not lock the user out of the program.)
//
// load_model notes the model file (its path and identity: device, inode, size, modification
// time) in <data folder>/model-loading before it hands the file to the engine, and takes the note
// out once the load and the decoding state made after it are done, whatever their outcome. A note
// left by an earlier run therefore means that run ended inside the load: start-up asks
// `ended_a_run` before it loads a file and skips it then. Such a note stays (so every later start
// skips the file too) until the same file loads to its end, chosen again by the user, or the file
// changes (a new download gives it another identity). A normal quit forgets this run's own loads
// under way, so quitting during a load does not count as a crash.
//
// Any thread; the note is rewritten whole (temporary file, rename) at each change.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quillory {

struct ModelFileIdentity {
    unsigned long long device = 0, inode = 0, size = 0;
    long long mtime_s = 0, mtime_ns = 0;
    bool operator==(const ModelFileIdentity&) const = default;
};

// The identity of the regular file at `path`; nothing when it cannot be read.
std::optional<ModelFileIdentity> model_file_identity(const std::filesystem::path& path);

class ModelLoadMarker {
public:
    // `note` is the marker file; an empty path turns the marker off (nothing is noted, no run
    // ended in a load). The note an earlier run left is read here, once.
    explicit ModelLoadMarker(std::filesystem::path note);

    // Whether an earlier run ended while it was loading the file at `model`, unchanged since.
    bool ended_a_run(const std::filesystem::path& model) const;

    // Notes a load of `model` about to start; the number to hand to `end` (0 when nothing was
    // noted: no marker, or no such file).
    std::uint64_t begin(const std::filesystem::path& model);
    // The load numbered `load` is over, whatever its outcome: the process lived through it, so
    // the file no longer counts as one an earlier run ended in either.
    void end(std::uint64_t load);

    // Takes this run's loads under way out of the note (a normal quit); earlier runs' stay.
    void forget_this_run();

private:
    struct Entry {
        std::uint64_t load = 0;  // 0: left by an earlier run
        ModelFileIdentity identity;
        std::string path;
    };
    void write_locked() const;

    std::filesystem::path m_note;
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;  // guarded by m_mutex
    std::uint64_t m_next_load = 1;
};

// The process's marker, in the data folder (off when there is none). Built on first use.
ModelLoadMarker& model_load_marker();

}  // namespace quillory
