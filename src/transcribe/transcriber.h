#pragma once
// Transcriber: a loaded speech model, shared by every transcription that uses it.
//
// It owns one engine context created without a decoding state; each transcription takes a
// decoding state of its own (transcribe/run_transcription.h), so any number of transcriptions may
// use one Transcriber at once. Creating a state costs tens of milliseconds, so one is kept ready
// ahead of time: the first job to ask takes it, a job that finds none creates its own. Immutable after loading and shared through std::shared_ptr: the
// application state holds one reference, each running job another; the engine context is freed
// when the last reference goes, on whichever thread drops it.

#include "base/log.h"
#include "base/result.h"

#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct whisper_context;
struct whisper_state;

namespace quillory {

struct DecodingStateDeleter {
    void operator()(whisper_state* state) const;
};
// One job's decoding state; never shared between jobs.
using DecodingState = std::unique_ptr<whisper_state, DecodingStateDeleter>;

class Transcriber {
public:
    ~Transcriber();
    Transcriber(const Transcriber&) = delete;
    Transcriber& operator=(const Transcriber&) = delete;

    // The engine context; the engine only reads it while decoding.
    whisper_context* context() const { return m_context; }

    // A decoding state for one job: the one made ready ahead of time if there is one (it is then
    // no longer ready), else a new one. Null when the engine cannot create one. Any thread.
    DecodingState take_state() const;

    // Makes a state ready for the next job unless one already is. Blocks the caller for the
    // creation, so call it off the latency path (after the load, after a job has delivered).
    // Any thread; a failure only means the next job creates its own.
    void prepare_state() const;

    // Gives a job's state back once the job is done with it: it becomes the ready state unless
    // one already is (then it is freed). The engine starts every run on a state afresh (no
    // context is carried: jobs run with no_context), so handing it on saves the next job's
    // creation and this one's freeing, both tens of milliseconds. Only for a state whose run
    // ended normally. Any thread.
    void recycle_state(DecodingState state) const;

    bool has_ready_state() const;

    // Waits until the state the load began making is made (or has failed): afterwards only jobs
    // and the calls above change the ready state. Any thread.
    void wait_for_load_state() const;

private:
    friend Result<std::shared_ptr<const Transcriber>> load_model(const std::string& path, Log& log);
    explicit Transcriber(whisper_context* context) : m_context(context) {}

    whisper_context* m_context;
    mutable std::thread m_preparer;  // makes the first state ready; joined before the context goes
    mutable std::once_flag m_preparer_joined;
    mutable std::mutex m_ready_mutex;
    mutable DecodingState m_ready;  // guarded by m_ready_mutex
};

using TranscriberRef = std::shared_ptr<const Transcriber>;

// Loads the model file at `path` (a GGML Whisper model) with GPU use on (the engine picks its
// Vulkan back end when a suitable device exists, else the CPU), GPU device 0, flash attention off
// and token-level timestamps (DTW) off. Blocks the caller for the whole load. Any thread; takes no
// lock and touches no shared state.
// Errors: "Whisper model not found at: <path>. Please download ggml-base.en.bin and place it
// there." when the file's metadata cannot be read; "Failed to load whisper model: Failed to create
// a new whisper context." when the engine refuses the file (not a model, truncated, out of memory,
// no back end). The engine's own reason goes to `log`'s diagnostic log. A decoding state is then
// made ready on a thread of its own, so the load returns without waiting for it.
Result<std::shared_ptr<const Transcriber>> load_model(const std::string& path, Log& log = process_log());

}  // namespace quillory
