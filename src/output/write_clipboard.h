#pragma once
// Putting a text on the clipboard through the Clipboard service. Any thread.

#include "base/result.h"
#include "platform/clipboard.h"

#include <string_view>

namespace quillory {

// Replaces the clipboard's content with `text` (also when it is empty). A failure is
// "Failed to write clipboard: " followed by the service's failure text.
Result<void> write_clipboard(std::string_view text, Clipboard& clipboard);

}  // namespace quillory
