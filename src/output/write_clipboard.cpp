/*
 * Wraps the clipboard service's set_text and puts a prefix saying what failed before its failure
 * text.
 */
#include "output/write_clipboard.h"

namespace quillory {

Result<void> write_clipboard(std::string_view text, Clipboard& clipboard) {
    if (Result<void> written = clipboard.set_text(text); !written)
        return Error{"Failed to write clipboard: " + written.error()};
    return {};
}

}  // namespace quillory
