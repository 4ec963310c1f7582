/*
 * Checks the separate steps of a transcription job and run_transcription's early exits, using a
 * fake event sink, a recording shaper, deliverer and log. The steps are: joining segments,
 * spotting blank-audio markers, the timing line, engine error codes, the user-facing error texts
 * and the clipboard note. A job whose samples are an error, or that has no transcriber, ends in
 * one "transcription-error" event with the shaped text, and the shaper never runs.
 */
#include "fakes/fake_event_sink.h"
#include "transcribe/run_transcription.h"
#include "transcribe/user_facing_error.h"
#include "unit/transcribe/transcribe_fakes.h"

#include <gtest/gtest.h>

namespace quillory {
namespace {

using Segments = std::vector<std::optional<std::string>>;

// Segments are trimmed and joined with single spaces. A missing segment, one that is not UTF-8, or
// one that is blank after trimming adds neither text nor a space.
TEST(JoinSegments, TrimsJoinsWithOneSpaceAndSkipsWhatCannotBeRead) {
    struct Case {
        Segments segments;
        std::string expected;
    };
    const Case cases[] = {
        {{" Hello", " world. "}, "Hello world."},
        {{"Hello", " "}, "Hello"},
        {{" ", "Hello"}, "Hello"},
        {{"a", std::nullopt, "b"}, "a b"},
        {{"a", std::string("\xFF\xFE", 2), "b"}, "a b"},  // not UTF-8: skipped with its space
        {{"a", "b", std::nullopt}, "a b"},
        {{}, ""},
        {{"\xE3\x80\x80" "Tokyo" "\xE3\x80\x80"}, "Tokyo"},
    };
    for (const auto& c : cases) EXPECT_EQ(join_segments(c.segments), c.expected);
}

// Markers match after trimming outside and inside the brackets, ignoring case. A bare word,
// different inner wording, or trailing punctuation does not match.
TEST(BlankMarker, MatchesTheNineMarkersTrimmedAndCaseless) {
    for (const char* text : {"[BLANK_AUDIO]", "[ blank_audio ]", "[silence]", " [ SILENCE ] ", "(Silence)", "[pause]",
                             "[ pause ]", "(no speech)", "[No Speech]", "[BLAN\xE2\x84\xAA_AUDIO]"}) {
        EXPECT_TRUE(is_blank_marker(text)) << text;
    }
    for (const char* text : {"", "blank_audio", "[blank audio]", "[music]", "(silence).", "Silence"}) {
        EXPECT_FALSE(is_blank_marker(text)) << text;
    }
}

// The first argument is a sample count at 16 kHz: 51200 / 16000 = 3.2 s, and rtf = 850 ms / 3200
// ms, about 0.27. The translate flag only appends the suffix.
TEST(TimingLine, ReadsLikeTheConsoleLine) {
    EXPECT_EQ(timing_line(51200, 850, 871, 8, false),
              "[whisper] 3.2s audio → 850ms infer (871ms total) on 8 threads, rtf=0.27");
    EXPECT_EQ(timing_line(16000, 500, 510, 4, true),
              "[whisper] 1.0s audio → 500ms infer (510ms total) on 4 threads, rtf=0.50 translate→en");
    // No audio: the real-time factor divides by a millisecond, not by zero.
    EXPECT_EQ(timing_line(0, 2, 3, 1, false), "[whisper] 0.0s audio → 2ms infer (3ms total) on 1 threads, rtf=2.00");
}

// Codes -1 and -2 mean the spectrogram, -6 and 7 the encoder, -7 to -9 and 8 the decoder. Any
// other code falls back to the generic text with the code appended.
TEST(EngineErrorText, MapsTheEngineCodes) {
    const std::string spectrogram = "Failed to calculate the spectrogram for some reason.";
    const std::string encoder = "Failed to run the encoder.";
    const std::string decoder = "Failed to run the decoder.";
    const std::pair<int, std::string> cases[] = {
        {-1, spectrogram}, {-2, spectrogram}, {-6, encoder}, {7, encoder}, {-7, decoder}, {-8, decoder},
        {-9, decoder},     {8, decoder},
        {-3, "Generic whisper error. Varies depending on the function. Error code: -3"},
        {-5, "Generic whisper error. Varies depending on the function. Error code: -5"},
        {42, "Generic whisper error. Varies depending on the function. Error code: 42"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(engine_error_text(code), text) << code;
}

// The shown text comes from ErrorKind alone. The raw text is always logged as exactly one
// diagnostic line.
TEST(UserFacingError, MapsByKindAloneAndLogsTheRawText) {
    const std::string model = std::string(kModelNotLoadedMessage);
    // The overlay page finds the place it offers to open by this text.
    EXPECT_NE(model.find("Settings → Transcription → Models"), std::string::npos);
    struct Case {
        std::string raw;
        ErrorKind kind;
        std::string shown;
    };
    const Case cases[] = {
        {"No input device available", ErrorKind::NoInputDevice, "No microphone found"},
        {"No audio recorded", ErrorKind::NoAudioRecorded, "No speech detected"},
        {"Whisper model not found at: x", ErrorKind::ModelNotFound, model},
        // The words decide nothing: a text that reads like a known failure is shown as it is...
        {"No input device available", ErrorKind::Other, "No input device available"},
        {"Whisper model not found at: x", ErrorKind::Other, "Whisper model not found at: x"},
        {"Failed to type text: boom", ErrorKind::Other, "Failed to type text: boom"},
        // ...and a kind with no message of its own keeps the text.
        {"database is busy (insert)", ErrorKind::DatabaseBusy, "database is busy (insert)"},
        // However it is worded, the kind picks the message.
        {"stream: the microphone went away", ErrorKind::NoInputDevice, "No microphone found"},
    };
    for (const Case& c : cases) {
        // A fresh log per case keeps diag_lines to this case's single line.
        RecordingLog log;
        EXPECT_EQ(user_facing_error(c.raw, c.kind, log), c.shown) << c.raw;
        EXPECT_EQ(log.diag_lines(), std::vector<std::string>{"[transcribe-error-raw] " + c.raw});
    }
}

// The message shown is the fixed clipboard text whatever the note says; the note itself goes only
// to the diagnostic log.
TEST(ClipboardInsteadMessage, TellsWhereTheTextIsAndLogsWhyItWasNotTyped) {
    RecordingLog log;
    const std::string note = "Failed to type text: the keyboard is in use: a key is held down; copied to the clipboard instead";
    EXPECT_EQ(clipboard_instead_message(note, log), std::string(kCopiedToClipboardMessage));
    EXPECT_EQ(log.diag_lines(), std::vector<std::string>{"[transcribe-error-raw] " + note});
}

class JobWithoutEngine : public ::testing::Test {
protected:
    // Builds a job wired to the fixture's fakes, with samples_16k carrying either the recording or
    // the error that replaced it.
    TranscriptionJob job(Result<std::vector<float>> samples) {
        TranscriptionJob j{.app = TranscriptionApp{events, shaper, deliverer, log}};
        j.samples_16k = std::move(samples);
        return j;
    }
    FakeEventSink events;
    RecordingShaper shaper;
    RecordingDeliverer deliverer;
    RecordingLog log;
};

TEST_F(JobWithoutEngine, EmptyRecordingReportsNoSpeechWithoutTheEngine) {
    // An error in place of samples is reported with the kind's mapped text and an err line, and no
    // out line shows the engine was never reached.
    run_transcription(job(Error{"No audio recorded", ErrorKind::NoAudioRecorded}));
    ASSERT_EQ(events.names(), std::vector<std::string>{"transcription-error"});
    EXPECT_EQ(events.emits()[0].payload, Json("No speech detected"));
    EXPECT_EQ(log.err_lines(), std::vector<std::string>{"[Quillory] Failed to stop recording: No audio recorded"});
    EXPECT_TRUE(log.out_lines().empty());
    EXPECT_TRUE(shaper.calls.empty());
}

TEST_F(JobWithoutEngine, NoModelShowsTheSettingsHintAndNoErrorLine) {
    // 1600 silent samples get as far as the "transcribing" line, and the missing transcriber then
    // yields the settings hint with a diagnostic line but no err line.
    run_transcription(job(std::vector<float>(1600, 0.0f)));
    ASSERT_EQ(events.names(), std::vector<std::string>{"transcription-error"});
    EXPECT_EQ(events.emits()[0].payload, Json(std::string(kModelNotLoadedMessage)));
    EXPECT_TRUE(log.err_lines().empty());
    EXPECT_EQ(log.out_lines(), std::vector<std::string>{"[Quillory] Got 1600 samples, transcribing..."});
    EXPECT_EQ(log.diag_lines(), std::vector<std::string>{"[transcribe-error] transcriber=None (model not loaded)"});
}

TEST_F(JobWithoutEngine, AModelRefusedAtStartUpGivesThePillTheReasonAndTheSamePlace) {
    TranscriptionJob j = job(std::vector<float>(1600, 0.0f));
    // With model_problem set, the shown text combines that reason with the same settings place as
    // the plain hint.
    j.model_problem = "the model file stopped Quillory while it was loading at the last start";
    run_transcription(std::move(j));
    ASSERT_EQ(events.names(), std::vector<std::string>{"transcription-error"});
    EXPECT_EQ(events.emits()[0].payload,
              Json("Speech model not loaded: the model file stopped Quillory while it was loading at the last start. "
                   "Open Settings → Transcription → Models."));
    EXPECT_TRUE(log.err_lines().empty());
}

// Whatever the machine, the transcription thread count stays between 1 and 8.
TEST(ThreadCount, IsBetweenOneAndEight) {
    const int n = transcription_thread_count();
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 8);
}

}  // namespace
}  // namespace quillory
