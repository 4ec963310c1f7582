#include "commands/macro_commands.h"

#include "post_processing/macro_regex.h"

namespace quillory {
namespace {

Result<Json> check_macro_pattern(CommandCall& call) {
    const std::string& pattern = call.arg<std::string>(0);
    // A pattern the engine refuses is an answer, not a failed command: the page shows the text.
    auto compiled = MacroRegex::compile(pattern, "");
    if (!compiled) return Json(compiled.error());
    return Json(nullptr);
}

}  // namespace

void add_macro_commands(CommandTable& table) {
    table.add({"check_macro_pattern", {{"pattern", ArgKind::String}}, StateAt::None, RunsOn::MainThread,
               check_macro_pattern});
}

}  // namespace quillory
