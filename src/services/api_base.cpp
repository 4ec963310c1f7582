#include "services/api_base.h"

#include <cstdlib>

namespace quillory {

std::string_view api_domain() { return QUILLORY_API_DOMAIN; }
std::string_view default_api_base() { return QUILLORY_DEFAULT_API_BASE; }

std::optional<std::string> accepted_api_base(std::string_view, std::string_view) { return std::nullopt; }

std::string rejected_api_base_line(std::string_view value, std::string_view domain) {
    return "[Quillory] ignoring QUILLORY_API_BASE=\"" + std::string(value) + "\" (only https://*." +
           std::string(domain) + " or http://localhost allowed); using default";
}

std::string resolve_api_base() { return std::string(default_api_base()); }

}  // namespace quillory
