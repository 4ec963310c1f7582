// A job as transcribe/transcribe.h shows it, with that one include: a recording at a microphone's
// rate goes in, the recognised text comes out shaped for the recording's mode and delivered where
// the settings say. The scripted model recognises QUILLORY_SCRIPTED_SENTENCE whatever the audio.

#include "transcribe/transcribe.h"

#include "fakes/fake_event_sink.h"
#include "unit/transcribe/transcribe_fakes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quillory {
namespace {

TEST(TranscribeEntry, ARecordingBecomesAJobThatDeliversTheRecognisedText) {
    Result<TranscriberRef> model = load_model(std::string(QUILLORY_SPEECH_MODEL_DIR) + "/scripted.bin");
    ASSERT_TRUE(model) << model.error();
    std::vector<float> samples(48000);  // one second at 48 kHz
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3f * std::sin(static_cast<float>(i) * 0.02f);
    Config config;
    config.output.target = OutputTarget::Clipboard;
    FakeEventSink events;
    RecordingShaper shaper;
    RecordingDeliverer deliverer;
    RecordingLog log;

    CapturedRecording recording{.samples = std::move(samples), .sample_rate_hz = 48000, .mode = HotkeyMode::Code};
    TranscriptionJob job = build_transcription_job(std::move(recording), config, *model,
                                                   TranscriptionApp{events, shaper, deliverer, log});
    run_transcription(std::move(job));

    ASSERT_EQ(deliverer.calls.size(), 1u);
    // The recognised sentence, trimmed, shaped by the fake's rule for Code mode.
    EXPECT_EQ(deliverer.calls[0].text, "The quick brown fox jumps over the lazy dog.|1");
    EXPECT_EQ(deliverer.calls[0].target, OutputTarget::Clipboard);
    EXPECT_EQ(events.count("transcription-complete"), 1u);
    EXPECT_EQ(events.count("transcription-error"), 0u);
}

}  // namespace
}  // namespace quillory
