#include "dictation/dictation_pipeline.h"

#include "base/event_names.h"
#include "fakes/fake_clipboard.h"
#include "fakes/fake_event_sink.h"
#include "fakes/fake_typist.h"
#include "fakes/recording_log.h"
#include "state/app_state.h"
#include "transcribe/user_facing_error.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillory {
namespace {

CapturedRecording one_second_of_audio() {
    return CapturedRecording{.samples = std::vector<float>(16000, 0.1f), .sample_rate_hz = 16000};
}

// Without a model no job gets as far as the engine, so the job's whole way is seen without one:
// built from the locked state, run on the pool, reported through the pipeline's own sink and log.
TEST(DictationPipeline, AJobWithoutAModelTellsTheUserWhy) {
    struct Case {
        std::optional<std::string> model_problem;
        std::string message;
    };
    const Case cases[] = {
        {std::nullopt, std::string(kModelNotLoadedMessage)},
        {"the file is not a speech model", model_problem_message("the file is not a speech model")},
    };
    for (const Case& c : cases) {
        FakeEventSink events;
        FakeTypist typist;
        FakeClipboard clipboard;
        RecordingLog log;
        {
            TaskRuntime runtime;
            DictationPipeline pipeline(runtime, events, typist, clipboard, log);
            AppState state;
            state.model_problem = c.model_problem;
            pipeline.submit(pipeline.build_job(one_second_of_audio(), state));
            ASSERT_TRUE(events.wait_for(kTranscriptionErrorEvent));
        }  // the runtime joins its pool: the job has ended

        const auto errors = events.emits_of(kTranscriptionErrorEvent);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].payload, Json(c.message));
        EXPECT_EQ(events.count(kTranscriptionCompleteEvent), 0u);
        EXPECT_TRUE(typist.plans().empty());
        EXPECT_TRUE(clipboard.texts().empty());
        EXPECT_EQ(log.out_lines(), std::vector<std::string>{"[Quillory] Got 16000 samples, transcribing..."});
    }
}

}  // namespace
}  // namespace quillory
