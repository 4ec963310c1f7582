#pragma once
// The settings-derived parts of a transcription job: the prompt made of the user's dictionary
// terms, the language and the translate decision. Pure; any thread.

#include "config/config.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory {

// Longest prompt before the closing ".": the engine gets at most 801 bytes.
inline constexpr std::size_t kInitialPromptMaxBytes = 800;

// "Common terms: " + the trimmed, non-blank terms joined by ", " + "."; the first term that would
// take the text past 800 bytes (UTF-8) ends the list, even if a later one would fit. Nothing when
// no term was added. A term holding a NUL byte is skipped: the engine takes the prompt as a C
// string, and one such term would otherwise fail every later transcription.
std::optional<std::string> build_initial_prompt(const std::vector<std::string>& dictionary);

// "en" for an English-only model (name ending in ".en"), whatever the setting; otherwise the
// setting as stored (nothing, or a text that may be empty: both mean automatic detection).
std::optional<std::string> job_language(std::string_view model,
                                        const std::optional<std::string>& transcription_language);

// Translate to English when the mode is Translate or the setting asks for it, unless the language
// is exactly "en". No language (or an empty one) does not prevent translation.
bool job_translate(HotkeyMode mode, bool translate_to_english, const std::optional<std::string>& language);

}  // namespace quillory
