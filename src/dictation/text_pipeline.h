#pragma once
// The text stages of a transcription job over the real modules: voice macros and post-processing,
// then typing and/or the clipboard. Called on blocking-pool threads, possibly by two jobs at once.

#include "platform/clipboard.h"
#include "platform/typist.h"
#include "transcribe/text_stages.h"

namespace quillory {

class MacroTextShaper final : public TextShaper {
public:
    ShapedText shape(std::string_view text, const std::vector<MacroConfig>& macros, HotkeyMode mode,
                     const PostProcessingConfig& options) override;
};

// `typist` and `clipboard` outlive the deliverer.
class DeviceTextDeliverer final : public TextDeliverer {
public:
    DeviceTextDeliverer(Typist& typist, Clipboard& clipboard) : m_typist(typist), m_clipboard(clipboard) {}
    Result<Delivered> deliver(std::string_view text, OutputTarget target) override;

private:
    Typist& m_typist;
    Clipboard& m_clipboard;
};

}  // namespace quillory
