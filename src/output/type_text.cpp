#include "output/type_text.h"

#include "base/text/utf8.h"
#include "base/text/white_space.h"

#include <mutex>

namespace quillory {

namespace {

constexpr std::string_view kTypeLead = "Failed to type text: ";

// Decodes the character at `i` and steps past it; an invalid stretch is typed as one U+FFFD.
char32_t next_code_point(std::string_view text, std::size_t& i) {
    const Utf8Char c = decode_utf8_at(text, i);
    i += c.length;
    return c.valid() ? c.code_point : U'\uFFFD';
}

std::mutex& typing_mutex() {
    static std::mutex mutex;
    return mutex;
}

// What was typed last, for type_dictation. Guarded by typing_mutex.
struct LastTyping {
    const Typist* typist = nullptr;
    bool ended_open = false;  // its last character was not white space
};

LastTyping& last_typing() {
    static LastTyping last;
    return last;
}

// The last character a plan types (the plan of a non-empty text is never empty).
char32_t last_typed(const std::vector<TypingStep>& plan) {
    const TypingStep& step = plan.back();
    if (step.kind == TypingStep::Kind::Tab) return U'\t';
    if (step.kind == TypingStep::Kind::Return) return U'\n';
    return step.characters.back();
}

// Types a checked, non-empty text; the caller holds typing_mutex.
Result<void> type_locked(std::string_view text, Typist& typist) {
    LastTyping& last = last_typing();
    last = {};
    std::vector<TypingStep> plan = make_typing_plan(text);
    if (Result<void> typed = typist.type(plan); !typed)
        return Error{std::string(kTypeLead) + "simulating input failed: (" + typed.error() + ")", typed.error_kind()};
    last = {&typist, !is_white_space(last_typed(plan))};
    return {};
}

Result<void> check_typable(std::string_view text) {
    if (text.find('\0') != std::string_view::npos)
        return Error{std::string(kTypeLead) + "you tried to simulate invalid input: (" +
                     "the text contained a null byte" + ")"};
    return {};
}

}  // namespace

std::vector<TypingStep> make_typing_plan(std::string_view text) {
    std::vector<TypingStep> plan;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = next_code_point(text, i);
        if (c == U'\t' || c == U'\n') {
            plan.push_back({c == U'\t' ? TypingStep::Kind::Tab : TypingStep::Kind::Return, {}});
            continue;
        }
        if (plan.empty() || plan.back().kind != TypingStep::Kind::Characters)
            plan.push_back({TypingStep::Kind::Characters, {}});
        plan.back().characters += c;
    }
    return plan;
}

Result<void> type_text(std::string_view text, Typist& typist) {
    if (text.empty()) return {};
    if (Result<void> checked = check_typable(text); !checked) return checked;
    std::lock_guard lock(typing_mutex());
    return type_locked(text, typist);
}

Result<void> type_dictation(std::string_view text, Typist& typist) {
    // Nothing typed: the text before still ends where it did.
    if (text.empty()) return {};
    if (Result<void> checked = check_typable(text); !checked) return checked;
    std::lock_guard lock(typing_mutex());
    const LastTyping& last = last_typing();
    std::size_t first = 0;
    const bool runs_on = last.typist == &typist && last.ended_open && !is_white_space(next_code_point(text, first)) &&
                         typist.continues_last_typing();
    if (!runs_on) return type_locked(text, typist);
    return type_locked(" " + std::string(text), typist);
}

}  // namespace quillory
