#pragma once
// Records the recording-control calls that start-up and the second-instance hand-over make.

#include "app/startup_hooks.h"

#include <mutex>
#include <string>
#include <vector>

namespace quillory {

class FakeRecordingControl : public RecordingControl {
public:
    void start_recording() override { add("start"); }
    void stop_recording() override { add("stop"); }
    void toggle_recording() override { add("toggle"); }
    void listen_silence_detected() override { add("listen"); }

    std::vector<std::string> calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // Runs after each call is recorded (to observe what else happened by then).
    std::function<void(const std::string&)> on_call;

private:
    void add(const std::string& call) {
        {
            std::lock_guard lock(m_mutex);
            m_calls.push_back(call);
        }
        if (on_call) on_call(call);
    }
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

}  // namespace quillory
