#pragma once
// Model downloads: one catalogue model fetched from the model repository into the data folder's
// models folder, reported only by events (every window and in-process listener):
//   "model-download-progress"  {"downloaded": bytes written so far, "name", "total": the
//                              Content-Length, 0 without one}; one with 0 before the first read,
//                              then at most one per 250 ms
//   "model-download-complete"  {"name", "path": the final file}
//   "model-download-error"     "<name>: <ModelError text>"
// The body goes to ggml-<name>.bin.partial (truncated at every attempt, never deleted) and is
// renamed to ggml-<name>.bin only once it has arrived whole and passed the loader's model-file
// check, so a cut, short or damaged download never becomes a model file. After a complete
// download of the configured model, with no recording running, the model is switched to
// (set_active_model_core); a failed switch is only reported on standard error.
//
// Threads: download_model_task runs from start to end on one blocking-pool thread; one download
// runs at a time in the whole process (model_download_in_progress). It takes the state lock only
// for the final comparison with the configured model and never across the network.

#include "models/active_model.h"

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
inline constexpr std::chrono::seconds kModelDownloadDeadline{600};

// The answer's Content-Length as the progress total: an optional "+" then decimal digits only;
// anything else, an empty value or an overflow gives 0.
std::uint64_t content_length_total(std::string_view value);

// The download of `name`, on the calling thread (a blocking-pool thread). `agent` null: the
// process's shared agent.
void download_model_task(const ModelApp& app, const std::string& name, HttpAgent* agent = nullptr);

}  // namespace quillory
