// One dictation through the whole program under the test rig: the real quillory executable with
// the scripted speech model in its models folder, espeak-ng speech played into the rig's
// microphone, hotkeys pressed with xdotool, text typed into the receiver window or put on the
// clipboard. The program's events and the overlay pill's states are read from the trace file it
// writes when QUILLORY_TEST_TRACE is set.

// GoogleTest first: Xlib's macros (None, Bool, Status) break its headers.
#include <gtest/gtest.h>

#include "e2e/core/quillory_process.h"
#include "e2e/dictation/dictation_rig.h"
#include "fixtures/time_limit.h"

#include <nlohmann/json.hpp>

// After everything else: it brings in Xlib's macros.
#include "fixtures/receiver/receiver_process.h"

#include <X11/XKBlib.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace quillory::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;

constexpr auto kStart = 60s;         // a cold WebKit start under a loaded test run
constexpr auto kTranscribe = 120s;   // stop to text, on a machine busy with other suites
const std::string kReady = "[Quillory] Ready! Hotkeys active.";
const std::string kSentence = "The quick brown fox jumps over the lazy dog.";
const std::string kSpeech = "hello, this is a short dictation test";

class Dictation : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test rig)";
        if (std::getenv("PULSE_SERVER") == nullptr) GTEST_SKIP() << "needs the rig's PulseAudio (PULSE_SERVER)";
        for (const char* tool : {"xdotool", "xclip", "espeak-ng", "paplay", "pactl", "import"})
            if (!have_tool(tool)) GTEST_SKIP() << "needs " << tool;
        m_config = default_config();
    }

    void TearDown() override {
        m_receiver.reset();
        if (m_app) {
            m_app->kill(SIGTERM);
            m_app->wait(10s);
        }
    }

    // Writes config.json and the model, starts the program, waits for it to be ready, then starts
    // the receiver, which takes the keyboard focus.
    void start(const std::string& model_file = "scripted.bin") {
        const auto data = m_home.data_folder();
        std::filesystem::create_directories(data / "models");
        std::filesystem::copy_file(std::filesystem::path(QUILLORY_SPEECH_MODEL_DIR) / model_file,
                                   data / "models" / ("ggml-" + m_config["model"].get<std::string>() + ".bin"),
                                   std::filesystem::copy_options::overwrite_existing);
        std::ofstream(data / "config.json") << m_config.dump(2);
        m_trace = std::make_unique<Trace>(m_home.path() / "trace.log");
        m_app = std::make_unique<QuilloryProcess>(std::vector<std::string>{}, environment(), m_home.path());
        ASSERT_TRUE(m_app->wait_for_stdout(kReady, kStart)) << m_app->stdout_text() << m_app->stderr_text();
        ASSERT_NE(m_app->stdout_text().find("Whisper model loaded successfully"), std::string::npos)
            << m_app->stdout_text() << m_app->stderr_text();
        // The overlay page is up once its first state was traced.
        ASSERT_TRUE(m_trace->wait_for("overlay idle", 30s)) << m_trace->text();
        // Without a window manager nothing keeps the overlay above the settings window that a
        // start opens; closing it (close-to-hide) leaves the pill in view for the screenshots.
        ASSERT_TRUE(wait_until_visible("Quillory Settings", m_app->pid(), true, 20s));
        ASSERT_TRUE(request_close("Quillory Settings", m_app->pid()));
        ASSERT_TRUE(wait_until_visible("Quillory Settings", m_app->pid(), false, 10s));
        std::string error;
        m_receiver = testing::ReceiverProcess::start(RECEIVER_BINARY, (m_home.path() / "received.txt").string(), 20s,
                                                     error);
        ASSERT_TRUE(m_receiver) << error;
    }

    std::vector<std::string> environment() const {
        return m_home.environment({{"QUILLORY_TEST_TRACE", (m_home.path() / "trace.log").string()}});
    }

    // Presses `keys`, waits for the recording to start, plays `speech` into the microphone (none:
    // a second of room noise), presses `keys` again and waits for the recording to stop.
    void dictate(const std::string& keys, const std::optional<std::string>& speech,
                 const std::string& sink = "rig_speaker") {
        const std::size_t started = m_trace->count("event recording-started");
        const std::size_t stopped = m_trace->count("event recording-stopped");
        ASSERT_TRUE(press_keys(keys));
        ASSERT_TRUE(m_trace->wait_for_count("event recording-started", started + 1, 10s)) << m_trace->text();
        ASSERT_TRUE(m_trace->wait_for_count("event mic-ready", started + 1, 10s)) << m_trace->text();
        if (speech) ASSERT_TRUE(play_speech(*speech, sink, m_home.path()));
        else std::this_thread::sleep_for(1s);
        ASSERT_TRUE(press_keys(keys));
        ASSERT_TRUE(m_trace->wait_for_count("event recording-stopped", stopped + 1, 10s)) << m_trace->text();
    }

    // Waits for the n-th end of a transcription (complete or error).
    bool wait_for_outcome(std::size_t n) {
        const auto deadline = std::chrono::steady_clock::now() + testing::scaled(kTranscribe);
        while (std::chrono::steady_clock::now() < deadline) {
            if (m_trace->count("event transcription-complete") + m_trace->count("event transcription-error") >= n)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    std::string received() const { return m_receiver ? m_receiver->received() : std::string(); }

    TempHome m_home;
    ordered_json m_config;
    std::unique_ptr<Trace> m_trace;
    std::unique_ptr<QuilloryProcess> m_app;
    std::unique_ptr<testing::ReceiverProcess> m_receiver;
};

TEST_F(Dictation, HotkeySpeechHotkeyTypesTheSentenceAndTheOverlayFollows) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(dictate("ctrl+period", kSpeech));
    ASSERT_TRUE(m_receiver->wait_for(kSentence, kTranscribe)) << received() << "\n" << m_trace->text();
    ASSERT_TRUE(m_trace->wait_for("overlay done", 10s)) << m_trace->text();
    const auto shot = screenshot("dictation-done");
    ASSERT_TRUE(m_trace->wait_for_count("overlay idle", 2, 10s)) << m_trace->text();

    // The events in their order, and the pill through its states.
    EXPECT_TRUE(m_trace->in_order({"event recording-started {\"translate\":false}", "event mic-ready",
                                   "event recording-stopped", "event text-injected \"" + kSentence + "\"",
                                   "event transcription-complete {\"text\":\"" + kSentence + "\"}"}))
        << m_trace->text();
    EXPECT_EQ(m_trace->overlay_statuses(), (std::vector<std::string>{"idle", "recording", "transcribing", "done", "idle"}))
        << m_trace->text();
    EXPECT_EQ(m_trace->count("event transcription-error"), 0u) << m_trace->text();
    EXPECT_TRUE(shot) << "screenshot failed";
    EXPECT_EQ(received(), kSentence);
}

