#pragma once
// Transcriber: a loaded speech model, shared by every transcription that uses it.
//
// It owns one engine context created without a decoding state; each transcription creates its
// own state from it (transcribe/run_transcription.h), so any number of transcriptions may use
// one Transcriber at once. Immutable after loading and shared through std::shared_ptr: the
// application state holds one reference, each running job another; the engine context is freed
// when the last reference goes, on whichever thread drops it.

#include "base/result.h"

#include <memory>
#include <string>

struct whisper_context;

namespace quillory {

class Transcriber {
public:
    ~Transcriber();
    Transcriber(const Transcriber&) = delete;
    Transcriber& operator=(const Transcriber&) = delete;

    // The engine context; the engine only reads it while decoding.
    whisper_context* context() const { return m_context; }

private:
    friend Result<std::shared_ptr<const Transcriber>> load_model(const std::string& path);
    explicit Transcriber(whisper_context* context) : m_context(context) {}

    whisper_context* m_context;
};

using TranscriberRef = std::shared_ptr<const Transcriber>;

// Loads the model file at `path` (a GGML Whisper model) with GPU use on (the engine picks its
// Vulkan back end when a suitable device exists, else the CPU), GPU device 0, flash attention off
// and token-level timestamps (DTW) off. Blocks the caller for the whole load. Any thread; takes no
// lock and touches no shared state.
// Errors: "Whisper model not found at: <path>. Please download ggml-base.en.bin and place it
// there." when the file's metadata cannot be read; "Failed to load whisper model: Failed to create
// a new whisper context." when the engine refuses the file (not a model, truncated, out of memory,
// no back end). The engine's own reason goes to the diagnostic log.
Result<std::shared_ptr<const Transcriber>> load_model(const std::string& path);

}  // namespace quillory
