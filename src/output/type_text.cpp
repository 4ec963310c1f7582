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
    if (text.find('\0') != std::string_view::npos)
        return Error{std::string(kTypeLead) + "you tried to simulate invalid input: (" +
                     "the text contained a null byte" + ")"};
    std::vector<TypingStep> plan = make_typing_plan(text);
    std::lock_guard lock(typing_mutex());
    if (Result<void> typed = typist.type(plan); !typed)
        return Error{std::string(kTypeLead) + "simulating input failed: (" + typed.error() + ")"};
    return {};
}

}  // namespace quillory
