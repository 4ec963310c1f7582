// Typing into a real window: the receiver fixture under the test rig's X server. Labelled e2e
// because it needs the keyboard focus, which concurrent tests on the same server could take.

// GoogleTest before Xlib: Xlib's macros (None, Bool) break GoogleTest's templates.
#include <gtest/gtest.h>

#include "fakes/recording_log.h"
#include "output/deliver_text.h"
#include "output/type_text.h"
#include "platform/linux/gtk_text_clipboard.h"
#include "platform/linux/x11_typist.h"

#include "fixtures/receiver/receiver_process.h"
#include "fixtures/gtk_main_loop.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <poll.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

namespace quillory {
namespace {

using testing::ReceiverProcess;
using namespace std::chrono_literals;

class TypingTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under the test rig)";
        m_display = XOpenDisplay(nullptr);
        ASSERT_NE(m_display, nullptr);
        char pattern[] = "/tmp/quillory-typing.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        std::string error;
        m_receiver = ReceiverProcess::start(QUILLORY_RECEIVER_PATH, m_folder + "/received.txt", 15s, error);
        ASSERT_NE(m_receiver, nullptr) << error;
    }
    void TearDown() override {
        m_receiver.reset();
        if (m_display) XCloseDisplay(m_display);
        if (!m_folder.empty()) std::filesystem::remove_all(m_folder);
    }

    // Types `text` with the receiver focused; the receiver must then hold `expected_total`.
    void expect_typed(X11Typist& typist, const std::string& text, const std::string& expected_total) {
        m_receiver->focus(m_display);
        Result<void> typed = type_text(text, typist);
        ASSERT_TRUE(typed.ok()) << typed.error();
        EXPECT_TRUE(m_receiver->wait_for(expected_total, 10s))
            << "typed \"" << text << "\", receiver holds \"" << m_receiver->received() << "\"";
    }

    Display* m_display = nullptr;
    std::string m_folder;
    std::unique_ptr<ReceiverProcess> m_receiver;
};

TEST_F(TypingTest, TextArrivesExactly) {
    X11Typist typist(X11TypistOptions::from_environment());
    const std::string texts[] = {
        "Hello, world.",
        "\n",
        "\tafter tab",
        "Hello, wörld! ÄÖÜ\n\ttab",
        " crème brûlée, naïve façade",
        " Ελληνικά ΑΒΓ",
        " emoji 😀🎉",
        " ÀÉÎÕÜ Straße",
        " same aaaa and 1234567890 !@#$%^&*()_+-=[]{};':\",./<>?\\|`~",
    };
    std::string total;
    for (const std::string& text : texts) {
        total += text;
        expect_typed(typist, text, total);
    }
}

