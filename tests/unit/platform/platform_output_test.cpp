/*
 * Checks two ways text leaves the program: typing it at the cursor through an X11 typist, and
 * placing it on the clipboard through a GTK clipboard. The typist tests need no display and check
 * that type_text wraps the typist's own reason in its message. The clipboard tests skip without an
 * X display. Each test writes with write_clipboard, then reads back with xclip inside
 * run_beside_main_loop, because this process owns the selection and can answer xclip only while
 * its main loop turns. The timeout tests check that a write the main loop never took fails, and
 * that it does not land later.
 */
#include "output/type_text.h"
#include "output/write_clipboard.h"
#include "platform/linux/gtk_text_clipboard.h"
#include "platform/linux/x11_typist.h"

#include "fixtures/gtk_main_loop.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>

namespace quillory {
namespace {

using testing::command_output;
using testing::gtk_ready;
using testing::run_beside_main_loop;

TEST(X11Typist, WaylandWithoutXDisplayFailsPlainly) {
    X11TypistOptions options;
    // An empty display name is taken as DISPLAY being unset. The Wayland name is what makes the
    // message blame the session.
    options.display_name = "";
    options.wayland_display = "wayland-0";
    X11Typist typist(options);
    Result<void> result = type_text("hello", typist);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(),
              "Failed to type text: simulating input failed: (typing at the cursor needs an X11 display, and this "
              "Wayland session has none (DISPLAY is not set))");
}

TEST(X11Typist, UnreachableDisplayFailsPlainly) {
    X11TypistOptions options;
    // The test expects this display to fail to open. The message quotes the name exactly as it was
    // given.
    options.display_name = ":4242";
    X11Typist typist(options);
    Result<void> result = type_text("hello", typist);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Failed to type text: simulating input failed: (cannot open the X display \":4242\")");
}

class GtkClipboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here, rather than failing, keeps the suite usable on a machine without an X
        // display.
        if (!std::getenv("DISPLAY") || !gtk_ready()) GTEST_SKIP() << "needs an X display";
        auto created = GtkTextClipboard::create();
        ASSERT_TRUE(created.ok()) << created.error();
        m_clipboard = std::move(*created);
    }
    std::unique_ptr<GtkTextClipboard> m_clipboard;
};

// Reads the CLIPBOARD selection in another process. The 5 s timeout bounds the read when no owner
// answers, and stderr is dropped so only the text comes back.
std::string read_clipboard() { return command_output("timeout 5 xclip -o -selection clipboard 2>/dev/null"); }

TEST_F(GtkClipboardTest, TextWrittenFromAnotherThreadReadsBack) {
    // The first text mixes multi-byte UTF-8, an emoji, a newline and a tab, so every byte must
    // survive the round trip. The second text checks that a later write replaces the first.
    const std::string texts[] = {"Grüße aus Köln: ÀÉÎÕÜ Straße 😀\n\tend", "second write replaces the first"};
    for (const std::string& text : texts) {
        std::string read_back;
        // Starts as an error, so a lambda that never ran cannot pass.
        Result<void> written = Error{"not run"};
        ASSERT_TRUE(run_beside_main_loop(
            [&] {
                written = write_clipboard(text, *m_clipboard);
                read_back = read_clipboard();
            },
            std::chrono::seconds(15)));
        ASSERT_TRUE(written.ok()) << written.error();
        EXPECT_EQ(read_back, text);
    }
}

TEST_F(GtkClipboardTest, WriteOnTheMainThreadRunsInline) {
    // Runs with no loop turning, so this write must finish without the main loop's help. Only the
    // read afterwards needs the loop.
    ASSERT_TRUE(write_clipboard("from main", *m_clipboard).ok());
    std::string read_back;
    ASSERT_TRUE(run_beside_main_loop([&] { read_back = read_clipboard(); }, std::chrono::seconds(10)));
    EXPECT_EQ(read_back, "from main");
}

TEST_F(GtkClipboardTest, InvalidUtf8IsRefused) {
    // The byte 0xff never occurs in UTF-8, so the clipboard's conversion error is passed on after
    // the write_clipboard prefix.
    Result<void> written = write_clipboard("bad \xff", *m_clipboard);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(),
              "Failed to write clipboard: The image or the text that was about the be transferred to/from the "
              "clipboard could not be converted to the appropriate format.");
}

TEST_F(GtkClipboardTest, StalledMainLoopTimesOut) {
    auto created = GtkTextClipboard::create({std::chrono::milliseconds(200)});
    ASSERT_TRUE(created.ok());
    Result<void> written = Error{"not run"};
    // Nobody turns the main loop while the other thread waits.
    std::thread writer([&] { written = write_clipboard("never", **created); });
    // Joining without turning the main loop leaves the writer only its 200 ms timeout as a way
    // out.
    writer.join();
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(),
              "Failed to write clipboard: Unknown error while interacting with the clipboard: the main loop did not "
              "take the text within 200 ms");
    // The abandoned request must not write later when the loop turns again.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::string read_back;
    ASSERT_TRUE(run_beside_main_loop([&] { read_back = read_clipboard(); }, std::chrono::seconds(10)));
    EXPECT_NE(read_back, "never");
}

// The writer gives up while the main thread is still taking the selection (a server grab by
// another client holds it there): once it could go on, the clipboard must not change after all.
TEST_F(GtkClipboardTest, WriteThatTimedOutWhileTakingTheClipboardLeavesItAlone) {
    auto created = GtkTextClipboard::create({std::chrono::milliseconds(300)});
    ASSERT_TRUE(created.ok());
    // A second connection, to grab the server as a separate client. While the grab holds, the
    // server serves no other client, so this process's main thread stalls while it takes the
    // selection.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    Result<void> written = Error{"not run"};
    ASSERT_TRUE(run_beside_main_loop(
        [&] {
            XGrabServer(other);
            // XSync makes sure the grab is in force before the write starts.
            XSync(other, False);
            written = write_clipboard("late", **created);
            // Ungrabbing only after the write has timed out lets the stalled main thread go on, so
            // the test can see whether it still sets the text.
            XUngrabServer(other);
            XSync(other, False);
        },
        std::chrono::seconds(15)));
    XCloseDisplay(other);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(),
              "Failed to write clipboard: Unknown error while interacting with the clipboard: the main loop did not "
              "take the text within 300 ms");
    // Drains the pending events so that any late work of the abandoned request has run before the
    // read.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::string read_back;
    ASSERT_TRUE(run_beside_main_loop([&] { read_back = read_clipboard(); }, std::chrono::seconds(10)));
    EXPECT_NE(read_back, "late");
}

}  // namespace
}  // namespace quillory
