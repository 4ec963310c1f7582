/*
 * Checks where the dictation pill and its window land on screen. compute_overlay_placement takes
 * the scale, the monitor list, the cursor, an optional primary monitor and saved points keyed by
 * monitor_key. From these it picks one monitor and returns the pill's physical rectangle, the
 * window's centred origin and whether the pill starts inside that monitor, using scale_to_physical
 * for every logical-to-physical step. place_overlay reads the configuration from the StateStore,
 * asks the shell for the window's scale, sizes, moves and shows the main window, and logs one
 * overlay_placement_line. style_overlay makes the main window's background transparent.
 */
#include "app/overlay_placement.h"

#include "fakes/fake_shell.h"
#include "fakes/recording_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

namespace quillory {
namespace {

// Builds a Monitor from its physical origin and size; a nullopt name makes monitor_key fall back
// to the monitor's list index.
Monitor mon(std::optional<std::string> name, int32_t x, int32_t y, uint32_t w, uint32_t h) {
    return Monitor{.name = std::move(name), .x = x, .y = y, .width = w, .height = h};
}

// At scale 1 the pill is 200x56, centred horizontally and 60 above the bottom edge: on 1920x1080,
// x = 960 − 100 = 860 and y = 1080 − 56 − 60 = 964. The margin scales with the pill, so at 1.5 it
// is 90 and y = 1080 − 84 − 90 = 906.
TEST(OverlayPlacement, Table) {
    const Monitor full_hd = mon("HDMI-1", 0, 0, 1920, 1080);
    const Monitor left = mon("DP-2", -1920, 0, 1920, 1080);
    // The FAR case puts a saved point within 100 of this limit, so adding the pill's width to it
    // would overflow if the sum were done in int32.
    const int32_t kMax = std::numeric_limits<int32_t>::max();
    struct Case {
        const char* what;
        OverlayPlacementInput in;
        OverlayPlacement want;
    };
    // Saved points are checked against the largest pill, which these cases show is 350x64 at scale
    // 1: 1570 + 350 = 1920 and 1016 + 64 = 1080 fit exactly, and one pixel more does not. The odd
    // monitor gives −1921 + 1921/2 − 100 = −1061, with 1921/2 = 960. The tiny monitor gives x = 75
    // − 100 = −25 and y = 40 − 56 − 60 = −76, and so reports not in bounds.
    const Case cases[] = {
        {"scale 1.5, no saved point", {.scale = 1.5, .monitors = {full_hd}, .cursor = PhysicalPoint{5, 5}},
         {810, 906, 300, 84, true}},
        {"scale 1.1 cuts toward zero", {.scale = 1.1, .monitors = {full_hd}, .cursor = PhysicalPoint{5, 5}},
         {850, 953, 220, 61, true}},
        {"cursor on a monitor left of the origin",
         {.scale = 1.0, .monitors = {full_hd, left}, .cursor = PhysicalPoint{-500, 300}},
         {-1060, 964, 200, 56, true}},
        {"cursor exactly on the right edge does not select that monitor",
         {.scale = 1.0, .monitors = {left, full_hd}, .cursor = PhysicalPoint{0, 10}},
         {860, 964, 200, 56, true}},
        {"cursor on the bottom edge selects nothing; the primary is used",
         {.scale = 1.0, .monitors = {full_hd, left}, .cursor = PhysicalPoint{10, 1080}, .primary = left},
         {-1060, 964, 200, 56, true}},
        {"no cursor, no primary: the first monitor", {.scale = 1.0, .monitors = {left, full_hd}},
         {-1060, 964, 200, 56, true}},
        {"saved point whose largest pill fits exactly at the right and bottom edges is used",
         {.scale = 1.0, .monitors = {full_hd}, .cursor = PhysicalPoint{1, 1}, .positions = {{"HDMI-1", {1570, 1016}}}},
         {1570, 1016, 200, 56, true}},
        {"one pixel further right: default point",
         {.scale = 1.0, .monitors = {full_hd}, .cursor = PhysicalPoint{1, 1}, .positions = {{"HDMI-1", {1571, 1016}}}},
         {860, 964, 200, 56, true}},
        {"one pixel further down: default point",
         {.scale = 1.0, .monitors = {full_hd}, .cursor = PhysicalPoint{1, 1}, .positions = {{"HDMI-1", {1570, 1017}}}},
         {860, 964, 200, 56, true}},
        {"the idle pill would fit at the right edge, the largest would not: default point",
         {.scale = 1.0, .monitors = {full_hd}, .cursor = PhysicalPoint{1, 1}, .positions = {{"HDMI-1", {1704, 500}}}},
         {860, 964, 200, 56, true}},
        {"saved point left of the monitor: default point",
         {.scale = 1.0, .monitors = {full_hd}, .cursor = PhysicalPoint{1, 1}, .positions = {{"HDMI-1", {-1, 10}}}},
         {860, 964, 200, 56, true}},
        {"saved points only for other monitors",
         {.scale = 1.0, .monitors = {full_hd}, .cursor = PhysicalPoint{1, 1}, .positions = {{"DP-2", {10, 10}}}},
         {860, 964, 200, 56, true}},
        {"saved point on another monitor is out of bounds there but in bounds overall",
         {.scale = 1.0, .monitors = {full_hd, left}, .cursor = PhysicalPoint{1, 1}, .positions = {{"HDMI-1", {-300, 10}}}},
         {860, 964, 200, 56, true}},
        {"unnamed monitor uses its list index as key",
         {.scale = 1.0, .monitors = {left, mon(std::nullopt, 0, 0, 1920, 1080)}, .cursor = PhysicalPoint{1, 1},
          .positions = {{"idx-1", {190, 50}}}},
         {190, 50, 200, 56, true}},
        {"no monitor at all", {.scale = 2.0, .cursor = PhysicalPoint{1, 1}}, {100, 100, 400, 112, false}},
        {"saved point near the 32-bit limit must not wrap into fitting",
         {.scale = 1.0, .monitors = {mon("FAR", kMax - 1000, 0, 1000, 1080)}, .positions = {{"FAR", {kMax - 100, 10}}}},
         {kMax - 1000 + 500 - 100, 964, 200, 56, true}},
        {"odd width halves toward zero on negative origins", {.scale = 1.0, .monitors = {mon("ODD", -1921, -5, 1921, 1085)}},
         {-1061, 964, 200, 56, true}},
        {"overlay larger than the monitor: not in bounds",
         {.scale = 1.0, .monitors = {mon("TINY", 0, 0, 150, 40)}}, {-25, -76, 200, 56, false}},
    };
    // Each field is compared on its own, so a failure names both the field and the case
    // description.
    for (const auto& c : cases) {
        const OverlayPlacement got = compute_overlay_placement(c.in);
        EXPECT_EQ(got.x, c.want.x) << c.what;
        EXPECT_EQ(got.y, c.want.y) << c.what;
        EXPECT_EQ(got.width, c.want.width) << c.what;
        EXPECT_EQ(got.height, c.want.height) << c.what;
        EXPECT_EQ(got.in_bounds_initially, c.want.in_bounds_initially) << c.what;
    }
}

// The window is larger than the pill's place and shares its centre, at every scale.
TEST(OverlayPlacement, WindowIsCentredOnThePillsPlace) {
    const Monitor full_hd = mon("HDMI-1", 0, 0, 1920, 1080);
    for (const double scale : {1.0, 1.5, 2.0}) {
        const auto got = compute_overlay_placement({.scale = scale, .monitors = {full_hd}});
        // The window uses kOverlayWindowWidth/Height at the same scale, 500x72 at scale 1.
        // Subtracting half the size difference centres it on the pill, e.g. 860 − (500 − 200)/2 =
        // 710.
        const int32_t window_w = scale_to_physical(kOverlayWindowWidth, scale);
        const int32_t window_h = scale_to_physical(kOverlayWindowHeight, scale);
        EXPECT_EQ(got.window_x, got.x - (window_w - got.width) / 2) << scale;
        EXPECT_EQ(got.window_y, got.y - (window_h - got.height) / 2) << scale;
    }
}

TEST(OverlayPlacement, ScaleToPhysicalClampsAndCuts) {
    // Multiplies, then truncates toward zero: 56 × 1.1 = 61.6 gives 61. NaN maps to 0, and
    // products beyond int32 clamp to its limits instead of overflowing.
    EXPECT_EQ(scale_to_physical(200, 1.5), 300);
    EXPECT_EQ(scale_to_physical(56, 1.1), 61);
    EXPECT_EQ(scale_to_physical(200, std::nan("")), 0);
    EXPECT_EQ(scale_to_physical(200, 1e12), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(scale_to_physical(200, -1e12), std::numeric_limits<int32_t>::min());
}

TEST(OverlayPlacement, LineFormat) {
    // The scale prints with two decimals, and the optional visibility prints as Some(true),
    // Some(false) or None.
    EXPECT_EQ(overlay_placement_line({810, 906, 300, 84, true}, 1.5, true),
              "[overlay] placed main window at physical (810, 906) size 300x84 (scale 1.50); "
              "in_bounds_initially=true; visible_after_show=Some(true)");
    EXPECT_EQ(overlay_placement_line({100, 100, 200, 56, false}, 1.0, std::nullopt),
              "[overlay] placed main window at physical (100, 100) size 200x56 (scale 1.00); "
              "in_bounds_initially=false; visible_after_show=None");
    // The first 41 characters are the fixed text up to and including 'physical '. The rest shows
    // negative coordinates with a minus sign and false wrapped as Some(false).
    EXPECT_EQ(overlay_placement_line({-1, -2, 200, 56, false}, 1.0, false).substr(41),
              "(-1, -2) size 200x56 (scale 1.00); in_bounds_initially=false; visible_after_show=Some(false)");
}

// The index is used only when the monitor has no name, giving 'idx-' followed by the index.
TEST(MonitorKey, NameOrIndex) {
    EXPECT_EQ(monitor_key(mon("HDMI-1", 0, 0, 1, 1), 3), "HDMI-1");
    EXPECT_EQ(monitor_key(mon(std::nullopt, 0, 0, 1, 1), 3), "idx-3");
}

// place_overlay on the fake shell, with the log in a private data folder.
class PlaceOverlay : public ::testing::Test {
protected:
    // Each test gets its own data folder, named after the process and the test, and XDG_DATA_HOME
    // sends the overlay diagnostics log into it.
    void SetUp() override {
        m_home = std::filesystem::temp_directory_path() /
                 ("quillory-place-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_home);
        std::filesystem::create_directories(m_home);
        ::setenv("XDG_DATA_HOME", m_home.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(m_home); }

    std::string log_text() {
        // The diagnostics log lives in the app id's folder inside the data folder.
        std::ifstream in(m_home / "org.quillory.dictation" / "overlay-diag.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::filesystem::path m_home;
};

// A shell whose scale query always fails, to show that place_overlay carries on with scale 1
// instead of stopping.
class ScaleFailingShell : public FakeShell {
public:
    Result<double> scale_factor(std::string_view) const override { return Error{"no scale"}; }
};

TEST_F(PlaceOverlay, ShowsByVisibilityAndWritesTheLine) {
    struct Case {
        VisibilityMode visibility;
        bool shown;
    };
    // Always-visible and background modes show the window after placing it. On-demand and headless
    // place it but leave it hidden, and the line then ends in Some(false).
    const Case cases[] = {
        {VisibilityMode::always_visible(), true},
        {VisibilityMode::background_mode(5), true},
        {VisibilityMode::on_demand(), false},
        {VisibilityMode::headless(), false},
    };
    for (const auto& c : cases) {
        FakeShell shell;
        StateStore store;
        AppState state;
        state.config.overlay.visibility = c.visibility;
        ASSERT_TRUE(store.manage(std::move(state)));
        RecordingLog log;
        // With an explicit log, the same line goes to both its error stream and its diagnostics
        // stream.
        place_overlay(shell, store, log);
        const std::string want = std::string("[overlay] placed main window at physical (860, 964) size 200x56 (scale "
                                             "1.00); in_bounds_initially=true; visible_after_show=") +
                                 (c.shown ? "Some(true)" : "Some(false)");
        EXPECT_EQ(log.err_lines(), std::vector<std::string>{want});
        EXPECT_EQ(log.diag_lines(), std::vector<std::string>{want});
        EXPECT_EQ(shell.window("main").visible, c.shown);
        // The line gives the pill's place; the window, 500 px wide, is centred on it.
        EXPECT_EQ(shell.window("main").position.x, 860 - 150);
    }
}

TEST_F(PlaceOverlay, KeepsTheLinesThisRunWroteBefore) {
    std::filesystem::create_directories(m_home / "org.quillory.dictation");
    // A line already in the file must survive, which shows the process log appends to the file
    // instead of truncating it.
    std::ofstream(m_home / "org.quillory.dictation" / "overlay-diag.log") << "earlier line of this run\n";
    FakeShell shell;
    StateStore store;
    ASSERT_TRUE(store.manage(AppState{}));
    ::testing::internal::CaptureStderr();
    place_overlay(shell, store);  // the process's log
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(err.starts_with("[overlay] placed main window") && err.ends_with("\n")) << err;
    // The line is appended to the log file: time, two blanks, line, newline.
    const std::string log = log_text();
    // The earlier content stays at offset 0, and the new entry is the stderr text preceded by two
    // blanks after a timestamp.
    EXPECT_EQ(log.find("earlier line of this run\n"), 0u) << log;
    EXPECT_NE(log.find("  " + err), std::string::npos) << log;
}

TEST_F(PlaceOverlay, FailingScaleQueryCountsAsOne) {
    ScaleFailingShell shell;
    // No monitors and no scale give the fallback point 100,100 with a 200x56 pill, not in bounds,
    // and the window is still shown under the default visibility.
    shell.set_monitors({});
    StateStore store;
    ASSERT_TRUE(store.manage(AppState{}));
    RecordingLog log;
    place_overlay(shell, store, log);
    EXPECT_EQ(log.err_text(),
              "[overlay] placed main window at physical (100, 100) size 200x56 (scale 1.00); "
              "in_bounds_initially=false; visible_after_show=Some(true)\n");
}

TEST_F(PlaceOverlay, UsesTheSavedPointAndTheWindowScale) {
    FakeShell shell;
    auto w = shell.window("main");
    w.scale_factor = 1.5;
    shell.set_window("main", w);
    StateStore store;
    AppState state;
    // The fake's monitor is keyed 'Virtual-1'. A saved point there that fits is used as it is, and
    // the window's scale of 1.5 makes the pill 300x84.
    state.config.overlay.positions["Virtual-1"] = OverlayPos{300, 200};
    ASSERT_TRUE(store.manage(std::move(state)));
    RecordingLog log;
    place_overlay(shell, store, log);
    EXPECT_EQ(log.err_text(),
              "[overlay] placed main window at physical (300, 200) size 300x84 (scale 1.50); "
              "in_bounds_initially=true; visible_after_show=Some(true)\n");
    const auto ops = shell.window_ops();
    ASSERT_GE(ops.size(), 3u);
    // The window, 750x108 physical, is centred on the pill's place.
    EXPECT_EQ(ops[0], "set_size 500x72 main");
    EXPECT_EQ(ops[1], "set_position 75,188 main");
    EXPECT_EQ(ops[2], "show main");
}

TEST_F(PlaceOverlay, NoMainWindowDoesNothing) {
    FakeShell shell;
    // Without a main window, place_overlay logs nothing and performs no window operation.
    shell.remove_window("main");
    StateStore store;
    ASSERT_TRUE(store.manage(AppState{}));
    RecordingLog log;
    place_overlay(shell, store, log);
    EXPECT_EQ(log.err_text(), "");
    EXPECT_TRUE(shell.window_ops().empty());
}

TEST(StyleOverlay, TransparentOrOneLine) {
    FakeShell shell;
    RecordingLog quiet;
    style_overlay(shell, quiet);
    EXPECT_TRUE(shell.window("main").transparent_background);
    EXPECT_TRUE(quiet.err_lines().empty());

    FakeShell failing;
    // When window operations fail, the failure shows up as exactly one log line carrying the
    // shell's message.
    failing.fail_window_ops("no window system");
    RecordingLog log;
    style_overlay(failing, log);
    EXPECT_EQ(log.err_text(),
              "[Quillory] failed to set main bg transparent: no window system\n");
}

}  // namespace
}  // namespace quillory