TEST_F(TypingTest, MoreDistinctCharactersThanSpareKeysArriveInOrder) {
    // Far more distinct characters than any keyboard map has spare key codes, so the map is
    // reused batch after batch.
    std::string text;
    for (char32_t c = 0x4E00; c < 0x4E00 + 300; ++c) {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
    X11Typist typist(X11TypistOptions::from_environment());
    expect_typed(typist, text, text);
}

// A bare Xlib window that does not answer pings: the typist falls back to fixed waits. The
// window's own thread looks each press's symbol up in the server's map as it arrives.
TEST_F(TypingTest, ClientWithoutPingSupportStillGetsEveryCharacter) {
    Display* own = XOpenDisplay(nullptr);
    ASSERT_NE(own, nullptr);
    Window window = XCreateSimpleWindow(own, DefaultRootWindow(own), 600, 0, 200, 100, 0, 0, 0);
    XSelectInput(own, window, KeyPressMask | StructureNotifyMask);
    XMapWindow(own, window);
    for (XEvent event;;) {
        XNextEvent(own, &event);
        if (event.type == MapNotify) break;
    }
    XSetInputFocus(own, window, RevertToParent, CurrentTime);
    XSync(own, False);

    const std::u32string text = U"Ünïcödé ΑΒΓ ÀÉÎÕÜ x";
    std::u32string received;
    std::thread reader([&] {
        auto deadline = std::chrono::steady_clock::now() + testing::scaled(20s);
        while (received.size() < text.size() && std::chrono::steady_clock::now() < deadline) {
            if (XPending(own) == 0) {
                // Woken as the event arrives: the key map it must be read against is replaced
                // after the typist's fixed wait, and a sleeping reader could look too late.
                pollfd connection{ConnectionNumber(own), POLLIN, 0};
                ::poll(&connection, 1, 50);
                continue;
            }
            XEvent event;
            XNextEvent(own, &event);
            if (event.type != KeyPress) continue;
            int per_keycode = 0;
            KeySym* syms = XGetKeyboardMapping(own, static_cast<KeyCode>(event.xkey.keycode), 1, &per_keycode);
            KeySym keysym = syms ? syms[0] : NoSymbol;
            if (syms) XFree(syms);
            received += keysym >= 0x01000000 ? static_cast<char32_t>(keysym & 0xFFFFFF) : static_cast<char32_t>(keysym);
        }
    });
    X11TypistOptions options = X11TypistOptions::from_environment();
    options.client_timeout = 200ms;
    X11Typist typist(options);
    std::vector<TypingStep> plan = {{TypingStep::Kind::Characters, text}};
    Result<void> typed = typist.type(plan);
    reader.join();
    Window focus = None;
    int revert_to = 0;
    XGetInputFocus(own, &focus, &revert_to);
    XDestroyWindow(own, window);
    XCloseDisplay(own);
    ASSERT_TRUE(typed.ok()) << typed.error();
    EXPECT_TRUE(received == text) << "received " << received.size() << " of " << text.size()
                                  << " characters; the focus is on " << std::hex << focus << " (this window: " << window
                                  << ", the receiver's: " << m_receiver->window() << ")";
}

TEST_F(TypingTest, EmptyAndNulTypeNothing) {
    X11Typist typist(X11TypistOptions::from_environment());
    m_receiver->focus(m_display);
    EXPECT_TRUE(type_text("", typist).ok());
    Result<void> nul = type_text(std::string("bef\0ore", 7), typist);
    ASSERT_FALSE(nul.ok());
    EXPECT_EQ(nul.error(),
              "Failed to type text: you tried to simulate invalid input: (the text contained a null byte)");
    expect_typed(typist, "|", "|");  // only the marker arrives
}

// Holds a key down through XTest (as a user still holding it would) until released.
class HeldKey {
public:
    explicit HeldKey(std::string name) : m_name(std::move(name)) {
        held = std::system(("xdotool keydown " + m_name).c_str()) == 0;
    }
    ~HeldKey() { release(); }
    void release() {
        if (held) held = std::system(("xdotool keyup " + m_name).c_str()) != 0;
    }
    bool held = false;

private:
    std::string m_name;
};

bool key_is_down(Display* display, KeySym keysym) {
    char keys[32] = {};
    XQueryKeymap(display, keys);
    const KeyCode keycode = XKeysymToKeycode(display, keysym);
    return keycode != 0 && (keys[keycode / 8] & (1 << (keycode % 8))) != 0;
}

TEST_F(TypingTest, HeldModifierIsReleasedForTheTypingAndPressedAgain) {
    X11TypistOptions options = X11TypistOptions::from_environment();
    options.key_wait = 500ms;
    X11Typist typist(options);
    HeldKey control("ctrl");
    ASSERT_TRUE(control.held);
    // Held Ctrl would make these shortcuts of the text view (select all, paste, ...), not text.
    expect_typed(typist, "avoid ctrl", "avoid ctrl");
    EXPECT_TRUE(key_is_down(m_display, XK_Control_L)) << "Ctrl was not pressed again";
    control.release();
    expect_typed(typist, " ok", "avoid ctrl ok");
}

TEST_F(TypingTest, ModifierReleasedWhileWaitingThenTypes) {
    X11Typist typist(X11TypistOptions::from_environment());  // waits up to 2 s
    HeldKey control("ctrl");
    ASSERT_TRUE(control.held);
    std::thread releaser([&] {
        std::this_thread::sleep_for(300ms);
        control.release();
    });
    expect_typed(typist, "after ctrl", "after ctrl");
    releaser.join();
    EXPECT_FALSE(key_is_down(m_display, XK_Control_L));
}

// A passive grab of Ctrl+period on another connection, as the program's own shortcut service
// holds it: pressing Ctrl+. activates it, and until "." goes up every key event goes to its
// owner, typed ones included.
class HotkeyHeld {
public:
    HotkeyHeld() : m_grabber(XOpenDisplay(nullptr)) {
        if (!m_grabber) return;
        m_period = XKeysymToKeycode(m_grabber, XK_period);
        XGrabKey(m_grabber, m_period, ControlMask, DefaultRootWindow(m_grabber), False, GrabModeAsync,
                 GrabModeAsync);
        XSync(m_grabber, False);
        // The user lets go of Ctrl first and keeps "." down.
        m_period_held = std::system("xdotool keydown ctrl keydown period keyup ctrl") == 0;
    }
    ~HotkeyHeld() {
        release_period();
        if (m_grabber) XCloseDisplay(m_grabber);
    }
    void release_period() {
        if (m_period_held) m_period_held = std::system("xdotool keyup period") != 0;
    }
    bool ready() const { return m_grabber && m_period_held; }

private:
    Display* m_grabber;
    KeyCode m_period = 0;
    bool m_period_held = false;
};

TEST_F(TypingTest, TypingWaitsUntilTheHotkeysKeyIsUp) {
    X11Typist typist(X11TypistOptions::from_environment());
    m_receiver->focus(m_display);
    HotkeyHeld hotkey;
    ASSERT_TRUE(hotkey.ready());
    std::thread releaser([&] {
        std::this_thread::sleep_for(400ms);
        hotkey.release_period();
    });
    Result<void> typed = type_text("two ", typist);
    releaser.join();
    ASSERT_TRUE(typed.ok()) << typed.error();
    EXPECT_TRUE(m_receiver->wait_for("two ", 10s)) << "receiver holds \"" << m_receiver->received() << "\"";
}

TEST_F(TypingTest, HotkeysKeyHeldPastTheWaitFailsWithoutTyping) {
    X11TypistOptions options = X11TypistOptions::from_environment();
    options.key_wait = 300ms;
    X11Typist typist(options);
    m_receiver->focus(m_display);
    {
        HotkeyHeld hotkey;
        ASSERT_TRUE(hotkey.ready());
        Result<void> typed = type_text("lost", typist);
        ASSERT_FALSE(typed.ok());
        EXPECT_EQ(typed.error(),
                  "Failed to type text: simulating input failed: (the keyboard is in use: period is still held down)");
        // Delivery sends such text to the clipboard by this kind.
        EXPECT_EQ(typed.error_kind(), ErrorKind::KeyboardInUse);
    }
    expect_typed(typist, "|", "|");  // only the marker arrives
}

// Whether the next dictation runs on from the last typing, on the real server: only the keys that
// reach the focused window count, and only in the window typed into.
TEST_F(TypingTest, ContinuesOnlyInTheSameWindowUntilAKeyReachesIt) {
    X11Typist typist(X11TypistOptions::from_environment());
    EXPECT_FALSE(typist.continues_last_typing()) << "nothing typed yet";
    expect_typed(typist, "one", "one");
    EXPECT_TRUE(typist.continues_last_typing());

    // Modifier keys alone, and a global shortcut that a grab takes (as the hotkey that starts and
    // stops the next dictation is), type nothing into the window.
    Display* grabber = XOpenDisplay(nullptr);
    ASSERT_NE(grabber, nullptr);
    const KeyCode period = XKeysymToKeycode(grabber, XK_period);
    XGrabKey(grabber, period, ControlMask, DefaultRootWindow(grabber), False, GrabModeAsync, GrabModeAsync);
    XSync(grabber, False);
    ASSERT_EQ(std::system("xdotool key shift ctrl+period ctrl+period"), 0);
    XSync(grabber, False);
    EXPECT_TRUE(typist.continues_last_typing()) << "a modifier or the grabbed shortcut counted as typing";

    // A key that reaches the window does count, even one that only moves the cursor.
    ASSERT_EQ(std::system("xdotool key End"), 0);
    EXPECT_FALSE(typist.continues_last_typing());
    EXPECT_FALSE(typist.continues_last_typing()) << "the answer does not wear off";

    // Typing again starts afresh; focusing another window ends it.
    expect_typed(typist, "two", "onetwo");
    EXPECT_TRUE(typist.continues_last_typing());
    Window other = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 600, 0, 50, 50, 0, 0, 0);
    XMapWindow(m_display, other);
    XSync(m_display, False);
    for (int tries = 0; tries < 100; ++tries) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(m_display, other, &attributes);
        if (attributes.map_state == IsViewable) break;
        std::this_thread::sleep_for(20ms);
    }
    XSetInputFocus(m_display, other, RevertToParent, CurrentTime);
    XSync(m_display, False);
    EXPECT_FALSE(typist.continues_last_typing());
    XDestroyWindow(m_display, other);
    XUngrabKey(grabber, period, ControlMask, DefaultRootWindow(grabber));
    XCloseDisplay(grabber);
}

