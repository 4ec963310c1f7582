/*
 * Pins down the application description that build_app_description returns: product identity,
 * three windows in creation order with their flags and sizes, the grants checked against the
 * operations the web page sources name, the 32 by 32 icon, the updater endpoint, and how the
 * settings window's first size is cut to a work area. Each test builds its own description, so no
 * test depends on another. The grant test reads TypeScript files under QUILLORY_WEB_SOURCE_DIR at
 * run time and fails when it finds no plugin literals there.
 */
#include "platform/app_description.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

namespace quillory {
namespace {

TEST(AppDescription, IdentityAndWindowsInCreationOrder) {
    const AppDescription d = build_app_description();
    EXPECT_EQ(d.product_name, "Quillory");
    EXPECT_EQ(d.version, "0.1.15");
    EXPECT_EQ(d.identifier, "org.quillory.dictation");
    // ASSERT rather than EXPECT, so the indexing of windows[0] to windows[2] below never runs past
    // the end.
    ASSERT_EQ(d.windows.size(), 3u);
    EXPECT_EQ(d.windows[0].label, "main");
    EXPECT_EQ(d.windows[1].label, "settings");
    EXPECT_EQ(d.windows[2].label, "onboarding");
    for (const auto& w : d.windows) {
        EXPECT_FALSE(w.visible) << w.label;
        EXPECT_FALSE(w.zoom_hotkeys) << w.label;
    }

    const auto& overlay = d.windows[0];
    EXPECT_EQ(overlay.url, "index.html");
    EXPECT_FALSE(overlay.resizable);
    EXPECT_FALSE(overlay.decorations);
    EXPECT_TRUE(overlay.transparent);
    EXPECT_TRUE(overlay.always_on_top);
    EXPECT_TRUE(overlay.skip_taskbar);
    EXPECT_FALSE(overlay.focus_on_show);
    // min_width is optional; the overlay has none, while the resizable windows below must have
    // both minimums.
    EXPECT_FALSE(overlay.min_width);

    // window() returns a pointer, nullptr for an unknown label (checked at the end); dereferencing
    // it here relies on the label checks above having found "settings".
    const auto& settings = *d.window("settings");
    EXPECT_EQ(settings.title, "Quillory Settings");
    EXPECT_FALSE(settings.center);
    // One combined condition, so a failure does not say which of the three flags is wrong.
    EXPECT_TRUE(settings.decorations && settings.resizable && !settings.transparent);

    const auto& onboarding = *d.window("onboarding");
    EXPECT_EQ(onboarding.title, "Welcome to Quillory");
    // The resizable windows open at a size they can also be made smaller than.
    for (const auto* w : {&settings, &onboarding}) {
        ASSERT_TRUE(w->min_width && w->min_height) << w->label;
        EXPECT_GT(w->width, *w->min_width) << w->label;
        EXPECT_GT(w->height, *w->min_height) << w->label;
    }
    EXPECT_TRUE(onboarding.center);
    EXPECT_EQ(d.window("nope"), nullptr);
}

// The built-in operations named anywhere in the pages' sources (web/src, tests beside them
// excepted): "plugin:<group>|<operation>" literals.
std::set<std::string> operations_the_pages_call() {
    // The group takes lowercase letters and hyphens and the operation lowercase letters and
    // underscores, so "plugin:global-shortcut|register" matches whole. A name with digits or
    // capitals would be cut short or missed. It is static, so it is compiled once.
    static const std::regex literal(R"(plugin:[a-z-]+\|[a-z_]+)");
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(QUILLORY_WEB_SOURCE_DIR)) {
        const std::string name = entry.path().filename().string();
        // Skips directories and any file whose name contains ".test.", such as "overlay.test.tsx",
        // so operations used only by page tests are not counted as calls.
        if (!entry.is_regular_file() || name.find(".test.") != std::string::npos) continue;
        if (!name.ends_with(".ts") && !name.ends_with(".tsx")) continue;
        std::ifstream file(entry.path());
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The set drops repeats, so a literal named in several files counts once.
        for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it) found.insert(it->str());
    }
    return found;
}

