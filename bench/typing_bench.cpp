// Characters per second typed into the receiver window through XTest, end to end (until the
// receiver has written them), and one dictated sentence typed into a GTK and a Qt 5 window side by
// side. Needs an X display (the test rig); skipped without one.

#include <benchmark/benchmark.h>

#include "output/type_text.h"
#include "platform/linux/x11_typist.h"

#include "fixtures/receiver/receiver_process.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

namespace quillory {
namespace {

// The receiver window, focused, writing into a fresh folder, and a display connection of our
// own; all closed and removed again when it goes away.
struct ReceiverAtHand {
    // nullptr, with the reason given to `state` as a skip, when there is no display or the
    // receiver does not come up.
    // `qt`: the Qt 5 receiver (tests/fixtures/receiver/qt_receiver.py) instead of the GTK one.
    static std::unique_ptr<ReceiverAtHand> start(benchmark::State& state, bool qt = false) {
        if (!std::getenv("DISPLAY")) {
            state.SkipWithError("needs an X display");
            return nullptr;
        }
        char folder[] = "/tmp/quillory-typing-bench.XXXXXX";
        if (!mkdtemp(folder)) {
            state.SkipWithError("mkdtemp failed");
            return nullptr;
        }
        auto at_hand = std::make_unique<ReceiverAtHand>();
        at_hand->folder = folder;
        std::string error;
        const std::string out_file = std::string(folder) + "/received.txt";
        at_hand->receiver =
            qt ? testing::ReceiverProcess::start_command({"/usr/bin/python3", QUILLORY_QT_RECEIVER_PATH, out_file},
                                                         out_file, std::chrono::seconds(30), error)
               : testing::ReceiverProcess::start(QUILLORY_RECEIVER_PATH, out_file, std::chrono::seconds(15), error);
        if (!at_hand->receiver) {
            state.SkipWithError(error.c_str());
            return nullptr;
        }
        at_hand->display = XOpenDisplay(nullptr);
        return at_hand;
    }
    ~ReceiverAtHand() {
        if (display) XCloseDisplay(display);
        receiver.reset();
        std::filesystem::remove_all(folder);
    }

    std::filesystem::path folder;
    std::unique_ptr<testing::ReceiverProcess> receiver;
    Display* display = nullptr;
};

void BM_TypeIntoReceiver(benchmark::State& state) {
    const auto at_hand = ReceiverAtHand::start(state);
    if (!at_hand) return;
    const auto& receiver = at_hand->receiver;
    Display* display = at_hand->display;
    X11Typist typist(X11TypistOptions::from_environment());
    // A sentence with the usual mix: ASCII, accents, upper-case non-ASCII, a line feed.
    std::string sentence = "The quick brown fox, naïve Ärger über Straße, jumps. ";
    std::string text;
    while (text.size() < static_cast<std::size_t>(state.range(0))) text += sentence;
    text += "\n";
    std::string expected;
    int64_t characters = 0;
    for (unsigned char c : text) characters += (c & 0xC0) != 0x80;
    for (auto _ : state) {
        receiver->focus(display);
        expected += text;
        if (!type_text(text, typist).ok() || !receiver->wait_for(expected, std::chrono::seconds(30))) {
            state.SkipWithError("text did not arrive");
            break;
        }
    }
    state.counters["chars_per_second"] =
        benchmark::Counter(static_cast<double>(characters * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TypeIntoReceiver)->Arg(60)->Arg(600)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Waits until `receiver` holds `expected`, looking every millisecond (the receiver's own wait
// looks every 20, too coarse for a sentence that takes tens of milliseconds).
bool arrived(const testing::ReceiverProcess& receiver, const std::string& expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (receiver.received() != expected) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The sentence a user dictates (38 characters: accents, ß, braces, two CJK characters) from the
// call to the last character in the window, typed again and again into a GTK text view, then as
// often into a Qt 5 line edit. The counters are the figures: both mean times, and Qt's as a
// multiple of GTK's (target: at most 1.5); the Time column covers the GTK part only.
void BM_SentenceIntoGtkAndQt(benchmark::State& state) {
    const auto gtk = ReceiverAtHand::start(state);
    if (!gtk) return;
    const auto qt = ReceiverAtHand::start(state, true);
    if (!qt) return;
    Display* display = gtk->display;
    X11Typist typist(X11TypistOptions::from_environment());
    const std::string sentence = "Grüße an Zoë {ß} – café, naïve 東京! ok.";
    std::string gtk_expected, qt_expected;
    double gtk_seconds = 0, qt_seconds = 0;
    const auto timed = [&](const ReceiverAtHand& at_hand, std::string& expected, double& seconds) {
        at_hand.receiver->focus(display);
        expected += sentence;
        const auto start = std::chrono::steady_clock::now();
        const bool ok = type_text(sentence, typist).ok() && arrived(*at_hand.receiver, expected);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return ok;
    };
    // Each window in turn keeps the focus through all its typings, as between dictations.
    for (auto _ : state) {
        if (!timed(*gtk, gtk_expected, gtk_seconds)) {
            state.SkipWithError("text did not arrive");
            return;
        }
    }
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
        if (!timed(*qt, qt_expected, qt_seconds)) {
            state.SkipWithError("text did not arrive");
            return;
        }
    }
    const double n = static_cast<double>(state.iterations());
    if (n == 0) return;
    state.counters["gtk_ms"] = 1000 * gtk_seconds / n;
    state.counters["qt_ms"] = 1000 * qt_seconds / n;
    state.counters["qt_to_gtk"] = qt_seconds / gtk_seconds;
}
BENCHMARK(BM_SentenceIntoGtkAndQt)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// Time to type a short text after the desktop moved a window state.range(0) times since the
// last typing: an idle program must not have to wade through those events (goal: under 100 ms).
void BM_TypeAfterWindowMoves(benchmark::State& state) {
    const auto at_hand = ReceiverAtHand::start(state);
    if (!at_hand) return;
    const auto& receiver = at_hand->receiver;
    Display* display = at_hand->display;
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    XMapWindow(display, window);
    X11Typist typist(X11TypistOptions::from_environment());
    std::string expected;
    for (auto _ : state) {
        state.PauseTiming();
        receiver->focus(display);
        expected += "x";
        bool ok = type_text("x", typist).ok();
        for (int64_t i = 0; i < state.range(0); ++i) {
            XMoveWindow(display, window, 100 + static_cast<int>(i % 200), 100);
            if (i % 5000 == 0) XSync(display, False);
        }
        XSync(display, False);
        expected += "y";
        state.ResumeTiming();
        ok = ok && type_text("y", typist).ok() && receiver->wait_for(expected, std::chrono::seconds(30));
        if (!ok) {
            state.SkipWithError("text did not arrive");
            break;
        }
    }
    XDestroyWindow(display, window);
}
BENCHMARK(BM_TypeAfterWindowMoves)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace quillory
