// The transcription job on the real engine with generated models: the scripted model recognises
// QUILLORY_SCRIPTED_SENTENCE whatever the audio, so the whole load, encode and decode path runs
// and its text is known. Shaping and delivery are recording fakes.

#include "fakes/fake_event_sink.h"
#include "transcribe/run_transcription.h"
#include "unit/transcribe/transcribe_fakes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <thread>

namespace quillory {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Directory of the generated test models, supplied by the build as the QUILLORY_SPEECH_MODEL_DIR
// macro.
const std::string kModels = QUILLORY_SPEECH_MODEL_DIR;
// Delivered text is this sentence plus the fake shaper's suffix. With the default mode that suffix
// is "|0".
const std::string kSentence = "The quick brown fox jumps over the lazy dog.";  // trimmed
// Matches the engine's per-run timing line: audio seconds to one decimal, inference and total
// milliseconds, thread count, real-time factor to two decimals, and an optional translation
// marker. One second of audio reads "1.0s".
const std::regex kTimingLine(R"(\[whisper\] \d+\.\ds audio → \d+ms infer \(\d+ms total\) on \d+ threads, rtf=\d+\.\d\d( translate→en)?)");

// The scripted model ignores the content of the audio, so only the length matters: 16000 samples
// is one second at 16 kHz.
std::vector<float> tone(std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = 0.3f * std::sin(static_cast<float>(i) * 0.07f);
    return v;
}

// On a load failure this records a non-fatal failure and returns null, so a caller's
// ASSERT_TRUE(model) stops the test.
TranscriberRef load(const std::string& name) {
    auto model = load_model(kModels + "/" + name);
    if (!model) ADD_FAILURE() << name << ": " << model.error();
    return model ? *model : nullptr;
}

class TranscriptionJobTest : public ::testing::Test {
protected:
    // The scripted model is loaded once per suite and shared by every test here. Resetting it at
    // teardown drops the suite's reference.
    static void SetUpTestSuite() { s_scripted = load("scripted.bin"); }
    static void TearDownTestSuite() { s_scripted.reset(); }

    // Builds a job wired to the fixture's fakes with language "en". Every other field keeps its
    // default, so the mode is the one with index 0.
    TranscriptionJob job(TranscriberRef transcriber, std::vector<float> samples) {
        TranscriptionJob j{.app = TranscriptionApp{events, shaper, deliverer, log}};
        j.samples_16k = std::move(samples);
        j.transcriber = std::move(transcriber);
        j.language = "en";
        return j;
    }
    // Two jobs on the scripted sentence both ended well, each delivering it once.
    void expect_two_sentences_delivered() const {
        // Every emitted event is collected so that a failed count prints what was actually
        // emitted.
        std::string seen;
        for (const auto& e : events.emits()) seen += e.event + " " + e.payload.dump() + "\n";
        ASSERT_EQ(deliverer.calls.size(), 2u) << seen;
        EXPECT_EQ(deliverer.calls[0].text, kSentence + "|0");
        EXPECT_EQ(deliverer.calls[1].text, kSentence + "|0");
        EXPECT_EQ(events.count("transcription-complete"), 2u);
        EXPECT_EQ(events.count("transcription-error"), 0u);
    }
    // Keeps only stdout lines matching kTimingLine. Each engine run writes one, so the count
    // equals the number of runs.
    std::vector<std::string> timing_lines() const {
        std::vector<std::string> out;
        for (const auto& line : log.out_lines())
            if (std::regex_match(line, kTimingLine)) out.push_back(line);
        return out;
    }

