#pragma once
// Delivering the final text of a transcription to where the user wants it. Any thread; takes no
// lock of the application's.

#include "base/result.h"
#include "config/config.h"
#include "platform/clipboard.h"
#include "platform/typist.h"

#include <string_view>

namespace quillory {

// The platform services that text output uses; both outlive every call.
struct OutputDevices {
    Typist& typist;
    Clipboard& clipboard;
};

// TypeAtCursor: type_dictation; when held keys kept it from typing (kKeyboardInUsePrefix), the text
// goes to the clipboard instead and the error ends "; copied to the clipboard instead". Clipboard: write_clipboard. Both: write_clipboard, then type_dictation only
// when the clipboard took the text. The result is that of the last operation run. The clipboard
// always gets the text itself, without the space type_dictation may put before it.
Result<void> deliver_text(std::string_view text, OutputTarget target, const OutputDevices& devices);

}  // namespace quillory
