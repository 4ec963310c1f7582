#pragma once
// The overlay window's pixels on the screen, recorded frame after frame, and the check that every
// recorded frame shows one settled state of the pill whole.
//
// A recorder reads a rectangle of the root window (what the screen shows, through the compositor
// when there is one) every few milliseconds on a thread of its own. The check takes the states
// the page reported as shown from a clean buffer ("overlay-shown" lines of the trace): the frames
// recorded while such a state stood are its settled pictures; the pixels that change among them
// are its animation (spinner, level bars, the dot's pulse; the status dot's box always counts).
// Every frame, those of the changes included, must then equal the settled picture of some state
// outside that state's animation.

#include "e2e/dictation/dictation_rig.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace quillory::e2e {

struct PillFrame {
    std::int64_t at_ms = 0;  // Unix time, as the trace's
    std::vector<Rgb> pixels;  // row by row
};

class FrameRecorder {
public:
    FrameRecorder(int x, int y, int width, int height, std::chrono::milliseconds period);
    ~FrameRecorder();
    FrameRecorder(const FrameRecorder&) = delete;
    FrameRecorder& operator=(const FrameRecorder&) = delete;

    bool ok() const { return m_ok; }
    // Ends the recording and hands the frames over, oldest first.
    std::vector<PillFrame> stop();

private:
    int m_x, m_y, m_width, m_height;
    std::chrono::milliseconds m_period;
    bool m_ok = false;
    std::atomic<bool> m_stop{false};
    std::vector<PillFrame> m_frames;
    std::thread m_thread;
};

struct FrameVerdict {
    std::size_t frames = 0;           // frames checked
    std::size_t settled_states = 0;   // settled states found in the trace within the recording
    std::vector<std::string> faults;  // one line per frame that shows no settled state whole
    // Such frames alone between good ones (a repaint caught half-way), not counted as faults.
    std::vector<std::string> brief;
};

// Checks `frames` (width x height pixels) against the settled states of `trace`. Frames of faults
// are written as <artifact folder>/<name>-<n>.ppm.
FrameVerdict check_frames(const std::vector<PillFrame>& frames, int width, int height, const Trace& trace,
                          const std::string& name);

}  // namespace quillory::e2e
