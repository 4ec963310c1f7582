/*
 * Routes a transcription's text to the typist, the clipboard or both; typing refused because of
 * held keys becomes a clipboard delivery.
 */
#include "output/deliver_text.h"

#include "output/type_text.h"
#include "output/write_clipboard.h"

namespace quillory {

Result<TextDelivery> deliver_text(std::string_view text, OutputTarget target, const OutputDevices& devices) {
    switch (target) {
        case OutputTarget::TypeAtCursor: {
            Result<void> typed = type_dictation(text, devices.typist);
            if (typed) return TextDelivery{};
            // Keys the user still holds kept the text from being typed; it is not thrown away.
            if (typed.error_kind() != ErrorKind::KeyboardInUse) return std::move(typed).release_error();
            // If the fallback clipboard write also fails, the typing error is returned, not the
            // clipboard's.
            if (!write_clipboard(text, devices.clipboard)) return std::move(typed).release_error();
            return TextDelivery{.clipboard_instead_because = typed.error()};
        }
        case OutputTarget::Clipboard:
            TRY(write_clipboard(text, devices.clipboard));
            return TextDelivery{};
        case OutputTarget::Both:
            // TRY returns on a clipboard failure, so nothing is typed unless the clipboard took
            // the text.
            TRY(write_clipboard(text, devices.clipboard));
            TRY(type_dictation(text, devices.typist));
            return TextDelivery{};
    }
    return Error{"unknown output target"};
}

}  // namespace quillory
