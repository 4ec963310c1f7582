#include "platform/app_description.h"

#include "platform/build_settings.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quillory {

namespace {

struct GrantGroup {
    const char* group;
    std::vector<const char*> operations;
};

// The built-in operations the pages call (web/src/bridge): the overlay's window placement,
// dragging and clean frames, the data folder's path and the version. Nothing else is granted, so a page (or
// anything injected into one) cannot reach the shell's other operations.
const std::vector<GrantGroup>& grant_groups() {
    static const std::vector<GrantGroup> groups = {
        {"app", {"version"}},
        {"path", {"resolve_directory", "join"}},
        {"window", {"scale_factor", "outer_position", "outer_size", "current_monitor", "available_monitors",
                    "cursor_position", "show", "hide", "set_size", "set_position", "start_dragging", "hold_frame", "renew_buffer",
                    "release_frame"}},
    };
    return groups;
}

// An amber disc with a dark nib stroke on a transparent ground, anti-aliased by coverage.
std::vector<uint8_t> make_icon() {
    constexpr int n = AppDescription::kIconSize;
    std::vector<uint8_t> rgba(n * n * 4, 0);
    constexpr int samples = 4;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            int disc = 0, stroke = 0;
            for (int sy = 0; sy < samples; ++sy) {
                for (int sx = 0; sx < samples; ++sx) {
                    const double px = x + (sx + 0.5) / samples - n / 2.0;
                    const double py = y + (sy + 0.5) / samples - n / 2.0;
                    if (px * px + py * py > 15.0 * 15.0) continue;
                    ++disc;
                    // A slanted nib from lower left to upper right, 3 px wide, inside radius 10.
                    const double along = (px - py) / std::sqrt(2.0);
                    const double across = (px + py) / std::sqrt(2.0);
                    if (std::abs(across) < 1.5 && std::abs(along) < 9.0) ++stroke;
                }
            }
            const double coverage = disc / double(samples * samples);
            const double ink = disc ? stroke / double(disc) : 0.0;
            uint8_t* p = &rgba[(y * n + x) * 4];
            p[0] = static_cast<uint8_t>(std::lround(0xfb * (1 - ink) + 0x1c * ink));
            p[1] = static_cast<uint8_t>(std::lround(0xbf * (1 - ink) + 0x19 * ink));
            p[2] = static_cast<uint8_t>(std::lround(0x24 * (1 - ink) + 0x17 * ink));
            p[3] = static_cast<uint8_t>(std::lround(255 * coverage));
        }
    }
    return rgba;
}

}  // namespace

bool AppDescription::is_granted(std::string_view label, std::string_view operation) const {
    return std::find(grant_windows.begin(), grant_windows.end(), label) != grant_windows.end() &&
           grants.find(operation) != grants.end();
}

const WindowDescription* AppDescription::window(std::string_view label) const {
    for (const auto& w : windows)
        if (w.label == label) return &w;
    return nullptr;
}

AppDescription build_app_description() {
    AppDescription d;
    d.product_name = build_settings::kProductName;
    d.version = build_settings::kVersion;
    d.identifier = build_settings::kAppId;
    d.dev_url = "http://localhost:1420/";

    WindowDescription overlay;
    overlay.label = "main";
    overlay.url = "index.html";
    overlay.title = "Quillory";
    overlay.width = 200;
    overlay.height = 56;
    overlay.visible = false;
    overlay.resizable = false;
    overlay.decorations = false;
    overlay.transparent = true;
    overlay.shadow = false;
    overlay.always_on_top = true;
    overlay.skip_taskbar = true;
    // The pill must not take the keyboard away from the text field being dictated into, neither
    // when it shows nor when it is clicked to stop a recording: the text is typed into whatever
    // has the focus, and that must stay the user's window.
    overlay.focus_on_show = false;
    overlay.accepts_focus = false;

    WindowDescription settings;
    settings.label = "settings";
    settings.url = "settings.html";
    settings.title = "Quillory Settings";
    settings.width = 1100;
    settings.height = 760;
    settings.min_width = 880;
    settings.min_height = 600;
    settings.visible = false;
    settings.fit_work_area = true;

    WindowDescription onboarding;
    onboarding.label = "onboarding";
    onboarding.url = "onboarding.html";
    onboarding.title = "Welcome to Quillory";
    onboarding.width = 960;
    onboarding.height = 720;
    onboarding.min_width = 720;
    onboarding.min_height = 540;
    onboarding.visible = false;
    onboarding.center = true;

    d.windows = {std::move(overlay), std::move(settings), std::move(onboarding)};

    for (const auto& group : grant_groups())
        for (const char* op : group.operations) d.grants.insert(std::string("plugin:") + group.group + "|" + op);
    d.grant_windows = {"main", "onboarding", "settings"};

    d.icon_rgba = make_icon();
    d.updater.endpoints = {build_settings::kUpdateEndpoint};
    d.updater.pubkey = build_settings::kUpdatePubkey;
    return d;
}

WindowSize fit_to_work_area(const WindowDescription& window, WindowSize work_area) {
    // An unknown work area (0) leaves the size alone.
    const auto fit = [](uint32_t wanted, uint32_t room, std::optional<uint32_t> minimum) {
        uint32_t size = room > 0 ? std::min(wanted, room) : wanted;
        return std::max(size, minimum.value_or(0));
    };
    return {fit(window.width, work_area.width, window.min_width), fit(window.height, work_area.height, window.min_height)};
}

}  // namespace quillory
