// One dictation through the whole program under the test rig: the real quillory executable with
// the scripted speech model in its models folder, espeak-ng speech played into the rig's
// microphone, hotkeys pressed with xdotool, text typed into the receiver window or put on the
// clipboard. The program's events and the overlay pill's states are read from the trace file it
// writes when QUILLORY_TEST_TRACE is set.

// GoogleTest first: Xlib's macros (None, Bool, Status) break its headers.
#include <gtest/gtest.h>

#include "e2e/core/quillory_process.h"
#include "e2e/dictation/dictation_rig.h"
#include "e2e/dictation/pill_frames.h"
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
#include <functional>
#include <sys/wait.h>
#include <memory>
#include <thread>
#include <tuple>

namespace quillory::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;

constexpr auto kStart = 60s;         // a cold WebKit start under a loaded test run
constexpr auto kTranscribe = 120s;   // stop to text, on a machine busy with other suites
const std::string kReady = "[Quillory] Ready! Hotkeys active.";
const std::string kSentence = "The quick brown fox jumps over the lazy dog.";
const std::string kSpeech = "hello, this is a short dictation test";

// The size of an X window (xdotool getwindowgeometry).
std::optional<std::pair<int, int>> window_size(unsigned long window) {
    const std::string command = "xdotool getwindowgeometry --shell " + std::to_string(window) + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::optional<int> width, height;
    char line[128];
    while (std::fgets(line, sizeof line, pipe)) {
        const std::string l(line);
        if (l.rfind("WIDTH=", 0) == 0) width = std::atoi(l.c_str() + 6);
        if (l.rfind("HEIGHT=", 0) == 0) height = std::atoi(l.c_str() + 7);
    }
    ::pclose(pipe);
    if (!width || !height) return std::nullopt;
    return std::make_pair(*width, *height);
}

// What the pill's accessible object says once its name holds `needle`, read by the rig's AT-SPI
// script: its name and its description, a line each. The exit code 77 means there is no
// accessibility bus to read it from.
struct PillA11y {
    std::string seen;
    bool no_bus = false;
};

