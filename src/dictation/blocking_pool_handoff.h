#pragma once
// BlockingPoolHandoff: the TranscriptionHandoff of the running program. The job is built by the
// speech engine's job builder (resampling and the settings copy) and runs on the task runtime's
// blocking pool; jobs are not serialised.

#include "base/task_runtime.h"
#include "dictation/dictation_app.h"

#include <functional>

namespace quillory {

class BlockingPoolHandoff final : public TranscriptionHandoff {
public:
    // Called with the state lock held; returns the job's body.
    using JobBuilder = std::function<std::function<void()>(CapturedRecording recording, const AppState& state)>;

    BlockingPoolHandoff(TaskRuntime& runtime, JobBuilder builder)
        : m_runtime(runtime), m_builder(std::move(builder)) {}

    std::function<void()> build_job(CapturedRecording recording, const AppState& state) override {
        return m_builder(std::move(recording), state);
    }
    void submit(std::function<void()> job) override { m_runtime.spawn_blocking(std::move(job)); }

private:
    TaskRuntime& m_runtime;
    JobBuilder m_builder;
};

}  // namespace quillory
