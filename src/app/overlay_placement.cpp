/*
 * Places the overlay pill and the larger window centred on it, in physical pixels, and applies
 * that through the Shell. compute_overlay_placement scales the logical sizes, picks a monitor,
 * starts from the bottom-centre default, and takes the place saved under that monitor's key only
 * when the whole window then fits on it. place_overlay gathers its inputs under the state lock,
 * moves and may show the window, and logs the line from overlay_placement_line. style_overlay
 * works apart from the placement.
 */
#include "app/overlay_placement.h"

#include "base/window_labels.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace quillory {

namespace {

// Whether the rectangle lies wholly on the monitor, edges included.
bool fits_on(const Monitor& m, int64_t x, int64_t y, int64_t w, int64_t h) {
    // Sums are widened to 64 bits before comparing, and the right and bottom edges may touch: x =
    // 920 with w = 1000 fits a monitor at x = 0 of width 1920, since 1920 <= 1920.
    return x >= m.x && y >= m.y && x + w <= int64_t{m.x} + m.width && y + h <= int64_t{m.y} + m.height;
}

bool contains(const Monitor& m, const PhysicalPoint& p) {
    // Half-open on the right and bottom, so a point on a shared edge belongs to the neighbouring
    // monitor, not this one.
    return m.x <= p.x && int64_t{p.x} < int64_t{m.x} + m.width && m.y <= p.y &&
           int64_t{p.y} < int64_t{m.y} + m.height;
}

int32_t clamp_to_int32(int64_t v) {
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

// Both name and geometry must match; this is how the primary, which is reported apart from the
// list, is found at its index.
bool same_monitor(const Monitor& a, const Monitor& b) {
    return a.name == b.name && a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

}  // namespace

std::string monitor_key(const Monitor& monitor, size_t index) {
    if (monitor.name) return *monitor.name;
    return "idx-" + std::to_string(index);
}

int32_t scale_to_physical(uint32_t logical, double scale) {
    // Truncates toward zero: 500 * 1.333 = 666.5 gives 666, and a negative scale gives a negative
    // size.
    double v = static_cast<double>(logical) * scale;
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(std::trunc(v));
}

OverlayPlacement compute_overlay_placement(const OverlayPlacementInput& in) {
    OverlayPlacement out;
    const int32_t w = scale_to_physical(kOverlayWidth, in.scale);
    const int32_t h = scale_to_physical(kOverlayHeight, in.scale);
    const int32_t margin = scale_to_physical(kOverlayBottomMargin, in.scale);
    // At scale 1 the offsets below come out as left = (500 - 200) / 2 = 150 and up = (72 - 56) / 2
    // = 8.
    const int64_t window_w = scale_to_physical(kOverlayWindowWidth, in.scale);
    const int64_t window_h = scale_to_physical(kOverlayWindowHeight, in.scale);
    // From the pill's place to the window's corner (window and place share their centre).
    const int64_t left = (window_w - w) / 2, up = (window_h - h) / 2;
    out.width = w;
    out.height = h;

    // The monitor the user works on: under the cursor, else the primary, else the first.
    std::optional<Monitor> chosen;
    std::optional<size_t> chosen_index;
    if (in.cursor) {
        for (size_t i = 0; i < in.monitors.size(); ++i) {
            if (contains(in.monitors[i], *in.cursor)) {
                chosen = in.monitors[i];
                chosen_index = i;
                break;
            }
        }
    }
    if (!chosen && in.primary) {
        // The primary is used even when it is missing from the list, which leaves chosen_index
        // empty.
        chosen = in.primary;
        for (size_t i = 0; i < in.monitors.size(); ++i) {
            if (same_monitor(in.monitors[i], *in.primary)) {
                chosen_index = i;
                break;
            }
        }
    }
    if (!chosen && !in.monitors.empty()) {
        chosen = in.monitors.front();
        chosen_index = 0;
    }

    if (!chosen) {
        out.x = 100;
        out.y = 100;
    } else {
        const Monitor& m = *chosen;
        // Integer division truncates toward zero, as the page's own centring does.
        const int64_t dx = int64_t{m.x} + int64_t{m.width} / 2 - int64_t{w} / 2;
        // At scale 1 on a 1920x1080 monitor at the origin, dx = 960 - 100 = 860 and dy = 1080 -
        // (60 + 56) = 964.
        const int64_t dy = int64_t{m.y} + int64_t{m.height} - (int64_t{margin} + h);
        int64_t x = dx, y = dy;
        // A monitor without a name is keyed by its list index, like the pages store it; a primary
        // monitor missing from the list has no key.
        std::optional<std::string> key;
        if (m.name) key = *m.name;
        else if (chosen_index) key = monitor_key(m, *chosen_index);
        if (key) {
            auto saved = in.positions.find(*key);
            // The saved point is the pill's place, so the window corner tested is that point minus
            // left and up. A saved (10, 500) puts the window at x = -140, which is refused on a
            // monitor at x = 0, so the default is kept.
            if (saved != in.positions.end() &&
                fits_on(m, int64_t{saved->second.x} - left, int64_t{saved->second.y} - up, window_w, window_h)) {
                x = saved->second.x;
                y = saved->second.y;
            }
        }
        out.x = clamp_to_int32(x);
        out.y = clamp_to_int32(y);
    }
    // Derived after the clamps, so with no monitor the window corner is (100 - 150, 100 - 8) =
    // (-50, 92) at scale 1.
    out.window_x = clamp_to_int32(int64_t{out.x} - left);
    out.window_y = clamp_to_int32(int64_t{out.y} - up);

    // Checks only the pill's place, not the window, and on any monitor rather than only the chosen
    // one.
    for (const Monitor& m : in.monitors) {
        if (fits_on(m, out.x, out.y, w, h)) {
            out.in_bounds_initially = true;
            break;
        }
    }
    return out;
}

std::string overlay_placement_line(const OverlayPlacement& p, double scale, std::optional<bool> visible) {
    char scale_text[64];
    // The scale is printed to two decimals, so 1.25 reads 1.25 and 1.0 reads 1.00.
    std::snprintf(scale_text, sizeof scale_text, "%.2f", scale);
    std::string line = "[overlay] placed main window at physical (" + std::to_string(p.x) + ", " +
                       std::to_string(p.y) + ") size " + std::to_string(p.width) + "x" +
                       std::to_string(p.height) + " (scale " + scale_text + "); in_bounds_initially=" +
                       (p.in_bounds_initially ? "true" : "false") + "; visible_after_show=";
    if (!visible) line += "None";
    else line += *visible ? "Some(true)" : "Some(false)";
    return line;
}

void place_overlay(Shell& shell, StateStore& store, Log& log) {
    auto state = store.lock();
    const std::string label(kMainWindow);
    if (!shell.has_window(label)) return;

    OverlayPlacementInput in;
    auto scale = shell.scale_factor(label);
    // A failed scale query falls back to 1.0, which is also the scale that gets logged.
    in.scale = scale ? *scale : 1.0;
    (void)shell.set_window_size(label, kOverlayWindowWidth, kOverlayWindowHeight);
    if (auto monitors = shell.monitors()) in.monitors = std::move(*monitors);
    if (auto cursor = shell.cursor_position()) in.cursor = *cursor;
    if (auto primary = shell.primary_monitor()) in.primary = *primary;
    in.positions = state->config.overlay.positions;

    const OverlayPlacement placement = compute_overlay_placement(in);
    (void)shell.set_window_position(label, PhysicalPoint{placement.window_x, placement.window_y});

    const auto kind = state->config.overlay.visibility.kind;
    if (kind != VisibilityMode::Kind::OnDemand && kind != VisibilityMode::Kind::Headless) {
        (void)shell.show_window(label);
    }
    std::optional<bool> visible;
    if (auto v = shell.is_window_visible(label)) visible = *v;

    const std::string line = overlay_placement_line(placement, in.scale, visible);
    log.err(line);
    log.diag(line);
}

void style_overlay(Shell& shell, Log& log) {
    const std::string label(kMainWindow);
    if (!shell.has_window(label)) return;
    if (auto r = shell.set_transparent_background(label); !r) {
        log.warn("failed to set main bg transparent: " + r.error());
    }
}

}  // namespace quillory
