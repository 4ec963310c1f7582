// Characters per second typed into the receiver window through XTest, end to end (until the
// receiver has written them). Needs an X display (the test rig); skipped without one.

#include <benchmark/benchmark.h>

#include "output/type_text.h"
#include "platform/linux/x11_typist.h"

#include "fixtures/receiver/receiver_process.h"

#include <cstdlib>
#include <filesystem>

namespace quillory {
namespace {

void BM_TypeIntoReceiver(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs an X display");
        return;
    }
    char folder[] = "/tmp/quillory-typing-bench.XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    std::string error;
    auto receiver = testing::ReceiverProcess::start(QUILLORY_RECEIVER_PATH, std::string(folder) + "/received.txt",
                                                    std::chrono::seconds(15), error);
    if (!receiver) {
        state.SkipWithError(error.c_str());
        return;
    }
    Display* display = XOpenDisplay(nullptr);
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
    XCloseDisplay(display);
    receiver.reset();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_TypeIntoReceiver)->Arg(60)->Arg(600)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Time to type a short text after the desktop moved a window state.range(0) times since the
// last typing: an idle program must not have to wade through those events (goal: under 100 ms).
void BM_TypeAfterWindowMoves(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs an X display");
        return;
    }
    char folder[] = "/tmp/quillory-typing-bench.XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    std::string error;
    auto receiver = testing::ReceiverProcess::start(QUILLORY_RECEIVER_PATH, std::string(folder) + "/received.txt",
                                                    std::chrono::seconds(15), error);
    if (!receiver) {
        state.SkipWithError(error.c_str());
        return;
    }
    Display* display = XOpenDisplay(nullptr);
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
    XCloseDisplay(display);
    receiver.reset();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_TypeAfterWindowMoves)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace quillory
