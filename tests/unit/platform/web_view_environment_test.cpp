// The web views' tuning stays in this program: a program it launches (the browser for a link) gets
// the user's environment, and a value the user had set is theirs to keep.
#include "platform/linux/web_view_environment.h"

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace quillory {
namespace {

using namespace std::chrono_literals;

TEST(WebViewEnvironment, LaunchedProgramsGetTheUsersEnvironmentNotTheTuning) {
    // GDK_GL is set beforehand and must survive prepare_web_view_environment. The other two
    // variables are unset, so any value seen afterwards comes from prepare.
    g_setenv("GDK_GL", "users-own", TRUE);  // the user's choice, made before the program started
    g_unsetenv("JSC_useJIT");
    g_unsetenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR");
    prepare_web_view_environment();
    EXPECT_STREQ(g_getenv("JSC_useJIT"), "0") << "the web views get their tuning";
    EXPECT_STREQ(g_getenv("GDK_GL"), "users-own");

    char pattern[] = "/tmp/quillory-env.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path folder = pattern;
    const std::string out = (folder / "env.txt").string();
    // env writes to a ".part" file that mv renames, so the file named out appears only once it is
    // complete, and the wait below never reads it half written.
    const std::string command = "/bin/sh -c 'env > " + out + ".part && mv " + out + ".part " + out + "'";
    GError* error = nullptr;
    GAppInfo* app = g_app_info_create_from_commandline(command.c_str(), "env", G_APP_INFO_CREATE_NONE, &error);
    ASSERT_NE(app, nullptr) << (error ? error->message : "");
    GAppLaunchContext* context = g_app_launch_context_new();
    // Applied to the launch context, so it affects only programs started through it.
    leave_out_web_view_environment(context);
    const bool launched = g_app_info_launch(app, nullptr, context, &error);
    g_object_unref(context);
    g_object_unref(app);
    ASSERT_TRUE(launched) << (error ? error->message : "");

    // g_app_info_launch does not wait for the program, so the file is polled every 20ms for up to
    // 10s.
    for (auto waited = 0ms; !std::filesystem::exists(out) && waited < 10s; waited += 20ms)
        std::this_thread::sleep_for(20ms);
    std::ifstream in(out);
    ASSERT_TRUE(in) << "the launched program did not write its environment";
    std::stringstream text;
    text << in.rdbuf();
    // The leading newline lets each search match a variable on the first line as "\nNAME=".
    const std::string environment = "\n" + text.str();
    EXPECT_EQ(environment.find("\nJSC_useJIT="), std::string::npos) << environment;
    EXPECT_EQ(environment.find("\nWEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR="), std::string::npos) << environment;
    EXPECT_NE(environment.find("\nGDK_GL=users-own\n"), std::string::npos) << "the user's own value is kept";
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quillory