TEST_F(TypingTest, CapsLockChangesNothingAndStaysOn) {
    struct CapsLock {
        Display* display;
        explicit CapsLock(Display* d) : display(d) { set(true); }
        ~CapsLock() { set(false); }
        void set(bool on) {
            XkbLockModifiers(display, XkbUseCoreKbd, LockMask, on ? LockMask : 0);
            XSync(display, False);
        }
        bool on() const {
            XkbStateRec state{};
            XkbGetState(display, XkbUseCoreKbd, &state);
            return (state.locked_mods & LockMask) != 0;
        }
    } caps_lock(m_display);
    ASSERT_TRUE(caps_lock.on());
    X11Typist typist(X11TypistOptions::from_environment());
    expect_typed(typist, "hello World abc äöü ß", "hello World abc äöü ß");
    EXPECT_TRUE(caps_lock.on()) << "Caps Lock was not locked again";
}

long resident_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// Between two dictations the desktop keeps moving its windows. None of that may pile up for the
// typist, neither in the X server nor in this process when it types again.
TEST_F(TypingTest, WindowEventsBetweenCallsDoNotPileUp) {
    X11Typist typist(X11TypistOptions::from_environment());
    expect_typed(typist, "one ", "one ");

    Display* mover = XOpenDisplay(nullptr);
    ASSERT_NE(mover, nullptr);
    Window window = XCreateSimpleWindow(mover, DefaultRootWindow(mover), 0, 0, 10, 10, 0, 0, 0);
    XMapWindow(mover, window);
    constexpr int kMoves = 300000;
    for (int i = 0; i < kMoves; ++i) {
        XMoveWindow(mover, window, 100 + i % 200, 100 + (i / 200) % 200);
        if (i % 5000 == 0) XSync(mover, False);
    }
    XDestroyWindow(mover, window);
    XCloseDisplay(mover);

    const long before = resident_kib();
    expect_typed(typist, "two", "one two");
    const long grown = resident_kib() - before;
    // Each queued window event costs libX11 about 200 bytes: 300000 of them would be ~60 MB.
    EXPECT_LT(grown, 8 * 1024) << "resident memory grew by " << grown << " KiB";
}

