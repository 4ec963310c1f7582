#pragma once
// ForegroundWindow: whether the window that has the focus covers its whole monitor (a video or a
// game in full screen), so the overlay can keep out of its way.
//
// Threads: main thread (the Linux implementation uses the shell's display connection).
//
// Linux: platform/linux/foreground_window_x11.h (EWMH _NET_ACTIVE_WINDOW against the XRandR
// monitors). Tests: tests/fakes/fake_foreground_window.h.

#include <cstdint>
#include <limits>
#include <span>

namespace quillory {

// A rectangle in physical pixels of the virtual screen; right and bottom are exclusive.
struct ScreenRect {
    std::int64_t left = 0, top = 0, right = 0, bottom = 0;
};

// True when `window` covers every pixel of `monitor` (the whole monitor, panels included).
inline bool covers_monitor(const ScreenRect& window, const ScreenRect& monitor) {
    return window.left <= monitor.left && window.top <= monitor.top && window.right >= monitor.right &&
           window.bottom >= monitor.bottom;
}

// Index of the monitor nearest to `window`: the one it overlaps most; when it overlaps none, the
// one closest to it. -1 when `monitors` is empty.
inline int nearest_monitor(const ScreenRect& window, std::span<const ScreenRect> monitors) {
    auto overlap = [](std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
        const std::int64_t low = a0 > b0 ? a0 : b0, high = a1 < b1 ? a1 : b1;
        return high > low ? high - low : std::int64_t{0};
    };
    auto gap = [](std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
        if (a1 <= b0) return b0 - a1;
        if (b1 <= a0) return a0 - b1;
        return std::int64_t{0};
    };
    int best = -1;
    std::int64_t best_area = 0;
    std::int64_t best_distance = std::numeric_limits<std::int64_t>::max();
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const ScreenRect& m = monitors[i];
        const std::int64_t area =
            overlap(window.left, window.right, m.left, m.right) * overlap(window.top, window.bottom, m.top, m.bottom);
        const std::int64_t dx = gap(window.left, window.right, m.left, m.right);
        const std::int64_t dy = gap(window.top, window.bottom, m.top, m.bottom);
        const std::int64_t distance = dx * dx + dy * dy;
        if (area > best_area || (best_area == 0 && area == 0 && distance < best_distance)) {
            best = static_cast<int>(i);
            best_area = area;
            best_distance = distance;
        }
    }
    return best;
}

class ForegroundWindow {
public:
    virtual ~ForegroundWindow() = default;
    // False when there is no foreground window, it vanished meanwhile, or any query fails.
    virtual bool is_fullscreen() = 0;
};

}  // namespace quillory
