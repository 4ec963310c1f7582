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

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(UpdateInfo, version, body, date)

}  // namespace quillory
