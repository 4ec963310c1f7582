#include "platform/linux/page_message.h"

#include <utility>

namespace quillory {

std::optional<PageMessage> read_page_message(const std::string& text) {
    Json message = Json::parse(text, nullptr, false);
    if (!message.is_object()) return std::nullopt;
    auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string()) return std::nullopt;
    PageMessage out{cmd->get<std::string>(), Json::object()};
    auto args = message.find("args");
    // Moved, not copied: a copy of a large argument would cost as much as reading it.
    if (args != message.end() && !args->is_null()) out.args = std::move(*args);
    return out;
}

}  // namespace quillory