PillA11y read_pill_a11y(int pid, const std::string& needle) {
    const std::string command =
        "/usr/bin/python3 " PILL_A11Y_SCRIPT " " + std::to_string(pid) + " '" + needle + "' 5";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {"could not start the accessibility reader", false};
    PillA11y read;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) read.seen += buffer;
    const int status = ::pclose(pipe);
    read.no_bus = WIFEXITED(status) && WEXITSTATUS(status) == 77;
    return read;
}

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
    // An empty `model_file` leaves the models folder empty.
    void start(const std::string& model_file = "scripted.bin") {
        const auto data = m_home.data_folder();
        std::filesystem::create_directories(data / "models");
        if (!model_file.empty())
            std::filesystem::copy_file(std::filesystem::path(QUILLORY_SPEECH_MODEL_DIR) / model_file,
                                       data / "models" / ("ggml-" + m_config["model"].get<std::string>() + ".bin"),
                                       std::filesystem::copy_options::overwrite_existing);
        std::ofstream(data / "config.json") << m_config.dump(2);
        m_trace = std::make_unique<Trace>(m_home.path() / "trace.log");
        m_app = std::make_unique<QuilloryProcess>(std::vector<std::string>{}, environment(), m_home.path());
        ASSERT_TRUE(m_app->wait_for_stdout(kReady, kStart)) << m_app->stdout_text() << m_app->stderr_text();
        if (!model_file.empty()) {
            ASSERT_NE(m_app->stdout_text().find("Whisper model loaded successfully"), std::string::npos)
                << m_app->stdout_text() << m_app->stderr_text();
        }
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

// The rig's bus has no StatusNotifier host, so this start also takes the tray's fallback icon from
// the main loop, as on desktops whose tray is XEmbed: under the asan preset this is the test that
// the program lives through it and dictates.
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

// Ctrl+. pressed with "." kept down until release() or the end of the scope: the stop press of a
// user who lingers on the key.
struct HeldStopKey {
    bool held = std::system("xdotool keydown ctrl keydown period keyup ctrl") == 0;
    ~HeldStopKey() { release(); }
    void release() {
        if (held) held = std::system("xdotool keyup period") != 0;
    }
};

// The user stops with Ctrl+. and keeps "." down while the job finishes: the hotkey's grab holds
// every key event until "." goes up, so the text is typed once it is.
TEST_F(Dictation, StopKeyHeldWhileTheJobFinishesStillDeliversTheText) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(press_keys("ctrl+period"));
    ASSERT_TRUE(m_trace->wait_for("event mic-ready", 10s)) << m_trace->text();
    ASSERT_TRUE(play_speech(kSpeech, "rig_speaker", m_home.path()));
    HeldStopKey stop_key;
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

// The user keeps the stop key down well past the job's end: the typist gives up waiting for the
// keyboard and the text goes to the clipboard. The pill tells the user so in plain words, whole,
// to assistive technology too. (A modifier the rig holds through XTest the typist can lift
// itself; a held key it cannot is the same outcome.)
TEST_F(Dictation, TextKeptFromTypingByAHeldKeyGoesToTheClipboardAndThePillSaysSoInFull) {
    const std::string copied = "Copied to the clipboard — paste with Ctrl+V";
    ASSERT_TRUE(set_clipboard("before the dictation"));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(press_keys("ctrl+period"));
    ASSERT_TRUE(m_trace->wait_for("event mic-ready", 10s)) << m_trace->text();
    ASSERT_TRUE(play_speech(kSpeech, "rig_speaker", m_home.path()));
    HeldStopKey stop_key;
    ASSERT_TRUE(stop_key.held);
    ASSERT_TRUE(m_trace->wait_for("event recording-stopped", 10s)) << m_trace->text();
    ASSERT_TRUE(wait_for_outcome(1)) << m_trace->text();
    stop_key.release();

    EXPECT_NE(m_trace->text().find("event transcription-error \"" + copied + "\""), std::string::npos)
        << m_trace->text();
    EXPECT_EQ(read_clipboard(), kSentence);
    EXPECT_EQ(received(), "");
    // The error shows for six seconds: read the pill at once.
    const PillA11y pill = read_pill_a11y(m_app->pid(), "Copied to");
    if (pill.no_bus) GTEST_SKIP() << "no accessibility bus: " << pill.seen;
    EXPECT_EQ(pill.seen, "Error: " + copied + "\n" + copied + "\n") << m_trace->text();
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
    EXPECT_TRUE(m_receiver->wait_for(kSentence + " " + kSentence, 20s)) << received() << "\n" << m_trace->text();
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
    const auto size = window_size(overlays.front());
    ASSERT_TRUE(size);
    const auto [width, height] = *size;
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
    // The window shows the recording pill once the page has painted it whole.
    ASSERT_TRUE(m_trace->wait_for("overlay-shown recording @", 10s)) << m_trace->text();
    // A compositor paints the screen a moment later.
    std::vector<Rgb> recording;
    const auto deadline = std::chrono::steady_clock::now() + testing::scaled(10s);
    do {
        ASSERT_TRUE(screenshot("pill-recording"));
        recording = screenshot_pixels("pill-recording", x, y, width, height);
        ASSERT_EQ(recording.size(), idle.size()) << "screenshot unreadable";
    } while (magenta(recording) <= 20 && std::chrono::steady_clock::now() < deadline);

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

// Sets an environment variable of this process (which the program inherits) for one test.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedVariable() {
        if (m_old) setenv(m_name, m_old->c_str(), 1);
        else unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// Words of the scripted sentence that nothing else the program prints contains.
const char* const kSentenceWords[] = {"quick", "brown", "fox", "jumps", "lazy"};

// Two dictations in a row into one window read as two sentences; a key the user pressed in the
// window between them (the cursor may have moved) leaves the next one as it is. With the default
// environment, none of the dictated words reaches the program's output or its diagnostic log.
TEST_F(Dictation, ConsecutiveDictationsAreSpacedUnlessAKeyCameBetweenAndNoWordIsLogged) {
    ScopedVariable default_logging("QUILLORY_LOG_TEXT", nullptr);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(dictate("ctrl+period", kSpeech));
    ASSERT_TRUE(wait_for_outcome(1)) << m_trace->text();
    ASSERT_TRUE(m_receiver->wait_for(kSentence, 20s)) << received() << "\n" << m_trace->text();

    ASSERT_NO_FATAL_FAILURE(dictate("ctrl+period", kSpeech));
    ASSERT_TRUE(wait_for_outcome(2)) << m_trace->text();
    ASSERT_TRUE(m_receiver->wait_for(kSentence + " " + kSentence, 20s)) << received() << "\n" << m_trace->text();

    // End moves the cursor and types nothing.
    ASSERT_TRUE(press_keys("End"));
    ASSERT_NO_FATAL_FAILURE(dictate("ctrl+period", kSpeech));
    ASSERT_TRUE(wait_for_outcome(3)) << m_trace->text();
    EXPECT_TRUE(m_receiver->wait_for(kSentence + " " + kSentence + kSentence, 20s))
        << received() << "\n" << m_trace->text();
    EXPECT_EQ(m_trace->count("event transcription-error"), 0u) << m_trace->text();

    const std::string out = m_app->stdout_text(), err = m_app->stderr_text();
    const std::string diag = read_text(m_home.data_folder() / "overlay-diag.log");
    EXPECT_NE(out.find("[Quillory] Final: 44 characters"), std::string::npos) << out;
    for (const char* word : kSentenceWords) {
        EXPECT_EQ(out.find(word), std::string::npos) << word << " in standard output:\n" << out;
        EXPECT_EQ(err.find(word), std::string::npos) << word << " in standard error:\n" << err;
        EXPECT_EQ(diag.find(word), std::string::npos) << word << " in overlay-diag.log:\n" << diag;
    }
}

TEST_F(Dictation, DictatedWordsAreLoggedWhenTheUserAsksForThem) {
    ScopedVariable log_text("QUILLORY_LOG_TEXT", "1");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(dictate("ctrl+period", kSpeech));
    ASSERT_TRUE(wait_for_outcome(1)) << m_trace->text();
    ASSERT_TRUE(m_receiver->wait_for(kSentence, 20s)) << received() << "\n" << m_trace->text();
    const std::string out = m_app->stdout_text();
    for (const std::string& line : {"[Quillory] Whisper: " + kSentence, "[Quillory] After macros: " + kSentence,
                                   "[Quillory] Final: " + kSentence})
        EXPECT_NE(out.find(line + "\n"), std::string::npos) << line << " not in standard output:\n" << out;
}

}  // namespace
}  // namespace quillory::e2e

