// Characters per second typed into the receiver window through XTest, end to end (until the
// receiver has written them). Needs an X display (the test rig); skipped without one.

#include <benchmark/benchmark.h>

#include "output/type_text.h"
#include "platform/linux/x11_typist.h"

#include "fixtures/receiver/receiver_process.h"

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace quillory {
namespace {

// The receiver window, focused, writing into a fresh folder, and a display connection of our
// own; all closed and removed again when it goes away.
struct ReceiverAtHand {
    // nullptr, with the reason given to `state` as a skip, when there is no display or the
    // receiver does not come up.
    static std::unique_ptr<ReceiverAtHand> start(benchmark::State& state) {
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
        at_hand->receiver = testing::ReceiverProcess::start(QUILLORY_RECEIVER_PATH, std::string(folder) + "/received.txt",
                                                            std::chrono::seconds(15), error);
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
