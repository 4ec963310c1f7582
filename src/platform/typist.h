#pragma once
// Typist: injects keyboard input into whatever window has the keyboard focus. The Linux
// implementation is XTest (platform/linux/x11_typist.h); tests use tests/fakes/fake_typist.h.
//
// The caller (output/type_text.h) splits the text into steps and serialises typing across the
// process; a Typist only has to send one plan at a time. Any thread (but one call at a time).

#include "base/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace quillory {

// One step of a typing plan: a run of characters typed as themselves (whatever the keyboard
// layout), or a click of the Tab or Return key.
struct TypingStep {
    enum class Kind { Characters, Tab, Return };
    Kind kind = Kind::Characters;
    std::u32string characters;  // Characters only: never empty, never holds a tab or line feed

    bool operator==(const TypingStep&) const = default;
};

// Start of a Typist's error when keys held on the keyboard kept it from typing; the error's kind is
// ErrorKind::KeyboardInUse. Nothing was typed then, so the text can still be delivered another way.
inline constexpr std::string_view kKeyboardInUsePrefix = "the keyboard is in use: ";

class Typist {
public:
    virtual ~Typist() = default;
    // Sends the steps in order. On failure nothing more is sent and the error says why (plain
    // text without a lead, such as "no X display is available").
    virtual Result<void> type(const std::vector<TypingStep>& plan) = 0;
    // Whether text typed now would run on from the last plan: the window that has the keyboard
    // focus is the one the last successful type() typed into, and the user pressed no key since
    // (a key that only started or stopped a global shortcut, or a modifier key alone, does
    // not count). False before the first typing and whenever the typist cannot tell.
    virtual bool continues_last_typing() { return false; }
};

}  // namespace quillory