    // Declared inline so it needs no definition outside the class.
    static inline TranscriberRef s_scripted;
    // Tests that need separate sinks or logs per case replace j.app instead of using these shared
    // fakes.
    FakeEventSink events;
    RecordingShaper shaper;
    RecordingDeliverer deliverer;
    RecordingLog log;
};

TEST_F(TranscriptionJobTest, RecognisesTheScriptedSentenceShapesAndDeliversIt) {
    ASSERT_TRUE(s_scripted);
    auto j = job(s_scripted, tone(16000));
    j.mode = HotkeyMode::Code;
    j.target = OutputTarget::Both;
    // The fake shaper records macros but does not apply them. The check is only that they reach it
    // unchanged.
    j.macros = {MacroConfig{"fox", "cat", MacroKind::Exact}};
    j.auto_capitalize = false;
    j.punctuation_words = true;
    j.code_mode_lowercase = false;
    run_transcription(std::move(j));

    ASSERT_EQ(shaper.calls.size(), 1u);
    EXPECT_EQ(shaper.calls[0].text, kSentence);
    EXPECT_EQ(shaper.calls[0].mode, HotkeyMode::Code);
    EXPECT_EQ(shaper.calls[0].macros, (std::vector<MacroConfig>{{"fox", "cat", MacroKind::Exact}}));
    // The job's three post-processing flags arrive as options. Only punctuation_words is true, and
    // it appears as the middle field.
    EXPECT_EQ(shaper.calls[0].options, (PostProcessingConfig{false, true, false}));
    // Code mode has index 1, so the fake shaper's final text is the sentence plus "|1".
    const std::string final_text = kSentence + "|1";
    ASSERT_EQ(deliverer.calls.size(), 1u);
    EXPECT_EQ(deliverer.calls[0].text, final_text);
    EXPECT_EQ(deliverer.calls[0].target, OutputTarget::Both);

    const auto emits = events.emits();
    // text-injected goes to the onboarding window with the plain string. transcription-complete is
    // broadcast with an object payload.
    ASSERT_EQ(events.names(), (std::vector<std::string>{"text-injected", "transcription-complete"}));
    EXPECT_EQ(emits[0].window, std::optional<std::string>("onboarding"));
    EXPECT_EQ(emits[0].payload, Json(final_text));
    EXPECT_EQ(emits[1].window, std::nullopt);
    EXPECT_EQ(emits[1].payload, (Json{{"text", final_text}}));

    const auto out = log.out_lines();
    // Six stdout lines in order: sample count, timing, mode, recognised text, text after macros,
    // and final text.
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(out[0], "[Quillory] Got 16000 samples, transcribing...");
    EXPECT_TRUE(std::regex_match(out[1], kTimingLine)) << out[1];
    // 16000 samples at 16 kHz is 1.0 second of audio.
    EXPECT_THAT(out[1], StartsWith("[whisper] 1.0s audio → "));
    EXPECT_EQ(out[2], "[Quillory] Mode: Code");
    EXPECT_EQ(out[3], "[Quillory] Whisper: " + kSentence);
    EXPECT_EQ(out[4], "[Quillory] After macros: " + kSentence + "|m");
    EXPECT_EQ(out[5], "[Quillory] Final: " + final_text);
    EXPECT_TRUE(log.err_lines().empty());
    const auto diag = log.diag_lines();
    // The diagnostic log repeats the timing line, then reports the delivery. The length in that
    // line is final_text.size(): 44 + 2 = 46.
    ASSERT_EQ(diag.size(), 3u);
    EXPECT_EQ(diag[0], out[1]);
    EXPECT_EQ(diag[1], "[hotkey] injecting " + std::to_string(final_text.size()) + " chars (target=Both)");
    EXPECT_EQ(diag[2], "[hotkey] inject ok");
}

// People dictate private things, and standard output ends in the desktop session's log: the
// words appear only when the user asked for them (QUILLORY_LOG_TEXT=1), lengths otherwise.
TEST_F(TranscriptionJobTest, LinesGiveLengthsNotWordsUnlessAskedFor) {
    struct Case {
        bool shows_text;
        // The sentence has 44 characters. The "|m" and "|0" suffixes each add 2, giving 46.
        std::vector<std::string> words_lines;
    } cases[] = {
        {false,
         {"[Quillory] Whisper: 44 characters", "[Quillory] After macros: 46 characters",
          "[Quillory] Final: 46 characters"}},
        {true,
         {"[Quillory] Whisper: " + kSentence, "[Quillory] After macros: " + kSentence + "|m",
          "[Quillory] Final: " + kSentence + "|0"}},
    };
    for (const Case& c : cases) {
        RecordingLog lines;
        lines.shows_text = c.shows_text;
        TranscriptionJob j{.app = TranscriptionApp{events, shaper, deliverer, lines}};
        j.samples_16k = tone(16000);
        j.transcriber = s_scripted;
        j.language = "en";
        run_transcription(std::move(j));
        const auto out = lines.out_lines();
        ASSERT_EQ(out.size(), 6u);
        EXPECT_EQ(std::vector<std::string>(out.begin() + 3, out.end()), c.words_lines);
        std::string all;
        // All three streams are joined, so the check covers every log and not just stdout.
        for (const auto& part : {out, lines.err_lines(), lines.diag_lines()})
            for (const auto& line : part) all += line + "\n";
        // The word "quick" may appear anywhere only when shows_text is set.
        EXPECT_EQ(all.find("quick") != std::string::npos, c.shows_text) << all;
    }
}

// The length counts characters, not bytes, and a single one reads as such.
TEST(DictatedTextForLog, CountsCharacters) {
    RecordingLog hidden;
    hidden.shows_text = false;
    // This string is 15 UTF-8 bytes but 9 code points, because ü and ß take 2 bytes each and each
    // CJK character takes 3.
    EXPECT_EQ(dictated_text_for_log("Grüße, 東京", hidden), "9 characters");
    // ß is 2 bytes but one character, so the noun is singular.
    EXPECT_EQ(dictated_text_for_log("ß", hidden), "1 character");
    // Zero takes the plural form.
    EXPECT_EQ(dictated_text_for_log("", hidden), "0 characters");
}

TEST_F(TranscriptionJobTest, RecognisesTheSentenceWithAutomaticLanguagePromptAndTranslate) {
    // 24000 samples is 1.5 seconds. A language of nullopt leaves detection to the engine.
    auto j = job(s_scripted, tone(24000));
    j.language = std::nullopt;
    j.initial_prompt = "Common terms: Quillory, The quick, dog.";
    j.translate = true;
    run_transcription(std::move(j));
    ASSERT_EQ(shaper.calls.size(), 1u);
    EXPECT_EQ(shaper.calls[0].text, kSentence);
    // Exactly one engine run, and its timing line carries the translation marker.
    ASSERT_EQ(timing_lines().size(), 1u);
    EXPECT_THAT(timing_lines()[0], HasSubstr(" translate→en"));
}

TEST_F(TranscriptionJobTest, TestRunReportsTheTextAndDeliversNothing) {
    auto j = job(s_scripted, tone(16000));
    // In a test run the shaped text goes out as test-transcription-complete, followed by a
    // transcription-complete with empty text, and the deliverer is never called.
    j.test = true;
    run_transcription(std::move(j));
    EXPECT_TRUE(deliverer.calls.empty());
    const auto emits = events.emits();
    ASSERT_EQ(events.names(), (std::vector<std::string>{"test-transcription-complete", "transcription-complete"}));
    EXPECT_EQ(emits[0].payload, (Json{{"text", kSentence + "|0"}}));
    EXPECT_EQ(emits[1].payload, (Json{{"text", ""}}));
    // The reported length is the shaped text's: 44 + 2 = 46.
    EXPECT_THAT(log.diag_lines().back(), "[test] result " + std::to_string(kSentence.size() + 2) + " chars");
}

TEST_F(TranscriptionJobTest, DeliveryFailureIsOneErrorWithTheOutputText) {
    // A delivery failure produces only an error event carrying the deliverer's message, with no
    // completion event.
    deliverer.failure = "Failed to write clipboard: clipboard unavailable";
    run_transcription(job(s_scripted, tone(16000)));
    ASSERT_EQ(events.names(), std::vector<std::string>{"transcription-error"});
    EXPECT_EQ(events.emits()[0].payload, Json("Failed to write clipboard: clipboard unavailable"));
    EXPECT_THAT(log.err_lines(), ElementsAre("[Quillory] Injection failed: Failed to write clipboard: clipboard unavailable"));
    EXPECT_THAT(log.diag_lines(), ::testing::Contains("[hotkey] inject FAILED: Failed to write clipboard: clipboard unavailable"));
}

// Held keys kept the text from being typed and it went to the clipboard: the user is told where it
// is, the logs keep why, and the job does not also report the text as typed.
TEST_F(TranscriptionJobTest, TextThatWentToTheClipboardInsteadIsReportedAsCopied) {
    const std::string why = "Failed to type text: simulating input failed: (the keyboard is in use: period is still held down)";
    const std::string note = why + "; copied to the clipboard instead";
    // Delivery succeeds here but reports that the text went to the clipboard. The user sees a
    // paste hint, while err and diag get the raw reason with a note appended.
    deliverer.clipboard_instead_because = why;
    run_transcription(job(s_scripted, tone(16000)));
    ASSERT_EQ(events.names(), std::vector<std::string>{"transcription-error"});
    EXPECT_EQ(events.emits()[0].payload, Json("Copied to the clipboard — paste with Ctrl+V"));
    EXPECT_THAT(log.err_lines(), ElementsAre("[Quillory] Injection failed: " + note));
    const auto diag = log.diag_lines();
    ASSERT_GE(diag.size(), 2u);
    // The last two diagnostic lines are, in this order, the delivery failure and the raw error
    // line.
    EXPECT_EQ(diag[diag.size() - 2], "[hotkey] inject FAILED: " + note);
    EXPECT_EQ(diag.back(), "[transcribe-error-raw] " + note);
}

TEST_F(TranscriptionJobTest, AnEmptyFinalTextIsStillDelivered) {
    // The shaped final text is only spaces. The test expects it to be delivered as an empty string
    // rather than skipped.
    shaper.result = ShapedText{"   ", ""};
    run_transcription(job(s_scripted, tone(16000)));
    ASSERT_EQ(deliverer.calls.size(), 1u);
    EXPECT_EQ(deliverer.calls[0].text, "");
    EXPECT_EQ(events.emits().back().payload, (Json{{"text", ""}}));
}

TEST_F(TranscriptionJobTest, NothingRecognisedIsNoSpeechDetected) {
    struct Case {
        std::string model;
        std::size_t samples;
    };
    // The silent model decodes nothing; the blank one decodes the engine's "[BLANK_AUDIO]" marker,
    // which must not type a stray space; under 100 ms the engine decodes nothing at all.
    for (const Case& c : {Case{"silent.bin", 16000}, Case{"blank.bin", 16000}, Case{"scripted.bin", 800}}) {
        SCOPED_TRACE(c.model);
        FakeEventSink sink;
        RecordingLog lines;
        RecordingShaper unused_shaper;
        // The suite's scripted model is reused for the short clip; the other models are loaded for
        // this case only.
        auto j = job(c.model == "scripted.bin" ? s_scripted : load(c.model), tone(c.samples));
        // Each case gets its own sink, log and shaper, but the deliverer is shared so the final
        // check covers all three cases.
        j.app = TranscriptionApp{sink, unused_shaper, deliverer, lines};
        run_transcription(std::move(j));
        ASSERT_EQ(sink.names(), std::vector<std::string>{"transcription-error"});
        EXPECT_EQ(sink.emits()[0].payload, Json("No speech detected"));
        EXPECT_TRUE(unused_shaper.calls.empty());
        const auto out = lines.out_lines();
        // Three stdout lines: sample count, timing, and the no-speech notice. Shaping never
        // happens.
        ASSERT_EQ(out.size(), 3u);
        EXPECT_TRUE(std::regex_match(out[1], kTimingLine)) << out[1];
        EXPECT_EQ(out[2], "[Quillory] No speech detected");
        EXPECT_EQ(lines.diag_lines().back(),
                  "[transcribe-error] No speech detected (samples=" + std::to_string(c.samples) + ")");
    }
    EXPECT_TRUE(deliverer.calls.empty());
}

TEST_F(TranscriptionJobTest, EngineAndInputFailuresEndWithOneError) {
    struct Case {
        std::string name;
        std::vector<float> samples;
        std::optional<std::string> language;
        std::optional<std::string> prompt;
        std::string error;
    };
    // The std::string(ptr, 3) form keeps the embedded NUL, which a plain literal would cut off.
    const Case cases[] = {
        {"empty samples", {}, "en", std::nullopt, "Transcription failed: Input sample buffer was empty."},
        {"NUL in language", tone(1600), std::string("e\0n", 3), std::nullopt, "Language contains null byte"},
        {"NUL in prompt", tone(1600), "en", std::string("a\0b", 3), "Initial prompt contains null byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEventSink sink;
        RecordingLog lines;
        auto j = job(s_scripted, c.samples);
        j.app = TranscriptionApp{sink, shaper, deliverer, lines};
        j.language = c.language;
        j.initial_prompt = c.prompt;
        run_transcription(std::move(j));
        ASSERT_EQ(sink.names(), std::vector<std::string>{"transcription-error"});
        EXPECT_EQ(sink.emits()[0].payload, Json(c.error));
        EXPECT_THAT(lines.err_lines(), ElementsAre("[Quillory] Transcription error: " + c.error));
    }
    // No case reaches the shaper; each ends in its error first.
    EXPECT_TRUE(shaper.calls.empty());
}

TEST_F(TranscriptionJobTest, AnExceptionInsideTheEngineBecomesAnError) {
    // This model lacks the " " vocabulary entry, which the engine looks up with a throwing call
    // on its first decoding step.
    auto model = load("no_space.bin");
    ASSERT_TRUE(model);
    // The first decoding step throws inside the engine, and the job turns that into its error
    // event.
    run_transcription(job(model, tone(16000)));
    ASSERT_EQ(events.names(), std::vector<std::string>{"transcription-error"});
    EXPECT_THAT(events.emits()[0].payload.get<std::string>(), StartsWith("Transcription failed: speech engine error"));
    // The model is still usable afterwards: its state was freed once, its context is intact.
    FakeEventSink again;
    auto j = job(model, tone(16000));
    j.app = TranscriptionApp{again, shaper, deliverer, log};
    run_transcription(std::move(j));
    // A second job on the same model also ends in exactly one error event.
    EXPECT_EQ(again.names(), std::vector<std::string>{"transcription-error"});
}

TEST_F(TranscriptionJobTest, TwoJobsRunAtOnceOnOneModelEachWithItsOwnState) {
    auto model = load("scripted.bin");  // the job's reference keeps it alive after ours goes
    std::thread first([j = job(model, tone(32000))]() mutable { run_transcription(std::move(j)); });
    std::thread second([j = job(model, tone(48000))]() mutable { run_transcription(std::move(j)); });
    // Dropping the test's reference before joining leaves only the two jobs' copies holding the
    // model.
    model.reset();
    first.join();
    second.join();
    ASSERT_NO_FATAL_FAILURE(expect_two_sentences_delivered());
    const auto timings = timing_lines();
    ASSERT_EQ(timings.size(), 2u);
    std::vector<std::string> seconds;
    // "[whisper] " is 10 characters, so the next 4 are the duration. 32000 samples gives "2.0s"
    // and 48000 gives "3.0s". The list is sorted because the threads may finish in either order.
    for (const auto& t : timings) seconds.push_back(t.substr(10, 4));
    std::sort(seconds.begin(), seconds.end());
    EXPECT_EQ(seconds, (std::vector<std::string>{"2.0s", "3.0s"}));
}

TEST_F(TranscriptionJobTest, AStateMadeReadyAheadGoesToOneJobOnlyAndTheNextIsMadeAfterTheJob) {
    auto model = load("scripted.bin");
    ASSERT_TRUE(model);
    model->prepare_state();  // whether or not the load's own preparation has finished yet
    ASSERT_TRUE(model->has_ready_state());
    // Taking the ready state leaves none. The next take has to create a new state.
    DecodingState first = model->take_state();
    EXPECT_FALSE(model->has_ready_state());
    DecodingState second = model->take_state();  // none ready: a new one
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(first.get(), second.get());
    // Both states are freed before the job, so the job starts with no ready state.
    first.reset();
    second.reset();

    run_transcription(job(model, tone(16000)));
    EXPECT_EQ(deliverer.calls.size(), 1u);
    // After the job, the model holds a ready state again.
    EXPECT_TRUE(model->has_ready_state());
}

TEST_F(TranscriptionJobTest, TwoJobsStartedBackToBackEachGetTheirOwnStateAndBothDeliver) {
    // The first takes the ready state, the second starts before any new one is made and creates
    // its own; were they to share one, the engine would mix their results or fail.
    auto model = load("scripted.bin");
    ASSERT_TRUE(model);
    model->prepare_state();
    std::thread first([j = job(model, tone(32000))]() mutable { run_transcription(std::move(j)); });
    std::thread second([j = job(model, tone(48000))]() mutable { run_transcription(std::move(j)); });
    first.join();
    second.join();
    ASSERT_NO_FATAL_FAILURE(expect_two_sentences_delivered());
    // A ready state exists again after both jobs finish.
    EXPECT_TRUE(model->has_ready_state());
}

TEST_F(TranscriptionJobTest, AJobsStateGoesOnToTheNextJobAndStillGivesItsOwnResult) {
    // The state a job ran on is handed on rather than freed; the next job, with other settings
    // and a longer clip, must see nothing of the first one's run.
    auto model = load("scripted.bin");
    ASSERT_TRUE(model);
    model->wait_for_load_state();  // no state of the load's may come in between
    model->prepare_state();
    DecodingState ready = model->take_state();
    ASSERT_TRUE(ready);
    // The raw pointer is kept only to compare identity after the job.
    whisper_state* const first_state = ready.get();
    // Putting the state back as the ready one makes the first job run on it.
    model->recycle_state(std::move(ready));

    auto first = job(model, tone(24000));
    first.language = std::nullopt;
    first.initial_prompt = "Common terms: Quillory.";
    first.translate = true;
    run_transcription(std::move(first));
    ASSERT_TRUE(model->has_ready_state());
    DecodingState after = model->take_state();
    // The job returned the exact state it ran on to the model.
    EXPECT_EQ(after.get(), first_state) << "the job's state was not handed on";
    // Put back again so the second job runs on the same state.
    model->recycle_state(std::move(after));

    // 64000 samples is 4.0 seconds with the default "en" and no translation. The timing checks
    // below show none of the first job's settings carried over.
    run_transcription(job(model, tone(64000)));
    ASSERT_EQ(deliverer.calls.size(), 2u);
    EXPECT_EQ(deliverer.calls[0].text, kSentence + "|0");
    EXPECT_EQ(deliverer.calls[1].text, kSentence + "|0");
    const auto timings = timing_lines();
    ASSERT_EQ(timings.size(), 2u);
    EXPECT_THAT(timings[0], HasSubstr(" translate→en"));
    EXPECT_THAT(timings[1], StartsWith("[whisper] 4.0s audio"));
    EXPECT_THAT(timings[1], ::testing::Not(HasSubstr("translate")));
}

TEST_F(TranscriptionJobTest, AJobLogsHowLongAfterTheStopItStarted) {
    auto j = job(s_scripted, tone(16000));
    // The stop is set 3 ms in the past, so the logged interval must be at least 3.00 ms.
    j.stopped_at = std::chrono::steady_clock::now() - std::chrono::milliseconds(3);
    run_transcription(std::move(j));
    run_transcription(job(s_scripted, tone(16000)));  // a job from no stop (a test hook) logs none
    // The interval is logged in milliseconds with two decimals.
    const std::regex line(R"(\[whisper\] job started (\d+\.\d\d)ms after the stop)");
    std::vector<double> intervals;
    for (const auto& d : log.diag_lines()) {
        std::smatch m;
        if (std::regex_match(d, m, line)) intervals.push_back(std::stod(m[1]));
    }
    ASSERT_EQ(intervals.size(), 1u);
    EXPECT_GE(intervals[0], 3.0);
}

}  // namespace
}  // namespace quillory
