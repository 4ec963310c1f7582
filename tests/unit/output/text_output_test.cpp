/*
 * Tests the output side against fake devices that record what reaches them. make_typing_plan turns
 * UTF-8 into character runs separated by Tab and Return steps, with invalid bytes replaced.
 * type_text and write_clipboard wrap device failures in fixed lead texts. deliver_text routes text
 * to the typist, the clipboard or both, falling back to the clipboard when held keys block typing.
 * type_dictation puts a space before text that would otherwise run straight on from the previous
 * dictation through the same typist.
 */
#include "output/deliver_text.h"
#include "output/type_text.h"
#include "output/write_clipboard.h"

#include "fakes/fake_clipboard.h"
#include "fakes/fake_typist.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

namespace quillory {
namespace {

using Kind = TypingStep::Kind;

// These helpers build the expected steps. Tab and Return carry no characters, so a plan compares
// equal only if its runs were split exactly there.
TypingStep chars(std::u32string text) { return {Kind::Characters, std::move(text)}; }
TypingStep tab() { return {Kind::Tab, {}}; }
TypingStep enter() { return {Kind::Return, {}}; }

// A tab or line feed ends the current run and becomes its own step, and no empty run is emitted
// between two of them, so "a\n\n\tb\t" gives six steps. Each invalid byte such as \xff becomes
// U+FFFD, and a sequence cut short, such as \xE2\x82 before "A", becomes a single U+FFFD.
TEST(MakeTypingPlan, SplitsRunsAtTabsAndLineFeeds) {
    struct Case {
        std::string text;
        std::vector<TypingStep> plan;
    } cases[] = {
        {"Hello, world.", {chars(U"Hello, world.")}},
        {"line one\nline two", {chars(U"line one"), enter(), chars(U"line two")}},
        {"\tindented", {tab(), chars(U"indented")}},
        {"a\n\n\tb\t", {chars(U"a"), enter(), enter(), tab(), chars(U"b"), tab()}},
        {"cr\r\nend", {chars(U"cr\r"), enter(), chars(U"end")}},  // CR is a character, not Return
        {"Ärger ß 😀", {chars(U"Ärger ß 😀")}},
        {"bad\xff\xc3", {chars(U"bad\uFFFD\uFFFD")}},
        {"cut\xE2\x82" "A\xF0\x9F\x98", {chars(U"cut\uFFFDA\uFFFD")}},  // one U+FFFD per cut-off sequence
    };
    for (const auto& c : cases) EXPECT_EQ(make_typing_plan(c.text), c.plan) << c.text;
}

TEST(TypeText, EmptyTextTypesNothing) {
    FakeTypist typist;
    EXPECT_TRUE(type_text("", typist).ok());
    EXPECT_EQ(typist.calls(), 0);
}

TEST(TypeText, NulAnywhereTypesNothing) {
    FakeTypist typist;
    // The explicit length of 12 keeps the NUL and "after" in the string; the const char*
    // constructor would stop at the NUL. The whole text is refused before the typist is called.
    Result<void> result = type_text(std::string("before\0after", 12), typist);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(),
              "Failed to type text: you tried to simulate invalid input: (the text contained a null byte)");
    EXPECT_EQ(typist.calls(), 0);
}

// The typist's own message ends up inside parentheses after the typing lead.
TEST(TypeText, TypistFailureCarriesLead) {
    FakeTypist typist;
    typist.fail_with("a modifier key is held down");
    Result<void> result = type_text("hi", typist);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Failed to type text: simulating input failed: (a modifier key is held down)");
}

// Four threads each make five calls. type holds m_busy for 2 ms, so any second call entering
// during that time finds it already set.
TEST(TypeText, ConcurrentCallsAreSerialised) {
    // A typist that notices when two plans are in flight at once.
    class OverlapTypist final : public Typist {
    public:
        Result<void> type(const std::vector<TypingStep>&) override {
            // exchange returns the old value, so seeing true means another call was inside type at
            // that moment.
            if (m_busy.exchange(true)) m_overlapped = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            m_busy = false;
            return {};
        }
        std::atomic<bool> m_busy = false, m_overlapped = false;
    } typist;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            for (int k = 0; k < 5; ++k) EXPECT_TRUE(type_text("x", typist).ok());
        });
    for (auto& t : threads) t.join();
    EXPECT_FALSE(typist.m_overlapped);
}

// A clipboard failure follows its lead directly, with no parentheses, unlike a typing failure.
TEST(WriteClipboard, FailureCarriesLeadAndServiceText) {
    FakeClipboard clipboard;
    clipboard.fail_with(clipboard_failure_text(ClipboardFailure::ClipboardOccupied));
    Result<void> result = write_clipboard("x", clipboard);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(),
              "Failed to write clipboard: The native clipboard is not accessible due to being held by another party.");
}