TEST(AppDescription, GrantSetIsExactlyTheOperationsThePagesCall) {
    const AppDescription d = build_app_description();
    const std::set<std::string> granted(d.grants.begin(), d.grants.end());
    const auto called = operations_the_pages_call();
    // An empty result most likely means a wrong source directory; stopping here gives that message
    // instead of a set difference.
    ASSERT_FALSE(called.empty()) << "no page sources under " << QUILLORY_WEB_SOURCE_DIR;
    // Set equality fails both ways: on a grant no page calls and on a call with no grant.
    EXPECT_EQ(granted, called);
}

TEST(AppDescription, GrantSetHoldsTheOverlaysOperationsAndNothingElse) {
    const AppDescription d = build_app_description();
    struct Case {
        const char* window;
        const char* operation;
        bool granted;
    };
    // The grants hold per window label: an unknown label gets nothing, and a bare command name
    // without the "plugin:" prefix is never granted.
    const Case cases[] = {
        {"main", "plugin:window|start_dragging", true},
        {"main", "plugin:window|set_position", true},
        {"settings", "plugin:path|join", true},
        {"onboarding", "plugin:app|version", true},
        {"main", "plugin:window|set_always_on_top", false},
        {"main", "plugin:global-shortcut|register", false},
        {"main", "plugin:fs|read_file", false},
        {"settings", "plugin:process|exit", false},
        {"settings", "plugin:updater|download_and_install", false},
        {"main", "plugin:webview|internal_toggle_devtools", false},
        {"main", "plugin:app|name", false},
        {"other", "plugin:app|version", false},
        {"main", "get_config", false},  // the program's own commands are outside the set
    };
    for (const auto& c : cases)
        EXPECT_EQ(d.is_granted(c.window, c.operation), c.granted) << c.window << " " << c.operation;
}

TEST(AppDescription, IconIs32By32RgbaWithTransparentCorners) {
    const AppDescription d = build_app_description();
    // 32 × 32 pixels × 4 bytes (R, G, B, A) = 4096.
    ASSERT_EQ(d.icon_rgba.size(), 4096u);
    // Byte 3 is the alpha of pixel (0, 0).
    EXPECT_EQ(d.icon_rgba[3], 0);                      // top-left alpha
    // (16 × 32 + 4) × 4 + 3 = 2067, the alpha of row 16, column 4.
    EXPECT_EQ(d.icon_rgba[(16 * 32 + 4) * 4 + 3], 255);  // inside the disc
}

TEST(AppDescription, UpdaterSettingsComeFromTheBuild) {
    const AppDescription d = build_app_description();
    ASSERT_EQ(d.updater.endpoints.size(), 1u);
    EXPECT_EQ(d.updater.endpoints[0].rfind("https://", 0), 0u);
    EXPECT_NE(d.updater.endpoints[0].find("/latest.json"), std::string::npos);
}

TEST(AppDescription, OnlyTheSettingsWindowFitsItsWorkArea) {
    const AppDescription d = build_app_description();
    // Exactly one window, the one labelled "settings", has fit_work_area set.
    for (const auto& w : d.windows) EXPECT_EQ(w.fit_work_area, w.label == "settings") << w.label;
}

TEST(AppDescription, FirstSizeIsCutToTheWorkAreaButNeverBelowTheMinimum) {
    const AppDescription d = build_app_description();
    const auto& settings = *d.window("settings");
    struct Case {
        WindowSize work_area, expected;
    };
    // By these cases the settings window opens at 1100 × 760 with a 880 × 600 minimum. On 1366 ×
    // 740 the width fits and the height is cut to 740. On 800 × 560 both sides stop at the
    // minimum. A 0 × 0 work area leaves the size alone.
    const Case cases[] = {
        {{1366, 740}, {1100, 740}},  // a laptop screen with a 28 px panel
        {{1920, 1050}, {1100, 760}},
        {{800, 560}, {880, 600}},    // smaller than the minimum: the minimum wins
        {{0, 0}, {1100, 760}},       // work area unknown
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fit_to_work_area(settings, c.work_area), c.expected) << c.work_area.width << "x" << c.work_area.height;
    }
}

}  // namespace
}  // namespace quillory
