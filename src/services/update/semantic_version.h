#pragma once
// Semantic versions (https://semver.org/spec/v2.0.0.html): parsing and precedence. Build metadata
// ("+...") is kept but never takes part in the comparison. Stateless; any thread.

#include "base/result.h"

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillory {

struct SemanticVersion {
    uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> prerelease;  // dot-separated identifiers after "-"
    std::string build;                    // after "+", ignored for precedence
};

// Errors name the text: "'1.2' is not a semantic version".
Result<SemanticVersion> parse_semantic_version(std::string_view text);

// Precedence: 1.0.0-alpha < 1.0.0-alpha.1 < 1.0.0-beta < 1.0.0 < 1.0.1; 1.0.0+a == 1.0.0+b.
std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace quillory
