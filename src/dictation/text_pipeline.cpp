/*
 * Implements the two text stages. Shaping applies voice macros, then post-processing unless an
 * exact macro matched. Delivery hands the text to deliver_text with the held typist and clipboard,
 * and keeps only the reason the clipboard was used instead.
 */
#include "dictation/text_pipeline.h"

#include "output/deliver_text.h"
#include "post_processing/macros.h"
#include "post_processing/post_process.h"

namespace quillory {

ShapedText MacroTextShaper::shape(std::string_view text, const std::vector<MacroConfig>& macros, HotkeyMode mode,
                                  const PostProcessingConfig& options) {
    MacroOutcome outcome = apply_macros(text, macros);
    ShapedText shaped;
    // after_macros keeps the macro result even when post-processing then changes final_text.
    shaped.after_macros = outcome.text;
    // An exact macro's replacement is what the user asked for, word for word.
    shaped.final_text = outcome.exact_match ? outcome.text : post_process(outcome.text, mode, options);
    return shaped;
}

Result<Delivered> DeviceTextDeliverer::deliver(std::string_view text, OutputTarget target) {
    TextDelivery delivery = TRY(deliver_text(text, target, OutputDevices{m_typist, m_clipboard}));
    return Delivered{.clipboard_instead_because = std::move(delivery.clipboard_instead_because)};
}

}  // namespace quillory