// Caps Lock on while dictating: the text arrives as spoken, and Caps Lock is still on afterwards.
TEST_F(Dictation, CapsLockOnChangesNothingTyped) {
    ASSERT_NO_FATAL_FAILURE(start());
    struct CapsLock {
        Display* display = XOpenDisplay(nullptr);
        CapsLock() { set(true); }
        ~CapsLock() {
            set(false);
            if (display) XCloseDisplay(display);
        }
        void set(bool on) {
            if (!display) return;
            XkbLockModifiers(display, XkbUseCoreKbd, LockMask, on ? LockMask : 0);
            XSync(display, False);
        }
        bool on() const {
            XkbStateRec state{};
            return display && XkbGetState(display, XkbUseCoreKbd, &state) == Success && (state.locked_mods & LockMask);
        }
    } caps_lock;
    ASSERT_TRUE(caps_lock.on());
    ASSERT_NO_FATAL_FAILURE(dictate("ctrl+period", kSpeech));
    ASSERT_TRUE(m_receiver->wait_for(kSentence, kTranscribe)) << received() << "\n" << m_trace->text();
    ASSERT_TRUE(wait_for_outcome(1));
    EXPECT_EQ(m_trace->count("event transcription-error"), 0u) << m_trace->text();
    EXPECT_TRUE(caps_lock.on());
}

