#pragma once
// FakeForegroundWindow: answers what the test set and counts the questions. Single-threaded.

#include "platform/foreground_window.h"

namespace quillory {

class FakeForegroundWindow : public ForegroundWindow {
public:
    bool is_fullscreen() override {
        ++calls;
        return fullscreen;
    }

    bool fullscreen = false;
    int calls = 0;
};

}  // namespace quillory