namespace quillory::e2e {
namespace {

// A plain window of one colour that records the pointer presses it gets: the desktop under the
// pill. Lowered below every other window once mapped, so the overlay stays above it.
class Desk {
public:
    static constexpr Rgb kColour{0, 200, 0};

    Desk(int x, int y, int width, int height) : m_display(XOpenDisplay(nullptr)) {
        if (!m_display) return;
        XSetWindowAttributes attributes{};
        attributes.background_pixel = 0x00c800;  // kColour on the rig's TrueColor visual
        attributes.override_redirect = True;     // placed where asked, window manager or not
        attributes.event_mask = ButtonPressMask | ExposureMask;
        m_window = XCreateWindow(m_display, DefaultRootWindow(m_display), x, y, static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                 CWBackPixel | CWOverrideRedirect | CWEventMask, &attributes);
        XMapWindow(m_display, m_window);
        XLowerWindow(m_display, m_window);
        XSync(m_display, False);
    }
    ~Desk() {
        if (!m_display) return;
        if (m_window) XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }
    bool ok() const { return m_display && m_window; }

    // Pointer presses received since the last call, waiting up to `timeout` for the first.
    int presses(std::chrono::milliseconds timeout) {
        int count = 0;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        do {
            XEvent event;
            while (XCheckWindowEvent(m_display, m_window, ButtonPressMask, &event)) ++count;
            if (count > 0) break;
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return count;
    }

private:
    Display* m_display;
    Window m_window = 0;
};

bool near(Rgb p, Rgb want) {
    return std::abs(p.r - want.r) < 40 && std::abs(p.g - want.g) < 40 && std::abs(p.b - want.b) < 40;
}

std::string describe(Rgb p) {
    return "rgb(" + std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) + ")";
}

bool composited() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const bool owned = XGetSelectionOwner(display, XInternAtom(display, "_NET_WM_CM_S0", False)) != 0;
    XCloseDisplay(display);
    return owned;
}

struct Box {
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;  // inclusive; empty while right < left
    bool empty() const { return right < left; }
};

// The overlay pill as it shows on the desk, through the overlay window: every pixel the desk's
// colour does not show through, shadow included.
Box pill_box(const std::vector<Rgb>& pixels, int width) {
    Box box;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (near(pixels[i], Desk::kColour)) continue;
        const int x = static_cast<int>(i) % width, y = static_cast<int>(i) / width;
        box.left = std::min(box.left, x);
        box.right = std::max(box.right, x);
        box.top = std::min(box.top, y);
        box.bottom = std::max(box.bottom, y);
    }
    return box;
}

