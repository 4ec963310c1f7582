/*
 * Recording fakes for the job's shaping and delivery stages. Each one appends every call to a
 * public calls list while holding its own mutex, so jobs on several threads can share one
 * instance. Their results can be set: the shaper returns a preset result or a suffix rule, and the
 * deliverer returns a failure or a Delivered that may carry a clipboard reason.
 */
#pragma once
// Recording fakes of the transcription job's stages.

#include "fakes/recording_log.h"
#include "transcribe/text_stages.h"

#include <mutex>
#include <string>
#include <vector>

namespace quillory {

// Shapes by a fixed rule that shows it ran: "<text>|<mode index>"; after_macros is "<text>|m".
class RecordingShaper : public TextShaper {
public:
    ShapedText shape(std::string_view text, const std::vector<MacroConfig>& macros, HotkeyMode mode,
                     const PostProcessingConfig& options) override {
        // Two jobs on separate threads may shape at once, as in the back-to-back tests.
        std::lock_guard l(m_mutex);
        calls.push_back({std::string(text), macros, mode, options});
        // A preset result overrides the rule, for feeding text such as blanks.
        if (result) return *result;
        // The suffix is the mode's enum index, so Code gives "|1".
        return {std::string(text) + "|m", std::string(text) + "|" + std::to_string(static_cast<int>(mode))};
    }
    struct Call {
        std::string text;
        std::vector<MacroConfig> macros;
        HotkeyMode mode;
        PostProcessingConfig options;
    };
    std::vector<Call> calls;
    std::optional<ShapedText> result;

private:
    std::mutex m_mutex;
};

class RecordingDeliverer : public TextDeliverer {
public:
    Result<Delivered> deliver(std::string_view text, OutputTarget target) override {
        std::lock_guard l(m_mutex);
        calls.push_back({std::string(text), target});
        // The call is recorded before the failure is returned, so failed deliveries still count in
        // calls.
        if (failure) return Error{*failure};
        return Delivered{.clipboard_instead_because = clipboard_instead_because};
    }
    struct Call {
        std::string text;
        OutputTarget target;
    };
    std::vector<Call> calls;
    std::optional<std::string> failure;
    std::optional<std::string> clipboard_instead_because;  // on success: the text went there instead

private:
    std::mutex m_mutex;
};

}  // namespace quillory
