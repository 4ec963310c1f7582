// Prints, as JSON on standard output, the names the pages depend on: every command of the table
// with its argument keys in decoding order, every event name, the built-in operations the
// windows are granted, and the field names of each configuration record as get_config writes
// them. web/tests/bridge_contract.mjs compares them with web/src/bridge.
#include "base/event_names.h"
#include "commands/all_commands.h"
#include "commands/command_table.h"
#include "config/config_json.h"
#include "platform/app_description.h"

#include <iostream>

using namespace quillory;

namespace {

Json field_names(const Json& record) {
    Json names = Json::array();
    for (const auto& [name, value] : record.items()) names.push_back(name);
    return names;
}

}  // namespace

int main() {
    CommandTable table;
    add_all_commands(table);
    Json commands = Json::object();
    for (const auto& [name, row] : table.rows()) {
        Json keys = Json::array();
        for (const auto& arg : row.args) keys.push_back(arg.key);
        commands[name] = keys;
    }
    Json events = Json::array();
    for (std::string_view event : kEventNames) events.push_back(event);
    Json grants = Json::array();
    for (const auto& grant : build_app_description().grants) grants.push_back(grant);
    // The writer puts every field, an absent optional as null, so default records name them all.
    const Json records = {
        {"Config", field_names(to_json(Config{}))},
        {"AudioConfig", field_names(to_json(AudioConfig{}))},
        {"HotkeyConfig", field_names(to_json(HotkeyConfig{}))},
        {"OverlayConfig", field_names(to_json(OverlayConfig{}))},
        {"OverlayPos", field_names(to_json(OverlayPos{}))},
        {"MacroConfig", field_names(to_json(MacroConfig{}))},
        {"PostProcessingConfig", field_names(to_json(PostProcessingConfig{}))},
        {"OutputConfig", field_names(to_json(OutputConfig{}))},
    };
    std::cout << Json{{"commands", commands}, {"events", events}, {"grants", grants}, {"records", records}}.dump(2)
              << "\n";
    return 0;
}