// The pill on a desktop, with or without a compositing manager (the rig "x pulse nocomp" runs
// these without one): nothing of an earlier, larger frame stays, the desktop shows around the
// pill, and only the pill takes the pointer.
class Pill : public Dictation {
protected:
    void start_on_desk() {
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_NO_FATAL_FAILURE(start_on_desk_started());
    }

    // Puts the desk under the overlay window of the program already started.
    void start_on_desk_started() {
        const auto overlays = visible_windows_titled("Quillory", m_app->pid());
        ASSERT_EQ(overlays.size(), 1u) << "the overlay window is not shown";
        const auto corner = window_position(overlays.front());
        ASSERT_TRUE(corner);
        std::tie(m_x, m_y) = *corner;
        const auto size = window_size(overlays.front());
        ASSERT_TRUE(size);
        std::tie(m_width, m_height) = *size;
        m_desk = std::make_unique<Desk>(m_x - 50, m_y - 30, m_width + 100, m_height + 60);
        ASSERT_TRUE(m_desk->ok());
        ASSERT_EQ(std::system("xdotool mousemove 0 0"), 0);
    }

    std::vector<Rgb> shot(const std::string& name) {
        if (!screenshot(name)) return {};
        return screenshot_pixels(name, m_x, m_y, m_width, m_height);
    }

    bool click(int x, int y) {
        return std::system(("xdotool mousemove " + std::to_string(m_x + x) + " " + std::to_string(m_y + y) +
                            " click 1 sleep 0.2 mousemove 0 0")
                               .c_str()) == 0;
    }

    // Records the window's frames from now until `done` returns, then checks them: each frame
    // shows one settled state of the pill whole.
    void expect_clean_frames(const std::string& name, const std::function<void()>& done) {
        FrameRecorder recorder(m_x, m_y, m_width, m_height, 15ms);
        ASSERT_TRUE(recorder.ok());
        done();
        const auto frames = recorder.stop();
        ASSERT_GT(frames.size(), 10u);
        // The screen read every 40 ms or more often; a machine busy with other work may hold the
        // reader (or the X server) up now and then, so one gap in five may be longer.
        std::size_t long_gaps = 0;
        for (std::size_t i = 1; i < frames.size(); ++i)
            if (frames[i].at_ms - frames[i - 1].at_ms > 40) ++long_gaps;
        EXPECT_LE(long_gaps * 5, frames.size()) << long_gaps << " of " << frames.size()
                                                << " frames came more than 40 ms after the one before";
        const FrameVerdict verdict = check_frames(frames, m_width, m_height, *m_trace, name);
        EXPECT_GE(verdict.settled_states, 2u) << m_trace->text();
        std::string faults;
        for (const auto& fault : verdict.faults) faults += fault + "\n";
        EXPECT_TRUE(verdict.faults.empty()) << verdict.faults.size() << " of " << verdict.frames << " frames:\n"
                                            << faults << m_trace->text();
        for (const auto& brief : verdict.brief) std::printf("a single frame: %s\n", brief.c_str());
    }

    // Screenshots of the window until `wanted` holds for one (a compositor paints the screen a
    // moment after the window draws) or 10 s have passed; the last one.
    std::vector<Rgb> shot_until(const std::string& name, const std::function<bool(const std::vector<Rgb>&)>& wanted) {
        std::vector<Rgb> pixels;
        const auto deadline = std::chrono::steady_clock::now() + testing::scaled(10s);
        do {
            pixels = shot(name);
            if (pixels.size() == static_cast<std::size_t>(m_width * m_height) && wanted(pixels)) break;
        } while (std::chrono::steady_clock::now() < deadline);
        return pixels;
    }

