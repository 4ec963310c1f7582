// Prints, as JSON on standard output, the names the pages depend on: every command of the table
// with its argument keys in decoding order, every event name, and the built-in operations the
// windows are granted. web/tests/bridge_contract.mjs compares them with web/src/bridge.
#include "base/event_names.h"
#include "commands/all_commands.h"
#include "commands/command_table.h"
#include "platform/app_description.h"

#include <iostream>

using namespace quillory;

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
    std::cout << Json{{"commands", commands}, {"events", events}, {"grants", grants}}.dump(2) << "\n";
    return 0;
}
