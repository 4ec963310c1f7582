#include "output/deliver_text.h"

#include "output/type_text.h"
#include "output/write_clipboard.h"

namespace quillory {

Result<void> deliver_text(std::string_view text, OutputTarget target, const OutputDevices& devices) {
    switch (target) {
        case OutputTarget::TypeAtCursor: {
            Result<void> typed = type_dictation(text, devices.typist);
            // Keys the user still holds kept the text from being typed; it is not thrown away.
            if (typed || typed.error().find(kKeyboardInUsePrefix) == std::string::npos) return typed;
            if (!write_clipboard(text, devices.clipboard)) return typed;
            return Error{typed.error() + "; copied to the clipboard instead"};
        }
        case OutputTarget::Clipboard:
            return write_clipboard(text, devices.clipboard);
        case OutputTarget::Both:
            if (Result<void> written = write_clipboard(text, devices.clipboard); !written) return written;
            return type_dictation(text, devices.typist);
    }
    return Error{"unknown output target"};
}

}  // namespace quillory