    // Waits until the window shows the n-th idle pill from a clean buffer, then a second more of
    // it: the idle pill still for a second.
    void wait_for_idle_shown(std::size_t n) {
        ASSERT_TRUE(m_trace->wait_for_count("overlay-shown idle", n, 30s)) << m_trace->text();
        std::this_thread::sleep_for(1s);
    }

    int m_x = 0, m_y = 0;
    int m_width = 0, m_height = 0;  // the overlay window
    std::unique_ptr<Desk> m_desk;
};

TEST_F(Pill, TheDesktopShowsAroundThePill) {
    ASSERT_NO_FATAL_FAILURE(start_on_desk());
    const std::string mode = composited() ? "composited" : "plain";
    // The desk is drawn and the pill painted on it: wait until the window's corners show the desk
    // (without a compositor they stayed black until the window followed the pill's shape).
    std::vector<Rgb> idle;
    for (int attempt = 0; attempt < 20; ++attempt) {
        idle = shot("pill-" + mode + "-idle");
        ASSERT_EQ(idle.size(), static_cast<std::size_t>(m_width * m_height)) << "screenshot unreadable";
        if (near(idle.front(), Desk::kColour)) break;
        std::this_thread::sleep_for(250ms);
    }
    for (auto [x, y] : {std::pair{1, 1}, {m_width - 2, 1}, {1, m_height - 2}, {m_width - 2, m_height - 2}, {m_width / 2, 1}})
        EXPECT_TRUE(near(idle[static_cast<std::size_t>(y * m_width + x)], Desk::kColour))
            << mode << ": the window's corner (" << x << "," << y << ") is "
            << describe(idle[static_cast<std::size_t>(y * m_width + x)]) << ", not the desktop";
    EXPECT_FALSE(pill_box(idle, m_width).empty()) << "no pill on the desk";
}

// The web view lays each update over the pixels it kept, so a pill that shrinks would leave the
// larger "Transcribing…" pill drawn around the "Done" and idle ones unless the view starts a new
// buffer after the outline changed. The page says when the window shows a state from a clean
// buffer ("overlay-shown" in the trace); from then on the picture must be right.
TEST_F(Pill, AfterTranscribingAndDoneNothingOfTheLargerFramesStays) {
    ASSERT_NO_FATAL_FAILURE(start_on_desk());
    const std::string mode = composited() ? "composited" : "plain";
    ASSERT_TRUE(m_trace->wait_for("overlay-shown idle", 30s)) << m_trace->text();
    std::vector<Rgb> idle;
    Box idle_box;
    for (int attempt = 0; attempt < 20 && idle_box.empty(); ++attempt) {
        idle = shot("pill-" + mode + "-idle-before");
        idle_box = pill_box(idle, m_width);
        if (idle_box.empty()) std::this_thread::sleep_for(250ms);
    }
    ASSERT_FALSE(idle_box.empty()) << "no pill on the desk";

    ASSERT_NO_FATAL_FAILURE(dictate("ctrl+period", kSpeech));
    ASSERT_TRUE(m_trace->wait_for("overlay transcribing", 10s)) << m_trace->text();
    ASSERT_TRUE(m_trace->wait_for("overlay done", kTranscribe)) << m_trace->text();
    ASSERT_TRUE(m_trace->wait_for_count("overlay-shown idle", 2, 20s)) << m_trace->text();
    // Until the screen shows the idle pill's outline again (with stale pixels around it, it never
    // would).
    const auto after = shot_until("pill-" + mode + "-idle-after", [&](const std::vector<Rgb>& pixels) {
        const Box now = pill_box(pixels, m_width);
        return !now.empty() && std::abs(now.left - idle_box.left) <= 2 && std::abs(now.right - idle_box.right) <= 2 &&
               std::abs(now.top - idle_box.top) <= 2 && std::abs(now.bottom - idle_box.bottom) <= 2;
    });
    ASSERT_EQ(after.size(), idle.size()) << "screenshot unreadable";

    // Outside the idle pill (two pixels of slack for its edge), all is desk.
    int left_over = 0;
    std::string first;
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x) {
            if (x >= idle_box.left - 2 && x <= idle_box.right + 2 && y >= idle_box.top - 2 && y <= idle_box.bottom + 2)
                continue;
            const Rgb p = after[static_cast<std::size_t>(y * m_width + x)];
            if (near(p, Desk::kColour)) continue;
            if (left_over++ == 0) first = "(" + std::to_string(x) + "," + std::to_string(y) + ") " + describe(p);
        }
    EXPECT_EQ(left_over, 0) << mode << ": pixels of an earlier frame around the idle pill, first " << first
                            << "; see pill-" << mode << "-idle-after.png";
    EXPECT_FALSE(pill_box(after, m_width).empty()) << "the idle pill is gone";
}

