/*
 * Parses a replacement string into pieces, each a literal run, a group number or a group name.
 * resolve_names is meant to run once per pattern and turns names into numbers or empty literals.
 * expand then walks the pieces for every match, appending the literals and the captured text of
 * numbered groups to the output.
 */
#include "post_processing/replacement_template.h"

#include <limits>

namespace quillory {

namespace {

bool is_reference_letter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// A decimal group number ("+" in front allowed, as a plain unsigned parse allows it); nothing
// when the text is not a number or does not fit.
std::optional<std::size_t> parse_group_number(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::size_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        std::size_t digit = static_cast<std::size_t>(c - '0');
        // Checks before multiplying that value * 10 + digit stays within size_t. A number too
        // large for it counts as no number, so reference turns it into a group name.
        if (value > (std::numeric_limits<std::size_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

ReplacementTemplate::Piece reference(std::string_view name) {
    if (auto number = parse_group_number(name)) return ReplacementTemplate::GroupNumber{*number};
    return ReplacementTemplate::GroupName{std::string(name)};
}

}  // namespace

ReplacementTemplate ReplacementTemplate::parse(std::string_view rest) {
    ReplacementTemplate parsed;
    std::string literal;
    // Only non-empty literals become pieces, so the text on both sides of an escaped "$$" merges
    // into one literal and no empty piece is stored.
    auto flush = [&] {
        if (!literal.empty()) parsed.m_pieces.emplace_back(std::move(literal));
        literal.clear();
    };
    while (!rest.empty()) {
        std::size_t dollar = rest.find('$');
        if (dollar == std::string_view::npos) break;
        literal.append(rest.substr(0, dollar));
        rest.remove_prefix(dollar);
        if (rest.size() >= 2 && rest[1] == '$') {
            literal += '$';
            rest.remove_prefix(2);
            continue;
        }
        if (rest.size() >= 2 && rest[1] == '{') {
            std::size_t close = rest.find('}', 2);
            // Without a closing brace this falls through to the literal dollar below. The "{" and
            // what follows are then copied as plain text by the next rounds.
            if (close != std::string_view::npos) {
                flush();
                parsed.m_pieces.push_back(reference(rest.substr(2, close - 2)));
                rest.remove_prefix(close + 1);
                continue;
            }
        } else {
            std::size_t end = 1;
            while (end < rest.size() && is_reference_letter(rest[end])) ++end;
            if (end > 1) {
                flush();
                parsed.m_pieces.push_back(reference(rest.substr(1, end - 1)));
                rest.remove_prefix(end);
                continue;
            }
        }
        // Reached for "$" at the end, before a character that cannot start a reference, or before
        // "{" with no "}".
        literal += '$';
        rest.remove_prefix(1);
    }
    literal.append(rest);
    flush();
    return parsed;
}

void ReplacementTemplate::resolve_names(const NameLookup& lookup) {
    for (Piece& piece : m_pieces) {
        if (auto* name = std::get_if<GroupName>(&piece)) {
            if (auto number = lookup(name->name))
                piece = GroupNumber{*number};
            else
                piece = std::string();  // no such group: always empty
        }
    }
}

void ReplacementTemplate::expand(const GroupText& group, std::string& out) const {
    for (const Piece& piece : m_pieces) {
        if (const auto* literal = std::get_if<std::string>(&piece)) {
            out += *literal;
        } else if (const auto* number = std::get_if<GroupNumber>(&piece)) {
            if (auto text = group(number->number)) out.append(*text);
        }
        // An unresolved name refers to no group of the pattern and expands to nothing.
    }
}

}  // namespace quillory
