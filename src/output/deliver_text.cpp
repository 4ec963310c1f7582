#include "output/deliver_text.h"

#include "output/type_text.h"
#include "output/write_clipboard.h"

namespace quillory {

Result<void> deliver_text(std::string_view text, OutputTarget target, const OutputDevices& devices) {
    switch (target) {
        case OutputTarget::TypeAtCursor:
            return type_text(text, devices.typist);
        case OutputTarget::Clipboard:
            return write_clipboard(text, devices.clipboard);
        case OutputTarget::Both:
            if (Result<void> written = write_clipboard(text, devices.clipboard); !written) return written;
            return type_text(text, devices.typist);
    }
    return Error{"unknown output target"};
}

}  // namespace quillory