// The user stops with Ctrl+. and keeps "." down while the job finishes: the hotkey's grab holds
// every key event until "." goes up, so the text is typed once it is.
TEST_F(Dictation, StopKeyHeldWhileTheJobFinishesStillDeliversTheText) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(press_keys("ctrl+period"));
    ASSERT_TRUE(m_trace->wait_for("event mic-ready", 10s)) << m_trace->text();
    ASSERT_TRUE(play_speech(kSpeech, "rig_speaker", m_home.path()));
    struct HeldStopKey {
        bool held = std::system("xdotool keydown ctrl keydown period keyup ctrl") == 0;
        ~HeldStopKey() { release(); }
        void release() {
            if (held) held = std::system("xdotool keyup period") != 0;
        }
    } stop_key;
    ASSERT_TRUE(stop_key.held);
    ASSERT_TRUE(m_trace->wait_for("event recording-stopped", 10s)) << m_trace->text();
    // The job prints its final text right before it delivers it; keep "." down a little past that.
    ASSERT_TRUE(m_app->wait_for_stdout("[Quillory] Final: ", kTranscribe)) << m_app->stdout_text();
    std::this_thread::sleep_for(500ms);
    stop_key.release();
    ASSERT_TRUE(m_receiver->wait_for(kSentence, kTranscribe)) << received() << "\n" << m_trace->text();
    ASSERT_TRUE(wait_for_outcome(1));
    EXPECT_EQ(m_trace->count("event transcription-error"), 0u) << m_trace->text();
    EXPECT_TRUE(m_trace->in_order({"event recording-stopped", "event text-injected \"" + kSentence + "\"",
                                   "event transcription-complete"}))
        << m_trace->text();
}

TEST_F(Dictation, SilenceAfterSpeechStopsTheRecordingOnceAndTheTextArrivesOnce) {
    m_config["audio"]["auto_stop"] = {{"kind", "after-silence"}, {"silence_ms", 800}};
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(press_keys("ctrl+period"));
    ASSERT_TRUE(m_trace->wait_for("event mic-ready", 10s)) << m_trace->text();
    ASSERT_TRUE(play_speech(kSpeech, "rig_speaker", m_home.path()));
    ASSERT_TRUE(m_trace->wait_for("event silence-detected", 20s)) << m_trace->text();
    ASSERT_TRUE(m_trace->wait_for("event recording-stopped", 10s)) << m_trace->text();
    ASSERT_TRUE(m_receiver->wait_for(kSentence, kTranscribe)) << received();
    ASSERT_TRUE(wait_for_outcome(1));
    // Nothing more comes: one silence, one stop, one job.
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(received(), kSentence);
    EXPECT_EQ(m_trace->count("event silence-detected"), 1u) << m_trace->text();
    EXPECT_EQ(m_trace->count("event recording-stopped"), 1u) << m_trace->text();
    EXPECT_EQ(m_trace->count("event transcription-complete"), 1u) << m_trace->text();
    EXPECT_NE(m_app->stdout_text().find("[Quillory] Silence detected, auto-stopping..."), std::string::npos);
}

