#pragma once
// The two stages a transcription job hands its text to once the engine is done: shaping (voice
// macros, then the hotkey mode's post-processing) and delivery (typing at the cursor and/or the
// clipboard). The job sees only these interfaces; the application wires the real post-processing
// and output modules in, tests pass recording fakes. Both are called on the job's thread (a
// blocking-pool thread), possibly by two jobs at once, and must not throw.

#include "base/result.h"
#include "config/config.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory {

struct ShapedText {
    std::string after_macros;  // the text after the voice macros
    std::string final_text;    // what is delivered
};

class TextShaper {
public:
    virtual ~TextShaper() = default;
    // Macros first; when an exact macro matched, its text is final and the mode stage is skipped.
    virtual ShapedText shape(std::string_view text, const std::vector<MacroConfig>& macros, HotkeyMode mode,
                             const PostProcessingConfig& options) = 0;
};

// A delivery that went through. Text that was to be typed may have gone to the clipboard instead
// (keys the user still held kept it from being typed): it is not lost, but the user must be told
// where it is.
struct Delivered {
    // Set when the text went to the clipboard instead of being typed: why it was not typed, the
    // output module's text, e.g. "Failed to type text: ... the keyboard is in use: ...".
    std::optional<std::string> clipboard_instead_because;
};

class TextDeliverer {
public:
    virtual ~TextDeliverer() = default;
    // Errors are the output module's texts, e.g. "Failed to type text: ...".
    virtual Result<Delivered> deliver(std::string_view text, OutputTarget target) = 0;
};

}  // namespace quillory
