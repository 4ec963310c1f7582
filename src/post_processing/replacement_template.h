#pragma once
// The replacement text of a regular-expression macro, parsed once and expanded per match.
//
// Syntax: "$$" is one dollar sign; "$name" takes the longest run of ASCII letters, digits and
// "_" after the dollar sign as the reference ("$1a" names the group "1a", not group 1 then "a");
// "${name}" takes everything up to the closing brace. A reference made of decimal digits is a
// group number, anything else a group name. A "$" that starts no reference (at the end, before a
// space, "${" without a closing brace) stays a literal dollar sign. A group that does not exist
// or did not take part in the match expands to nothing. Pure; any thread.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillory {

class ReplacementTemplate {
public:
    struct GroupNumber {
        std::size_t number;
    };
    struct GroupName {
        std::string name;
    };
    using Piece = std::variant<std::string, GroupNumber, GroupName>;

    static ReplacementTemplate parse(std::string_view replacement);

    // Group number of a name, or nothing when the pattern has no such group.
    using NameLookup = std::function<std::optional<std::size_t>(std::string_view name)>;
    // The text of a group in the current match, or nothing when it did not take part.
    using GroupText = std::function<std::optional<std::string_view>(std::size_t number)>;

    // Turns names into numbers once per pattern, so expanding a match needs no lookups.
    void resolve_names(const NameLookup& lookup);

    void expand(const GroupText& group, std::string& out) const;

    const std::vector<Piece>& pieces() const { return m_pieces; }

private:
    std::vector<Piece> m_pieces;
};

}  // namespace quillory