struct OutputCase {
    const char* name;
    const char* target;              // output.target
    const char* keys;                // what is pressed
    ordered_json macros;             // config.macros
    std::string typed;               // what the receiver gets
    std::optional<std::string> clipboard;  // what the clipboard holds afterwards (none: not checked)
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class DictationOutput : public Dictation, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(DictationOutput, DeliversTheShapedTextWhereConfigured) {
    const OutputCase& c = GetParam();
    m_config["output"]["target"] = c.target;
    m_config["hotkeys"] = ordered_json::array({{{"name", "primary"}, {"binding", "Ctrl+."}, {"mode", "normal"}},
                                               {{"name", "code"}, {"binding", "Ctrl+,"}, {"mode", "code"}}});
    m_config["macros"] = c.macros;
    ASSERT_NO_FATAL_FAILURE(start());
    // Something else on the clipboard first, so a clipboard that was never written shows.
    ASSERT_TRUE(set_clipboard("before the dictation"));
    ASSERT_NO_FATAL_FAILURE(dictate(c.keys, kSpeech));
    ASSERT_TRUE(wait_for_outcome(1)) << m_trace->text();
    ASSERT_EQ(m_trace->count("event transcription-error"), 0u) << m_trace->text();
    const std::string final_text = c.clipboard ? *c.clipboard : c.typed;
    EXPECT_NE(m_trace->text().find("event transcription-complete " + ordered_json{{"text", final_text}}.dump()),
              std::string::npos)
        << m_trace->text();
    if (!c.typed.empty()) {
        EXPECT_TRUE(m_receiver->wait_for(c.typed, 20s)) << received();
    }
    if (c.clipboard) {
        EXPECT_EQ(read_clipboard(), *c.clipboard);
    }
    // Nothing typed beyond what was asked for (give a late typist a moment).
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(received(), c.typed);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, DictationOutput,
    ::testing::Values(
        OutputCase{"Clipboard", "clipboard", "ctrl+period", ordered_json::array(), "", kSentence},
        OutputCase{"Both", "both", "ctrl+period", ordered_json::array(), kSentence, kSentence},
        OutputCase{"CodeModeHotkey", "type-at-cursor", "ctrl+comma", ordered_json::array(),
                   "the quick brown fox jumps over the lazy dog.", std::nullopt},
        // An exact macro replaces the whole text (its line feed is typed as Return); a regex
        // macro edits it before capitalisation.
        OutputCase{"ExactMacro", "type-at-cursor", "ctrl+period",
                   ordered_json::array({{{"pattern", "the quick brown fox jumps over the lazy dog"},
                                         {"replacement", "Best regards,\nQuill"},
                                         {"kind", "exact"}}}),
                   "Best regards,\nQuill", std::nullopt},
        OutputCase{"RegexMacro", "type-at-cursor", "ctrl+period",
                   ordered_json::array({{{"pattern", "lazy (\\w+)"}, {"replacement", "sleepy $1"}, {"kind", "regex"}}}),
                   "The quick brown fox jumps over the sleepy dog.", std::nullopt}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

TEST_F(Dictation, ToggleRecordingFromASecondProcessStartsAndStops) {
    ASSERT_NO_FATAL_FAILURE(start());
    auto first = run_quillory({"toggle-recording"}, environment(), m_home.path(), 20s);
    ASSERT_EQ(first.exit_code, 0) << first.err;
    ASSERT_TRUE(m_trace->wait_for("event mic-ready", 10s)) << m_trace->text();
    ASSERT_TRUE(play_speech(kSpeech, "rig_speaker", m_home.path()));
    // The overlay was shown by the start; the receiver keeps the focus for the typing.
    auto second = run_quillory({"toggle-recording"}, environment(), m_home.path(), 20s);
    ASSERT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(first.out + second.out, "");
    ASSERT_TRUE(m_trace->wait_for("event recording-stopped", 10s)) << m_trace->text();
    EXPECT_TRUE(m_receiver->wait_for(kSentence, kTranscribe)) << received() << "\n" << m_trace->text();
}

TEST_F(Dictation, RecordingWithoutSpeechShowsNoSpeechDetectedAndTypesNothing) {
    // This model recognises nothing, whatever it hears: the engine's empty result.
    ASSERT_NO_FATAL_FAILURE(start("silent.bin"));
    ASSERT_NO_FATAL_FAILURE(dictate("ctrl+period", std::nullopt));
    ASSERT_TRUE(wait_for_outcome(1)) << m_trace->text();
    EXPECT_NE(m_trace->text().find("event transcription-error \"No speech detected\""), std::string::npos)
        << m_trace->text();
    EXPECT_TRUE(m_trace->wait_for("overlay error No speech detected", 10s)) << m_trace->text();
    screenshot("dictation-no-speech");
    EXPECT_EQ(m_trace->count("event transcription-complete"), 0u);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(received(), "");
}

TEST_F(Dictation, MicrophoneLostMidRecordingKeepsTheProgramRunningAndTheNextDictationWorks) {
    // A microphone of its own that the test can pull out: a null sink and a source on its monitor.
    PrivateMicrophone mic("e2e_lost");
    ASSERT_TRUE(mic.loaded()) << "pactl could not load the private microphone";
    m_config["audio"]["input_device"] = mic.description();
    ASSERT_NO_FATAL_FAILURE(start());

    ASSERT_TRUE(press_keys("ctrl+period"));
    ASSERT_TRUE(m_trace->wait_for("event mic-ready", 10s)) << m_trace->text();
    ASSERT_TRUE(play_speech(kSpeech, mic.sink(), m_home.path()));
    ASSERT_TRUE(mic.unload());
    // The stream's end is noticed by its capture thread and logged.
    const auto diag = m_home.data_folder() / "overlay-diag.log";
    ASSERT_TRUE(wait_for_file_text(diag, "[audio] input stream error: ", 10s)) << read_text(diag);
    ASSERT_TRUE(press_keys("ctrl+period"));
    ASSERT_TRUE(m_trace->wait_for("event recording-stopped", 10s)) << m_trace->text();
    // What was captured before the loss is transcribed as usual.
    ASSERT_TRUE(wait_for_outcome(1)) << m_trace->text();
    ASSERT_TRUE(m_receiver->wait_for(kSentence, 20s)) << received() << "\n" << m_trace->text();
    EXPECT_FALSE(m_app->wait(0ms)) << "the program ended";

    // The next dictation rebuilds the stream on the default microphone.
    ASSERT_NO_FATAL_FAILURE(dictate("ctrl+period", kSpeech));
    ASSERT_TRUE(wait_for_outcome(2)) << m_trace->text();
    EXPECT_TRUE(m_receiver->wait_for(kSentence + kSentence, 20s)) << received() << "\n" << m_trace->text();
    EXPECT_TRUE(wait_for_file_text(diag, "[audio] input stream died earlier (device invalidated); rebuilding", 1s))
        << read_text(diag);
    EXPECT_FALSE(m_app->wait(0ms)) << "the program ended";
}

// A primary-button click on the idle pill is how a user issues start_recording_command from the
// overlay; a second click stops.
TEST_F(Dictation, ClickingTheIdlePillStartsARecordingAndThePillShowsIt) {
    // A colour nothing else on the screen has, to find the recording indicator by.
    m_config["overlay"]["recording_color"] = "#ff00ff";
    ASSERT_NO_FATAL_FAILURE(start());
    const auto overlays = visible_windows_titled("Quillory", m_app->pid());
    ASSERT_EQ(overlays.size(), 1u) << "the overlay window is not shown";
    const auto corner = window_position(overlays.front());
    ASSERT_TRUE(corner);
    const auto [x, y] = *corner;
    const int width = 200, height = 56;  // the overlay window at scale 1
    const auto click_pill = [&] {
        // Click in the middle of the pill, then move the pointer off it so both screenshots show
        // the pill without hover.
        return std::system(("xdotool mousemove " + std::to_string(x + width / 2) + " " +
                            std::to_string(y + height / 2) + " click 1 sleep 0.2 mousemove 0 0")
                               .c_str()) == 0;
    };
    const auto magenta = [](const std::vector<Rgb>& pixels) {
        return std::count_if(pixels.begin(), pixels.end(),
                             [](const Rgb& p) { return p.r > 200 && p.g < 80 && p.b > 200; });
    };

    ASSERT_EQ(std::system("xdotool mousemove 0 0"), 0);
    ASSERT_EQ(m_trace->overlay_statuses(), std::vector<std::string>{"idle"}) << m_trace->text();
    ASSERT_TRUE(screenshot("pill-idle"));
    const auto idle = screenshot_pixels("pill-idle", x, y, width, height);
    ASSERT_EQ(idle.size(), static_cast<std::size_t>(width * height)) << "screenshot unreadable";

    ASSERT_TRUE(click_pill());
    ASSERT_TRUE(m_trace->wait_for("event recording-started", 10s)) << m_trace->text();
    ASSERT_TRUE(m_trace->wait_for("overlay recording", 10s)) << m_trace->text();
    ASSERT_TRUE(m_trace->wait_for("event mic-ready", 10s)) << m_trace->text();
    ASSERT_TRUE(screenshot("pill-recording"));
    const auto recording = screenshot_pixels("pill-recording", x, y, width, height);
    ASSERT_EQ(recording.size(), idle.size()) << "screenshot unreadable";

    // The pill changed and shows the recording colour, which the idle pill did not.
    std::size_t changed = 0;
    for (std::size_t i = 0; i < idle.size(); ++i)
        if (std::abs(idle[i].r - recording[i].r) + std::abs(idle[i].g - recording[i].g) +
                std::abs(idle[i].b - recording[i].b) > 60)
            ++changed;
    EXPECT_GT(changed, 100u) << "the pill looks the same idle and recording";
    EXPECT_EQ(magenta(idle), 0);
    EXPECT_GT(magenta(recording), 20) << "no recording colour in the pill";

    // The second click stops; the recording runs to its end as usual.
    ASSERT_TRUE(click_pill());
    ASSERT_TRUE(m_trace->wait_for("event recording-stopped", 10s)) << m_trace->text();
    ASSERT_TRUE(wait_for_outcome(1)) << m_trace->text();
    EXPECT_TRUE(m_trace->in_order({"overlay idle", "event recording-started", "overlay recording",
                                   "event recording-stopped", "overlay transcribing"}))
        << m_trace->text();
    EXPECT_FALSE(m_app->wait(0ms)) << "the program ended";
}

// The program's WebKit web processes (children whose name the kernel shortens to
// "WebKitWebProces"), oldest first.
std::vector<int> web_processes_of(int parent) {
    std::vector<int> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const std::string stat = read_text(entry.path() / "stat");
        const auto close = stat.rfind(')');
        const auto open = stat.find('(');
        if (close == std::string::npos || open == std::string::npos) continue;
        int ppid = 0;
        char state = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2 || ppid != parent) continue;
        if (stat.substr(open + 1, close - open - 1).rfind("WebKitWebProc", 0) != 0) continue;
        found.push_back(std::stoi(name));
    }
    std::sort(found.begin(), found.end());
    return found;
}

TEST_F(Dictation, TheOverlaysWebProcessKilledThePillFollowsTheNextDictationAgain) {
    ASSERT_NO_FATAL_FAILURE(start());
    const auto diag = m_home.data_folder() / "overlay-diag.log";
    const std::string overlay_line = "[shell] web process of window 'main' crashed; reloading its page in ";
    // The overlay is the window labelled "main". Nothing tells which web process draws which window: kill them one at a time, oldest first,
    // until the shell reports the overlay's, as the kernel's out-of-memory killer might.
    const auto processes = web_processes_of(m_app->pid());
    ASSERT_FALSE(processes.empty()) << "no web process found";
    bool overlay_killed = false;
    for (int pid : processes) {
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        if (wait_for_file_text(diag, overlay_line, 10s)) {
            overlay_killed = true;
            break;
        }
    }
    ASSERT_TRUE(overlay_killed) << read_text(diag);
    // The reloaded page shows the idle pill again (its first state traced anew) before the
    // dictation starts.
    const std::string diag_text = read_text(diag);
    std::size_t lines = 0;
    for (std::size_t at = diag_text.find(overlay_line); at != std::string::npos;
         at = diag_text.find(overlay_line, at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << diag_text;
    ASSERT_TRUE(m_trace->wait_for_count("overlay idle", 2, 30s)) << m_trace->text();

    ASSERT_NO_FATAL_FAILURE(dictate("ctrl+period", kSpeech));
    ASSERT_TRUE(m_receiver->wait_for(kSentence, kTranscribe)) << received() << "\n" << m_trace->text();
    ASSERT_TRUE(m_trace->wait_for("overlay done", 10s)) << m_trace->text();
    ASSERT_TRUE(m_trace->wait_for_count("overlay idle", 3, 10s)) << m_trace->text();
    EXPECT_EQ(m_trace->overlay_statuses(), (std::vector<std::string>{"idle", "recording", "transcribing", "done", "idle"}))
        << m_trace->text();
    EXPECT_FALSE(m_app->wait(0ms)) << "the program ended";
}

}  // namespace
}  // namespace quillory::e2e
