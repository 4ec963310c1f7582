#pragma once
// Where the overlay pill goes at start-up, and its native styling.
//
// compute_overlay_placement is the pure arithmetic (any thread); place_overlay and style_overlay
// act on the window `main` through the Shell (main thread). Coordinates are physical pixels of
// the virtual screen. Containment checks run in 64-bit so that a saved point near the 32-bit
// limit cannot wrap around into "fits".

#include "base/log.h"
#include "config/config.h"
#include "platform/shell.h"
#include "state/state_store.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillory {

// Logical size of the pill's place (the box the pill is centred in, whose top-left corner is what
// is placed and saved) and its distance from the bottom of the monitor.
inline constexpr uint32_t kOverlayWidth = 200;
inline constexpr uint32_t kOverlayHeight = 56;
inline constexpr uint32_t kOverlayBottomMargin = 60;
// Logical size of the overlay window, centred on the pill's place: room for the largest pill (an
// error of two lines, up to 480 px wide) with its shadow, so no state is cut and the window never
// changes size while the pill changes state.
inline constexpr uint32_t kOverlayWindowWidth = 500;
inline constexpr uint32_t kOverlayWindowHeight = 72;

// The key of a monitor in OverlayConfig.positions: its name, or "idx-" + its index in the list of
// available monitors when it has none. The pages name monitors the same way.
std::string monitor_key(const Monitor& monitor, size_t index);

// logical * scale, cut toward zero to int32 (clamped at the limits; NaN gives 0).
int32_t scale_to_physical(uint32_t logical, double scale);

struct OverlayPlacementInput {
    double scale = 1.0;
    std::vector<Monitor> monitors;         // in the shell's order
    std::optional<PhysicalPoint> cursor;   // none when the query failed
    std::optional<Monitor> primary;        // none when there is none or the query failed
    OverlayPositions positions;            // Config.overlay.positions
};

struct OverlayPlacement {
    int32_t x = 0, y = 0;           // the pill's place
    int32_t width = 0, height = 0;  // physical
    bool in_bounds_initially = false;
    int32_t window_x = 0, window_y = 0;  // the window, centred on the pill's place
};

OverlayPlacement compute_overlay_placement(const OverlayPlacementInput& input);

// "[overlay] placed main window at physical (x, y) size WxH (scale S.SS); in_bounds_initially=...;
// visible_after_show=Some(true)|Some(false)|None"
std::string overlay_placement_line(const OverlayPlacement& placement, double scale,
                                   std::optional<bool> visible_after_show);

// A saved place is taken only when the largest pill, the whole window around it, lies on the
// monitor.
//
// Sizes, positions and (unless the visibility is on-demand or headless) shows `main`; writes the
// placement line to the log's standard error and diagnostic log. Holds the state lock
// throughout. Every failing query or window operation falls back silently. Main thread.
void place_overlay(Shell& shell, StateStore& store, Log& log = process_log());

// Transparent background for `main` (window and web view). Main thread; no lock. Failures write
// one line to the log's standard error. The window shadow and layered style have no X11 counterpart:
// shaping comes from the RGBA visual and the compositor.
void style_overlay(Shell& shell, Log& log = process_log());

}  // namespace quillory
