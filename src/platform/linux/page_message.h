#pragma once
// One page call as posted to the bridge: JSON text {"cmd": name, "args": {...}}. Reading it is
// the only costly step of a call whose arguments are large (an avatar travels as an array of up
// to 5 MiB numbers, some 20 MB of text), so the bridge reads such texts off the main loop.

#include "platform/shell.h"

#include <cstddef>
#include <optional>
#include <string>

namespace quillory {

struct PageMessage {
    std::string command;
    Json args;  // an object; {} when the message had none
};

// Texts at least this long are read on a worker thread.
inline constexpr std::size_t kPageMessageOffMainBytes = 64 * 1024;

// The call in `text`; nothing when it is not JSON text with a string "cmd". Any thread.
std::optional<PageMessage> read_page_message(const std::string& text);

}  // namespace quillory
