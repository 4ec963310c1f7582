#pragma once
// The two stages a transcription job hands its text to once the engine is done: shaping (voice
// macros, then the hotkey mode's post-processing) and delivery (typing at the cursor and/or the
// clipboard). The job sees only these interfaces; the application wires the real post-processing
// and output modules in, tests pass recording fakes. Both are called on the job's thread (a
// blocking-pool thread), possibly by two jobs at once, and must not throw.

#include "base/result.h"
#include "config/config.h"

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

class TextDeliverer {
public:
    virtual ~TextDeliverer() = default;
    // Errors are the output module's texts, e.g. "Failed to type text: ...".
    virtual Result<void> deliver(std::string_view text, OutputTarget target) = 0;
};

}  // namespace quillory
