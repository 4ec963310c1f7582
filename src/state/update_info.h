#pragma once
// UpdateInfo: a newer release found by the update check. It is the payload of "update-available"
// and the `pending_update` of AppState. JSON members in this order: version, body, date.

#include <nlohmann/json.hpp>

#include <string>

namespace quillory {

struct UpdateInfo {
    std::string version;
    std::string body;
    std::string date;

    bool operator==(const UpdateInfo&) const = default;
};

// For nlohmann::json and nlohmann::ordered_json alike.
template <typename BasicJson>
void to_json(BasicJson& j, const UpdateInfo& info) {
    j = BasicJson::object();
    j["version"] = info.version;
    j["body"] = info.body;
    j["date"] = info.date;
}

template <typename BasicJson>
void from_json(const BasicJson& j, UpdateInfo& info) {
    j.at("version").get_to(info.version);
    j.at("body").get_to(info.body);
    j.at("date").get_to(info.date);
}

}  // namespace quillory