TEST_F(TypingTest, ClipboardAndBothTargets) {
    if (!testing::gtk_ready()) GTEST_SKIP() << "GTK cannot open the display";
    auto clipboard = GtkTextClipboard::create();
    ASSERT_TRUE(clipboard.ok()) << clipboard.error();
    X11Typist typist(X11TypistOptions::from_environment());
    OutputDevices devices{typist, **clipboard};

    struct Case {
        OutputTarget target;
        std::string text;
        std::string expected_typed_total;
    } cases[] = {
        {OutputTarget::Clipboard, "only on the clipboard Ü", ""},
        {OutputTarget::Both, "on both Ä", "on both Ä"},
    };
    for (const Case& c : cases) {
        m_receiver->focus(m_display);
        Result<TextDelivery> delivered = Error{"not run"};
        std::string clipboard_text;
        ASSERT_TRUE(testing::run_beside_main_loop(
            [&] {
                delivered = deliver_text(c.text, c.target, devices);
                clipboard_text = testing::command_output("timeout 5 xclip -o -selection clipboard 2>/dev/null");
            },
            20s));
        ASSERT_TRUE(delivered.ok()) << delivered.error();
        EXPECT_EQ(clipboard_text, c.text);
        EXPECT_TRUE(m_receiver->wait_for(c.expected_typed_total, 10s)) << m_receiver->received();
    }
}

// A Qt 5 line edit (tests/fixtures/receiver/qt_receiver.py). Qt answers the typist's ping in its
// own way; when the typist did not hear it, every batch waited out the client time-out and then
// relied on fixed waits.
TEST(QtTyping, MixedTextArrivesExactlyAndEveryPingIsAnswered) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under the test rig)";
    char pattern[] = "/tmp/quillory-qt-typing.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    const std::string out_file = folder + "/received.txt";
    std::string error;
    auto receiver =
        ReceiverProcess::start_command({"/usr/bin/python3", QUILLORY_QT_RECEIVER_PATH, out_file}, out_file, 30s, error);
    ASSERT_NE(receiver, nullptr) << error;
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);

    RecordingLog log;
    X11TypistOptions options = X11TypistOptions::from_environment();
    options.log = &log;
    X11Typist typist(options);

    // Accents, ß, braces, two CJK characters; then more distinct characters than there are spare
    // key codes, so the key map changes between batches while Qt reads them.
    std::string many;
    for (char32_t c = 0x4E00; c < 0x4E00 + 300; ++c) {
        many += static_cast<char>(0xE0 | (c >> 12));
        many += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        many += static_cast<char>(0x80 | (c & 0x3F));
    }
    const std::string texts[] = {"Grüße an Zoë {ß} – café, naïve 東京! ", "ÀÉÎ ok ", many};
    std::string total;
    for (const std::string& text : texts) {
        total += text;
        receiver->focus(display);
        Result<void> typed = type_text(text, typist);
        ASSERT_TRUE(typed.ok()) << typed.error();
        EXPECT_TRUE(receiver->wait_for(total, 20s)) << "receiver holds \"" << receiver->received() << "\"";
    }
    EXPECT_TRUE(log.diag_lines().empty()) << log.diag_lines().front();

    XCloseDisplay(display);
    receiver.reset();
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quillory