TEST_F(Pill, AClickBesideThePillReachesTheWindowBelowAndAClickOnItToggles) {
    ASSERT_NO_FATAL_FAILURE(start_on_desk());
    std::vector<Rgb> idle;
    Box box;
    for (int attempt = 0; attempt < 20 && box.empty(); ++attempt) {
        idle = shot("pill-click-idle");
        box = pill_box(idle, m_width);
        if (box.empty()) std::this_thread::sleep_for(250ms);
    }
    ASSERT_FALSE(box.empty()) << "no pill on the desk";
    ASSERT_LT(box.right + 10, m_width) << "the idle pill fills the window";
    const int middle = (box.top + box.bottom) / 2;
    m_desk->presses(0ms);  // forget anything earlier

    // 10 px beside the pill, inside the overlay window: the desk gets the click, the pill stays idle.
    ASSERT_TRUE(click(box.right + 10, middle));
    EXPECT_EQ(m_desk->presses(5s), 1) << "the click beside the pill did not reach the window below";
    ASSERT_TRUE(click(box.left - 10, middle));
    EXPECT_EQ(m_desk->presses(5s), 1) << "the click beside the pill did not reach the window below";
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(m_trace->count("event recording-started"), 0u) << m_trace->text();

    // On the pill: it toggles, and the desk hears nothing.
    ASSERT_TRUE(click((box.left + box.right) / 2, middle));
    ASSERT_TRUE(m_trace->wait_for("event recording-started", 10s)) << m_trace->text();
    EXPECT_EQ(m_desk->presses(500ms), 0);
    ASSERT_TRUE(m_trace->wait_for("event mic-ready", 10s)) << m_trace->text();
    ASSERT_TRUE(m_trace->wait_for("overlay recording", 10s)) << m_trace->text();
    // The recording pill is another size; the shape followed it.
    std::this_thread::sleep_for(500ms);
    const Box recording = pill_box(shot("pill-click-recording"), m_width);
    ASSERT_FALSE(recording.empty());
    ASSERT_TRUE(click((recording.left + recording.right) / 2, (recording.top + recording.bottom) / 2));
    ASSERT_TRUE(m_trace->wait_for("event recording-stopped", 10s)) << m_trace->text();
    EXPECT_EQ(m_desk->presses(500ms), 0);
    ASSERT_TRUE(wait_for_outcome(1)) << m_trace->text();
}

// The rig's microphone suspended until end() or the end of the scope: a recording started meanwhile
// hears nothing yet, as with a microphone slow to wake.
struct SilentMicrophone {
    bool on = std::system("pactl suspend-source rig_mic 1") == 0;
    ~SilentMicrophone() { end(); }
    bool end() {
        if (on) on = std::system("pactl suspend-source rig_mic 0") != 0;
        return !on;
    }
};

