#pragma once
// Model downloads: one catalogue model fetched from the model repository into the data folder's
// models folder, reported only by events (every window and in-process listener):
//   "model-download-progress"  {"downloaded": bytes in the partial file so far, "name",
//                              "total": the whole file's size, 0 when the answer does not give
//                              it}; one before the first read (0, or the bytes a resumed download
//                              already had), then at most one per 250 ms
//   "model-download-complete"  {"name", "path": the final file}
//   "model-download-error"     "<name>: <ModelError text>"
// The body goes to ggml-<name>.bin.partial and is renamed to ggml-<name>.bin only once it has
// arrived whole, has the published checksum (for the default repository; model_source.h) and has
// passed the loader's model-file check, so a cut, short, damaged or substituted download never
// becomes a model file. A download whose partial file exists asks for the rest ("Range: bytes=N-")
// and appends on 206 (starting over on 200); its progress counts the bytes it already had and its
// total is the whole file's size. A failure that a retry can resume (the connection lost or
// stalled, a server error) keeps the partial file; every other one deletes it. After a complete
// download of the configured model, with no recording running, the model is switched to
// (set_active_model_core); a failed switch is only reported on standard error.
//
// Threads: download_model_task runs from start to end on one blocking-pool thread; one download
// runs at a time in the whole process (model_download_in_progress). It takes the state lock only
// for the final comparison with the configured model and never across the network.

#include "models/active_model.h"
#include "models/model_source.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillory {

class HttpAgent;

enum class ModelErrorKind { UnknownModel, Busy, Io, Network };

struct ModelError {
    ModelErrorKind kind;
    std::string detail;  // the name (UnknownModel), the I/O or HTTP client's error text

    // "unknown model: <name>", "a download is already in progress", "io: <text>",
    // "network: <text>".
    std::string text() const;
};

// True while a download runs, from its flag claim to just after "model-download-complete" (or its
// error). Process-wide; not part of AppState.
std::atomic<bool>& model_download_in_progress();

inline constexpr std::size_t kModelDownloadBuffer = 65536;
inline constexpr std::chrono::milliseconds kModelProgressInterval{250};
// Up to the answer's head (connecting has its own 30 s within it).
inline constexpr std::chrono::seconds kModelDownloadHeadDeadline{120};
// The body may take as long as it needs on a slow line; only a stall ends it: less than
// kModelDownloadMinimumRate for this long (no byte at all included). A server trickling a byte now
// and then would otherwise hold the one download slot until the program ends.
inline constexpr std::chrono::seconds kModelDownloadStallLimit{30};
inline constexpr std::size_t kModelDownloadMinimumRate = 1024;  // bytes a second

// The answer's Content-Length as the progress total: an optional "+" then decimal digits only;
// anything else, an empty value or an overflow gives 0.
std::uint64_t content_length_total(std::string_view value);

struct ModelDownloadOptions {
    HttpAgent* agent = nullptr;          // null: the process's shared agent
    const ModelSource* source = nullptr;  // null: resolve_model_source()
    std::chrono::milliseconds head_deadline = kModelDownloadHeadDeadline;
    std::chrono::milliseconds stall_limit = kModelDownloadStallLimit;
    std::size_t minimum_bytes_per_s = kModelDownloadMinimumRate;
};

// The download of `name`, on the calling thread (a blocking-pool thread).
void download_model_task(const ModelApp& app, const std::string& name, const ModelDownloadOptions& options = {});

}  // namespace quillory