// The unavailable clipboard fails every write with the text it was built with.
TEST(WriteClipboard, UnavailableClipboardRepeatsItsStartupFailure) {
    UnavailableClipboard clipboard(clipboard_failure_text(ClipboardFailure::Unknown, "no display"));
    Result<void> result = write_clipboard("x", clipboard);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(),
              "Failed to write clipboard: Unknown error while interacting with the clipboard: no display");
}

// clipboard_texts and typed_plans record what reached each device; a failed typing records no
// plan. With Both, a clipboard failure leaves nothing typed, while a typing failure still leaves
// the text on the clipboard and returns the error. With TypeAtCursor, a KeyboardInUse failure puts
// the text on the clipboard and succeeds, with the typing error as the reason. If that clipboard
// write also fails, the typing error is returned.
TEST(DeliverText, TargetTable) {
    struct Case {
        const char* name;
        OutputTarget target;
        std::string text;
        bool clipboard_fails;
        std::string typist_failure;  // empty: the typist succeeds
        ErrorKind typist_failure_kind;
        std::vector<std::string> clipboard_texts;
        int typed_plans;
        std::string error;                    // empty: success
        std::string clipboard_instead_because;  // on success; empty: delivered as asked
    } cases[] = {
        {"type", OutputTarget::TypeAtCursor, "Hi", false, "", ErrorKind::Other, {}, 1, "", ""},
        {"clipboard", OutputTarget::Clipboard, "Hi", false, "", ErrorKind::Other, {"Hi"}, 0, "", ""},
        {"both", OutputTarget::Both, "Hi", false, "", ErrorKind::Other, {"Hi"}, 1, "", ""},
        {"both empty", OutputTarget::Both, "", false, "", ErrorKind::Other, {""}, 0, "", ""},
        {"clipboard empty", OutputTarget::Clipboard, "", false, "", ErrorKind::Other, {""}, 0, "", ""},
        {"both, clipboard fails", OutputTarget::Both, "Hi", true, "", ErrorKind::Other, {}, 0,
         "Failed to write clipboard: The selected clipboard is not supported with the current system "
         "configuration.", ""},
        {"both, typing fails", OutputTarget::Both, "Hi", false, "blocked", ErrorKind::Other, {"Hi"}, 0,
         "Failed to type text: simulating input failed: (blocked)", ""},
        {"type, fails", OutputTarget::TypeAtCursor, "Hi", false, "blocked", ErrorKind::Other, {}, 0,
         "Failed to type text: simulating input failed: (blocked)", ""},
        // Held keys kept the typist from typing: the text is not lost, and that is no failure.
        {"type, keys held", OutputTarget::TypeAtCursor, "Hi", false, "the keyboard is in use: period is still held down",
         ErrorKind::KeyboardInUse, {"Hi"}, 0, "",
         "Failed to type text: simulating input failed: (the keyboard is in use: period is still held down)"},
        {"type, keys held, clipboard fails", OutputTarget::TypeAtCursor, "Hi", true,
         "the keyboard is in use: period is still held down", ErrorKind::KeyboardInUse, {}, 0,
         "Failed to type text: simulating input failed: (the keyboard is in use: period is still held down)", ""},
        {"both, keys held", OutputTarget::Both, "Hi", false, "the keyboard is in use: Control_L is held down",
         ErrorKind::KeyboardInUse, {"Hi"}, 0,
         "Failed to type text: simulating input failed: (the keyboard is in use: Control_L is held down)", ""},
        // The kind decides, not the words: the same text of another failure is a failure.
        {"type, fails in held-key words", OutputTarget::TypeAtCursor, "Hi", false,
         "the keyboard is in use: period is still held down", ErrorKind::Other, {}, 0,
         "Failed to type text: simulating input failed: (the keyboard is in use: period is still held down)", ""},
    };
    for (const auto& c : cases) {
        FakeTypist typist;
        FakeClipboard clipboard;
        if (c.clipboard_fails) clipboard.fail_with(clipboard_failure_text(ClipboardFailure::ClipboardNotSupported));
        if (!c.typist_failure.empty()) typist.fail_with(c.typist_failure, c.typist_failure_kind);
        Result<TextDelivery> result = deliver_text(c.text, c.target, {typist, clipboard});
        // Comparing against an empty string on success lets one expectation cover both outcomes.
        EXPECT_EQ(result.ok() ? "" : result.error(), c.error) << c.name;
        if (result.ok()) {
            // The reason is checked only on success, since a failed result carries no
            // TextDelivery.
            EXPECT_EQ(result->clipboard_instead_because.value_or(""), c.clipboard_instead_because) << c.name;
        }
        EXPECT_EQ(clipboard.texts(), c.clipboard_texts) << c.name;
        EXPECT_EQ(static_cast<int>(typist.plans().size()), c.typed_plans) << c.name;
    }
}

