// The AppIndicator tray on a real GTK: the menu as built, and picking items.

#include "app/tray_menu.h"
#include "platform/linux/tray_appindicator.h"

#include "fakes/fake_shell.h"

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace quillory {
namespace {

TEST(AppIndicatorTray, BuildsTheMenuAndDeliversPicks) {
    if (std::getenv("DISPLAY") == nullptr || !gtk_init_check(nullptr, nullptr))
        GTEST_SKIP() << "needs an X display (the test rig)";
    const auto folder = std::filesystem::temp_directory_path() / ("quillory-tray-" + std::to_string(::getpid()));
    FakeShell shell;
    {
        AppIndicatorTray tray("org.quillory.test-tray", folder);
        TrayIconImage icon{32, 32, std::vector<uint8_t>(32 * 32 * 4, 0xc0)};
        ASSERT_TRUE(setup_tray(shell, tray, icon));
        EXPECT_EQ(tray.menu_labels(), (std::vector<std::string>{"Open Settings", "Show / Hide Overlay", "Quit"}));
        EXPECT_TRUE(std::filesystem::exists(folder / "quillory-tray.png"));

        EXPECT_TRUE(tray.activate_item("Show / Hide Overlay"));
        EXPECT_TRUE(shell.window("main").visible);
        EXPECT_EQ(shell.emits_of("overlay-resumed").size(), 2u);
        EXPECT_TRUE(tray.activate_item("Open Settings"));
        EXPECT_TRUE(shell.window("settings").focused);
        EXPECT_FALSE(shell.quit_code());
        EXPECT_TRUE(tray.activate_item("Quit"));
        EXPECT_EQ(shell.quit_code(), 0);
        EXPECT_FALSE(tray.activate_item("Nope"));

        // A second show is refused rather than building a second icon.
        EXPECT_FALSE(tray.show(icon, tray_menu_items(), {}, {}));
    }
    {
        AppIndicatorTray tray("org.quillory.test-tray", folder);
        auto r = tray.show(TrayIconImage{32, 32, {1, 2, 3}}, tray_menu_items(), {}, {});
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().find("RGBA"), std::string::npos) << r.error();
    }
    std::filesystem::remove_all(folder);
}

// With no StatusNotifier host on the bus (the rig; desktops whose tray is XEmbed) the indicator
// falls back to a status icon from the main loop, which searches the icon theme's path for the
// folder; the folder must be in it, or that search runs past the end of the list (seen under asan).
TEST(AppIndicatorTray, WithoutATrayHostTheFallbackFindsTheIconFolderInTheThemePath) {
    if (std::getenv("DISPLAY") == nullptr || !gtk_init_check(nullptr, nullptr))
        GTEST_SKIP() << "needs an X display (the test rig)";
    const auto folder = std::filesystem::temp_directory_path() / ("quillory-tray-host-" + std::to_string(::getpid()));
    const auto in_theme_path = [&] {
        gchar** paths = nullptr;
        gint count = 0;
        gtk_icon_theme_get_search_path(gtk_icon_theme_get_default(), &paths, &count);
        int found = 0;
        for (gint i = 0; i < count; ++i) found += folder.native() == paths[i];
        g_strfreev(paths);
        return found;
    };
    FakeShell shell;
    for (int round = 0; round < 2; ++round) {
        AppIndicatorTray tray("org.quillory.test-tray-host", folder);
        ASSERT_TRUE(setup_tray(shell, tray, TrayIconImage{32, 32, std::vector<uint8_t>(32 * 32 * 4, 0xc0)}));
        // Once, however many trays were shown.
        EXPECT_EQ(in_theme_path(), 1) << "round " << round;
        // Long enough for the indicator to give up on the host and build its fallback.
        const gint64 until = g_get_monotonic_time() + 3 * G_USEC_PER_SEC;
        while (g_get_monotonic_time() < until) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            g_usleep(20'000);
        }
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quillory
