#pragma once
// Delivering the final text of a transcription to where the user wants it. Any thread; takes no
// lock of the application's.

#include "base/result.h"
#include "config/config.h"
#include "platform/clipboard.h"
#include "platform/typist.h"

#include <optional>
#include <string>
#include <string_view>

namespace quillory {

// The platform services that text output uses; both outlive every call.
struct OutputDevices {
    Typist& typist;
    Clipboard& clipboard;
};

// Text that was delivered. Held keys may keep the typist from typing; the text then goes to the
// clipboard instead, which is a delivery, not a failure.
struct TextDelivery {
    // Set when the text went to the clipboard instead of being typed: type_dictation's error.
    std::optional<std::string> clipboard_instead_because;
};

// TypeAtCursor: type_dictation; when held keys kept it from typing (ErrorKind::KeyboardInUse),
// write_clipboard instead, and the delivery says so and why; when the clipboard fails too, the
// typing error. Clipboard: write_clipboard. Both: write_clipboard, then type_dictation only when
// the clipboard took the text. Otherwise the result is that of the last operation run. The
// clipboard always gets the text itself, without the space type_dictation may put before it.
Result<TextDelivery> deliver_text(std::string_view text, OutputTarget target, const OutputDevices& devices);

}  // namespace quillory
