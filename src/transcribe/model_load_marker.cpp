/*
 * Keeps an in-memory list of noted model loads and mirrors it into one note file. The constructor
 * reads the earlier run's lines as entries numbered 0, keeping only those whose file is unchanged.
 * begin appends a freshly numbered entry and rewrites the file. end and forget_this_run remove
 * entries and rewrite it, while ended_a_run only reads the list. Every rewrite happens under the
 * one mutex, so each write reflects the whole list at that moment.
 */
#include "transcribe/model_load_marker.h"

#include "base/files/data_folder.h"
#include "base/files/replace_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace quillory {

// stat follows symbolic links, so the identity is that of the target. Anything but a regular file
// gives nothing, including a folder or a missing path.
std::optional<ModelFileIdentity> model_file_identity(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return ModelFileIdentity{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                             static_cast<unsigned long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
                             static_cast<long long>(st.st_mtim.tv_nsec)};
}

// One line per load: "<device> <inode> <size> <mtime s> <mtime ns> <path>". The path is only
// for people reading the file; a file is recognised by its identity.
ModelLoadMarker::ModelLoadMarker(std::filesystem::path note) : m_note(std::move(note)) {
    // An off marker reads nothing, so ended_a_run stays false for every file.
    if (m_note.empty()) return;
    std::ifstream in(m_note, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Entry entry;
        auto& id = entry.identity;
        // A line whose five numbers don't parse is dropped. Entries read here keep load 0, the
        // mark of an earlier run.
        if (!(fields >> id.device >> id.inode >> id.size >> id.mtime_s >> id.mtime_ns)) continue;
        // The path is the rest of the line after the numbers, so it may hold spaces: "66306 1234
        // 148 10 5 /m/ggml a.bin" gives "/m/ggml a.bin".
        std::getline(fields >> std::ws, entry.path);
        // A file changed since is not the one that ended that run.
        if (model_file_identity(entry.path) != id) continue;
        m_entries.push_back(std::move(entry));
    }
}

// Only earlier runs' entries (load 0) count, never this run's own loads under way; an unreadable
// file returns false before taking the lock.
bool ModelLoadMarker::ended_a_run(const std::filesystem::path& model) const {
    const auto identity = model_file_identity(model);
    if (!identity) return false;
    std::lock_guard lock(m_mutex);
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [&](const Entry& e) { return e.load == 0 && e.identity == *identity; });
}

std::uint64_t ModelLoadMarker::begin(const std::filesystem::path& model) {
    // Returning 0 here is harmless because end ignores 0, so callers pair begin and end without
    // checking.
    if (m_note.empty()) return 0;
    const auto identity = model_file_identity(model);
    if (!identity) return 0;
    std::lock_guard lock(m_mutex);
    // Numbers start at 1 and only grow, so no entry of this run can look like an earlier run's.
    const std::uint64_t load = m_next_load++;
    m_entries.push_back(Entry{load, *identity, model.string()});
    // The note must be on disk before the engine gets the file, since a crash inside the load
    // leaves no later chance to write it.
    write_locked();
    return load;
}

void ModelLoadMarker::end(std::uint64_t load) {
    if (load == 0) return;
    std::lock_guard lock(m_mutex);
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.load == load; });
    if (it == m_entries.end()) return;
    const ModelFileIdentity identity = it->identity;
    m_entries.erase(it);
    // A finished load proves the file survives loading, so earlier runs' entries for the same
    // identity go too; a file skipped since a crash is cleared once it loads again.
    std::erase_if(m_entries, [&](const Entry& e) { return e.load == 0 && e.identity == identity; });
    write_locked();
}

void ModelLoadMarker::forget_this_run() {
    std::lock_guard lock(m_mutex);
    // Rewrites only when something was removed; earlier runs' entries stay so the next start still
    // skips them.
    if (std::erase_if(m_entries, [](const Entry& e) { return e.load != 0; }) > 0) write_locked();
}

void ModelLoadMarker::write_locked() const {
    // An empty list removes the file rather than writing it empty, so an absent note means no
    // loads.
    if (m_entries.empty()) {
        (void)::unlink(m_note.c_str());
        return;
    }
    std::string text;
    for (const auto& e : m_entries) {
        const auto& id = e.identity;
        text += std::to_string(id.device) + ' ' + std::to_string(id.inode) + ' ' + std::to_string(id.size) + ' ' +
                std::to_string(id.mtime_s) + ' ' + std::to_string(id.mtime_ns) + ' ' + e.path + '\n';
    }
    // Written before the engine sees the file; a failure only loses the protection of the next
    // start, never the load itself.
    if (!create_private_folder(m_note.parent_path())) return;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    (void)replace_file(m_note.parent_path(), m_note.filename().string(), {bytes, text.size()},
                       ".model-loading.XXXXXX");
}

ModelLoadMarker& model_load_marker() {
    // A function-local static is built once, thread-safely, on the first call, which is when the
    // earlier run's note is read; no data folder gives the empty path that turns the marker off.
    static ModelLoadMarker marker([] {
        auto folder = data_folder();
        return folder ? *folder / "model-loading" : std::filesystem::path();
    }());
    return marker;
}

}  // namespace quillory
