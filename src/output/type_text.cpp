#include "output/type_text.h"

#include <mutex>

namespace quillory {

namespace {

constexpr std::string_view kTypeLead = "Failed to type text: ";

// Decodes one UTF-8 character at `i`; an invalid byte yields U+FFFD and is consumed alone.
char32_t next_code_point(std::string_view text, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (lead > 0xF4) length = 0;
    char32_t c = lead & (0x3F >> (length > 0 ? length - 1 : 0));
    bool valid = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
        valid = (byte(i + k) & 0xC0) == 0x80;
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (valid) valid = c >= kMinimum[length] && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
    if (!valid) {
        ++i;
        return 0xFFFD;
    }
    i += length;
    return c;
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

// The Unicode White_Space characters.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

char32_t last_code_point(std::string_view text) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && text.size() - start < 4) --start;
    std::size_t i = start;
    return next_code_point(text, i);
}

// Types a checked, non-empty text; the caller holds typing_mutex.
Result<void> type_locked(std::string_view text, Typist& typist) {
    LastTyping& last = last_typing();
    last = {};
    std::vector<TypingStep> plan = make_typing_plan(text);
    if (Result<void> typed = typist.type(plan); !typed)
        return Error{std::string(kTypeLead) + "simulating input failed: (" + typed.error() + ")"};
    last = {&typist, !is_white_space(last_code_point(text))};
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