// Every frame the screen shows from the idle pill standing, through the start press, the warming
// and the recording pill, the stop press, until the idle pill has been still for a second again is
// one state of the pill, whole: idle, warming, recording, transcribing, done and idle, never two at
// once, never a pill the page did not paint.
TEST_F(Pill, EveryFrameOfADictationShowsOneStateWhole) {
    ASSERT_NO_FATAL_FAILURE(start_on_desk());
    const std::string mode = composited() ? "composited" : "plain";
    ASSERT_NO_FATAL_FAILURE(wait_for_idle_shown(1));
    expect_clean_frames("frames-" + mode + "-dictation", [&] {
        // The microphone gives no sound for a second: the warming pill stands that long.
        SilentMicrophone silent;
        ASSERT_TRUE(silent.on);
        ASSERT_TRUE(press_keys("ctrl+period"));
        ASSERT_TRUE(m_trace->wait_for("overlay-shown recording warming @", 10s)) << m_trace->text();
        std::this_thread::sleep_for(1s);
        ASSERT_EQ(m_trace->count("event mic-ready"), 0u) << m_trace->text();
        ASSERT_TRUE(silent.end());
        ASSERT_TRUE(m_trace->wait_for("event mic-ready", 10s)) << m_trace->text();
        ASSERT_TRUE(m_trace->wait_for("overlay-shown recording @", 10s)) << m_trace->text();
        // A second of the recording pill with its level bars: its settled pictures.
        std::this_thread::sleep_for(1s);
        ASSERT_TRUE(play_speech(kSpeech, "rig_speaker", m_home.path()));
        ASSERT_TRUE(press_keys("ctrl+period"));
        ASSERT_TRUE(wait_for_outcome(1)) << m_trace->text();
        ASSERT_NO_FATAL_FAILURE(wait_for_idle_shown(2));
    });
    EXPECT_EQ(m_trace->count("event transcription-error"), 0u) << m_trace->text();
}

// The same through an error, from the stop press until the error has gone and the idle pill has
// been still for a second.
TEST_F(Pill, EveryFrameThroughAnErrorShowsOneStateWhole) {
    // This model recognises nothing: "No speech detected".
    ASSERT_NO_FATAL_FAILURE(start("silent.bin"));
    ASSERT_NO_FATAL_FAILURE(start_on_desk_started());
    const std::string mode = composited() ? "composited" : "plain";
    ASSERT_TRUE(m_trace->wait_for("overlay-shown idle", 30s)) << m_trace->text();
    ASSERT_TRUE(press_keys("ctrl+period"));
    ASSERT_TRUE(m_trace->wait_for("event mic-ready", 10s)) << m_trace->text();
    // The recording pill with its level bars stands: the frames start from a settled state.
    ASSERT_TRUE(m_trace->wait_for("overlay-shown recording @", 10s)) << m_trace->text();
    expect_clean_frames("frames-" + mode + "-error", [&] {
        // A second of the recording pill with its level bars: its settled pictures.
        std::this_thread::sleep_for(1s);
        ASSERT_TRUE(press_keys("ctrl+period"));
        ASSERT_TRUE(wait_for_outcome(1)) << m_trace->text();
        ASSERT_TRUE(m_trace->wait_for("overlay-shown error", 10s)) << m_trace->text();
        ASSERT_NO_FATAL_FAILURE(wait_for_idle_shown(2));
    });
    EXPECT_NE(m_trace->text().find("event transcription-error \"No speech detected\""), std::string::npos)
        << m_trace->text();
}

