#pragma once
// Clipboard: puts plain text on the system clipboard. The Linux implementation is GTK's
// clipboard (platform/linux/gtk_clipboard.h); tests use tests/fakes/fake_clipboard.h.
//
// Any thread. A failure is reported as the clipboard service's own text, one of the standard
// texts below (output/write_clipboard.h puts its lead in front).

#include "base/result.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace quillory {

enum class ClipboardFailure {
    ContentNotAvailable,
    ClipboardNotSupported,
    ClipboardOccupied,
    ConversionFailure,
    Unknown,  // `description` says what happened
};

// The standard text of a clipboard failure.
inline std::string clipboard_failure_text(ClipboardFailure failure, std::string_view description = {}) {
    switch (failure) {
        case ClipboardFailure::ContentNotAvailable:
            return "The clipboard contents were not available in the requested format or the clipboard is empty.";
        case ClipboardFailure::ClipboardNotSupported:
            return "The selected clipboard is not supported with the current system configuration.";
        case ClipboardFailure::ClipboardOccupied:
            return "The native clipboard is not accessible due to being held by another party.";
        case ClipboardFailure::ConversionFailure:
            return "The image or the text that was about the be transferred to/from the clipboard could not be "
                   "converted to the appropriate format.";
        case ClipboardFailure::Unknown:
            break;
    }
    return "Unknown error while interacting with the clipboard: " + std::string(description);
}

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Replaces the clipboard's content with `text` (UTF-8) as plain text.
    virtual Result<void> set_text(std::string_view text) = 0;
};

// A clipboard that could not be opened at start-up: every write fails with that failure's text.
class UnavailableClipboard final : public Clipboard {
public:
    explicit UnavailableClipboard(std::string failure_text) : m_failure_text(std::move(failure_text)) {}
    Result<void> set_text(std::string_view) override { return Error{m_failure_text}; }

private:
    std::string m_failure_text;
};

}  // namespace quillory
