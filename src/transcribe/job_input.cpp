/*
 * Derives a job's prompt, language and translate flag from the settings; the three functions are
 * independent and keep no state.
 */
#include "transcribe/job_input.h"

#include "transcribe/marker_case.h"

namespace quillory {

std::optional<std::string> build_initial_prompt(const std::vector<std::string>& dictionary) {
    if (dictionary.empty()) return std::nullopt;
    std::string text = "Common terms: ";
    bool added = false;
    for (const std::string& term : dictionary) {
        const std::string_view trimmed = trim_white_space(term);
        if (trimmed.empty() || trimmed.find('\0') != std::string_view::npos) continue;
        // The ", " separator is counted only after the first added term. For example, 786 bytes of
        // text plus a 12-byte term with its separator (14) makes 800, which still fits, and the
        // closing '.' then makes 801.
        const std::size_t piece_len = trimmed.size() + (added ? 2 : 0);
        if (text.size() + piece_len > kInitialPromptMaxBytes) break;
        if (added) text += ", ";
        text += trimmed;
        added = true;
    }
    if (!added) return std::nullopt;
    text += '.';
    return text;
}

std::optional<std::string> job_language(std::string_view model,
                                        const std::optional<std::string>& transcription_language) {
    if (model.ends_with(".en")) return std::string("en");
    return transcription_language;
}

bool job_translate(HotkeyMode mode, bool translate_to_english, const std::optional<std::string>& language) {
    const bool wanted = mode == HotkeyMode::Translate || translate_to_english;
    // An explicit "en" turns translation off, including the "en" that job_language forces for
    // ".en" models.
    return wanted && !(language && *language == "en");
}

}  // namespace quillory