// The no-model error is read in the pill itself: the pill grows to show the whole message, and
// its accessible name and description hold it too.
TEST_F(Pill, TheNoModelErrorIsReadableWholeInThePill) {
    const std::string message = "Speech model not loaded. Open Settings → Transcription → Models.";
    ASSERT_NO_FATAL_FAILURE(start(""));
    ASSERT_NO_FATAL_FAILURE(start_on_desk_started());
    const std::string mode = composited() ? "composited" : "plain";
    ASSERT_TRUE(m_trace->wait_for("overlay-shown idle", 30s)) << m_trace->text();
    const Box idle = pill_box(shot("pill-" + mode + "-no-model-idle"), m_width);
    ASSERT_FALSE(idle.empty());
    ASSERT_NO_FATAL_FAILURE(dictate("ctrl+period", std::nullopt));
    ASSERT_TRUE(wait_for_outcome(1)) << m_trace->text();
    ASSERT_NE(m_trace->text().find("event transcription-error \"" + message + "\""), std::string::npos)
        << m_trace->text();
    ASSERT_TRUE(m_trace->wait_for("overlay-shown error", 10s)) << m_trace->text();
    const auto pixels = shot_until("pill-" + mode + "-no-model-error", [&](const std::vector<Rgb>& shown) {
        return pill_box(shown, m_width).right - pill_box(shown, m_width).left > idle.right - idle.left + 150;
    });
    // The pointer rests on the pill: the error stays while it is read.
    ASSERT_EQ(std::system(("xdotool mousemove " + std::to_string(m_x + (idle.left + idle.right) / 2) + " " +
                           std::to_string(m_y + (idle.top + idle.bottom) / 2))
                              .c_str()),
              0);
    const Box error = pill_box(pixels, m_width);
    ASSERT_FALSE(error.empty());
    // The error's text colour (the theme's error red), column by column: the text runs across a
    // pill much wider than the idle one, and no column of it lies outside the window's edge.
    int text_left = m_width, text_right = -1;
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x) {
            const Rgb p = pixels[static_cast<std::size_t>(y * m_width + x)];
            if (p.r > 150 && p.g < 140 && p.b < 140 && p.r - p.g > 60) {
                text_left = std::min(text_left, x);
                text_right = std::max(text_right, x);
            }
        }
    EXPECT_GT(text_right - text_left, 300) << "the message is not shown whole; see pill-" << mode
                                           << "-no-model-error.png";
    EXPECT_GT(error.left, 0) << "the error pill reaches the window's edge";
    EXPECT_LT(error.right, m_width - 1) << "the error pill reaches the window's edge";
    EXPECT_GT(error.right - error.left, idle.right - idle.left + 150);

    const PillA11y pill = read_pill_a11y(m_app->pid(), "Speech model");
    if (pill.no_bus) GTEST_SKIP() << "no accessibility bus: " << pill.seen;
    // Its name, then its description: the message, and where a click on it leads.
    EXPECT_EQ(pill.seen, "Error: " + message + "\n" + message + " Click to open Settings → Transcription → Models.\n")
        << m_trace->text();
}

// The drag hint comes when the pointer comes over the idle pill and goes when it leaves.
TEST_F(Pill, TheDragHintGoesWhenThePointerLeaves) {
    ASSERT_NO_FATAL_FAILURE(start_on_desk());
    const std::string mode = composited() ? "composited" : "plain";
    ASSERT_TRUE(m_trace->wait_for("overlay-shown idle", 30s)) << m_trace->text();
    const auto before = shot("pill-" + mode + "-hint-before");
    const Box idle = pill_box(before, m_width);
    ASSERT_FALSE(idle.empty());
    // The hint's white bar, in the rows above the pill.
    const auto hint_pixels = [&](const std::vector<Rgb>& pixels) {
        int n = 0;
        for (int y = 0; y < idle.top; ++y)
            for (int x = idle.left; x <= idle.right; ++x) {
                const Rgb p = pixels[static_cast<std::size_t>(y * m_width + x)];
                if (!near(p, Desk::kColour) && p.r > 80 && p.b > 80) ++n;
            }
        return n;
    };
    ASSERT_EQ(hint_pixels(before), 0);
    const int middle_x = m_x + (idle.left + idle.right) / 2, middle_y = m_y + (idle.top + idle.bottom) / 2;
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(std::system(("xdotool mousemove " + std::to_string(middle_x) + " " + std::to_string(middle_y)).c_str()),
                  0);
        ASSERT_TRUE(m_trace->wait_for_count("overlay-shown hint idle", static_cast<std::size_t>(round + 1), 10s))
            << m_trace->text();
        EXPECT_GT(hint_pixels(shot_until("pill-" + mode + "-hint-over",
                                         [&](const std::vector<Rgb>& shown) { return hint_pixels(shown) > 20; })),
                  20)
            << "no drag hint over the pill";
        ASSERT_EQ(std::system("xdotool mousemove 0 0"), 0);
        ASSERT_TRUE(m_trace->wait_for_count("overlay-shown idle", static_cast<std::size_t>(round + 2), 10s))
            << m_trace->text();
        EXPECT_EQ(hint_pixels(shot_until("pill-" + mode + "-hint-after",
                                         [&](const std::vector<Rgb>& shown) { return hint_pixels(shown) == 0; })),
                  0)
            << "the drag hint stayed after the pointer left; see pill-" << mode << "-hint-after.png";
    }
    EXPECT_EQ(m_trace->count("event recording-started"), 0u);
}

}  // namespace
}  // namespace quillory::e2e