// The typed text of the last plan, Tab and Return shown as \t and \n.
std::u32string typed_text(const std::vector<TypingStep>& plan) {
    // The previous dictation is a separate plan, so only the last plan shows whether a space was
    // prepended.
    std::u32string text;
    for (const TypingStep& step : plan)
        text += step.kind == Kind::Tab ? U"\t" : step.kind == Kind::Return ? U"\n" : step.characters;
    return text;
}

// Two dictations in a row into one window must not run together: "Hello.World."
TEST(TypeDictation, StartsWithASpaceOnlyWhenItWouldRunOnFromThePreviousOne) {
    struct Case {
        const char* name;
        std::optional<std::string> previous;  // typed before through the same typist
        bool continues;                       // same window, no key pressed since
        std::string text;
        std::u32string typed;
    } cases[] = {
        {"runs on", "Hello.", true, "World.", U" World."},
        {"first dictation", std::nullopt, true, "World.", U"World."},
        {"key pressed or other window", "Hello.", false, "World.", U"World."},
        {"previous ended with a space", "Hello. ", true, "World.", U"World."},
        {"previous ended with a line feed", "Hello.\n", true, "World.", U"World."},
        {"previous ended with a tab", "Hello.\t", true, "World.", U"World."},
        {"previous ended in bytes typed as U+FFFD", "Hello. \x80", true, "World.", U" World."},
        {"previous ended with an ideographic space", "你好。\u3000", true, "World.", U"World."},
        {"previous ended in a non-ASCII letter", "Grüße", true, "東京", U" 東京"},
        {"text starts with a space", "Hello.", true, " World.", U" World."},
        {"text starts with a line feed", "Hello.", true, "\nWorld.", U"\nWorld."},
    };
    for (const Case& c : cases) {
        FakeTypist typist;
        // set_continues stands for what a real typist reports about the window and keys since its
        // last typing.
        typist.set_continues(c.continues);
        if (c.previous) {
            ASSERT_TRUE(type_dictation(*c.previous, typist).ok()) << c.name;
        }
        ASSERT_TRUE(type_dictation(c.text, typist).ok()) << c.name;
        ASSERT_FALSE(typist.plans().empty()) << c.name;
        EXPECT_TRUE(typed_text(typist.plans().back()) == c.typed) << c.name;
    }
}

// The run-on state belongs to each typist. An empty dictation leaves it unchanged, while typing
// through another typist or a failed typing clears it.
TEST(TypeDictation, NothingRunsOnAfterAFailureAnEmptyTextOrAnotherTypist) {
    FakeTypist typist, other;
    typist.set_continues(true);
    other.set_continues(true);
    ASSERT_TRUE(type_dictation("One.", typist).ok());
    // An empty dictation types nothing and changes nothing: the next still runs on.
    ASSERT_TRUE(type_dictation("", typist).ok());
    ASSERT_TRUE(type_dictation("Two.", typist).ok());
    EXPECT_TRUE(typed_text(typist.plans().back()) == U" Two.");
    // Typed through another typist last: not the same keyboard session.
    ASSERT_TRUE(type_dictation("Elsewhere.", other).ok());
    ASSERT_TRUE(type_dictation("Three.", typist).ok());
    EXPECT_TRUE(typed_text(typist.plans().back()) == U"Three.");
    // A failed typing may have typed part of its text, or none: no space after it.
    typist.fail_with("blocked");
    ASSERT_FALSE(type_dictation("Lost.", typist).ok());
    // Passing nullopt removes the injected failure.
    typist.fail_with(std::nullopt);
    ASSERT_TRUE(type_dictation("Four.", typist).ok());
    EXPECT_TRUE(typed_text(typist.plans().back()) == U"Four.");
}

// Under Both, the clipboard receives the dictation unchanged, while the typed plan carries the
// leading space. Two plans show that the TypeAtCursor call and the Both call typed once each.
TEST(DeliverText, BothPutsTheTextItselfOnTheClipboardAndTypesItWithItsSpace) {
    FakeTypist typist;
    typist.set_continues(true);
    FakeClipboard clipboard;
    ASSERT_TRUE(deliver_text("First sentence.", OutputTarget::TypeAtCursor, {typist, clipboard}).ok());
    ASSERT_TRUE(deliver_text("Second sentence.", OutputTarget::Both, {typist, clipboard}).ok());
    EXPECT_EQ(clipboard.texts(), std::vector<std::string>{"Second sentence."});
    ASSERT_EQ(typist.plans().size(), 2u);
    EXPECT_TRUE(typed_text(typist.plans()[1]) == U" Second sentence.");
}

}  // namespace
}  // namespace quillory
