#pragma once
// FakeAutostart: an Autostart that keeps its record in memory and can be told to fail.
// Single-threaded.

#include "platform/autostart.h"

#include <optional>
#include <string>

namespace quillory {

class FakeAutostart : public Autostart {
public:
    Result<bool> is_enabled() override {
        if (error) return Error{*error};
        return enabled;
    }
    Result<void> enable() override {
        if (error) return Error{*error};
        enabled = true;
        return {};
    }
    Result<void> disable() override {
        if (error) return Error{*error};
        enabled = false;
        return {};
    }

    bool enabled = false;
    std::optional<std::string> error;  // every call fails with this text while set
};

}  // namespace quillory
