// The XDG autostart entry in a temporary XDG_CONFIG_HOME, read back with GLib's key-file and
// shell-quoting readers, which are what desktop sessions use to start it.
#include "platform/linux/autostart_xdg.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace quillory;

namespace {

// Each test gets a fresh directory from mkdtemp, with XDG_CONFIG_HOME pointed inside it, so
// entries never touch the user's real configuration. entry is where the autostart file is expected
// to appear.
class XdgAutostartTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillory-autostart-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in the string's own buffer, so pattern then names the
        // created directory; it returns nullptr on failure.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        // setenv changes the whole process's environment (overwrite 1), so each test starts from
        // this value even after a test changed it.
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        entry = root / "config" / "autostart" / "org.quillory.dictation.desktop";
    }
    // remove_all also takes the HOME fallback directory that one test creates under root.
    void TearDown() override { std::filesystem::remove_all(root); }

    // The Exec line as a session would run it: key-file unescaping, then shell-style splitting,
    // then the "%%" field code.
    static std::vector<std::string> exec_argv(const std::filesystem::path& file) {
        GError* error = nullptr;
        GKeyFile* keys = g_key_file_new();
        std::vector<std::string> argv;
        // On a load failure the test is marked failed and an empty vector comes back, so the
        // callers' comparisons fail too.
        if (!g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, &error)) {
            ADD_FAILURE() << "not a valid key file: " << error->message;
            g_error_free(error);
            g_key_file_free(keys);
            return argv;
        }
        gchar* exec = g_key_file_get_string(keys, "Desktop Entry", "Exec", &error);
        EXPECT_NE(exec, nullptr);
        gchar** parts = nullptr;
        if (exec && g_shell_parse_argv(exec, nullptr, &parts, &error)) {
            for (gchar** p = parts; *p; ++p) {
                std::string arg = *p;
                // Each "%%" becomes "%", and the search resumes past the "%" just written; "100%%"
                // gives "100%", and "%%%%" gives "%%".
                for (std::size_t at = arg.find("%%"); at != std::string::npos; at = arg.find("%%", at + 1)) {
                    arg.replace(at, 2, "%");
                }
                argv.push_back(arg);
            }
            g_strfreev(parts);
        }
        // error can be set by either g_key_file_get_string or g_shell_parse_argv; only one of them
        // sets it, so one free is enough.
        if (error) g_error_free(error);
        g_free(exec);
        g_key_file_free(keys);
        return argv;
    }

    // Returns an empty string for a missing file or key, so a missing key shows up as a mismatch
    // with "".
    static std::string key(const std::filesystem::path& file, const char* name) {
        GKeyFile* keys = g_key_file_new();
        std::string value;
        if (g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
            if (gchar* text = g_key_file_get_string(keys, "Desktop Entry", name, nullptr)) {
                value = text;
                g_free(text);
            }
        }
        g_key_file_free(keys);
        return value;
    }

    std::filesystem::path root, entry;
};

}  // namespace

TEST_F(XdgAutostartTest, EnableWritesAnEntryForTheRunningProgramAndDisableRemovesIt) {
    // Empty options: the executable is taken from the running process, as the /proc/self/exe
    // comparison below checks.
    auto autostart = create_xdg_autostart({});
    EXPECT_EQ(autostart->is_enabled().value(), false);

    ASSERT_TRUE(autostart->enable());
    ASSERT_TRUE(std::filesystem::exists(entry));
    EXPECT_EQ(autostart->is_enabled().value(), true);
    const std::vector<std::string> argv = exec_argv(entry);
    ASSERT_EQ(argv.size(), 1u);
    EXPECT_TRUE(std::filesystem::path(argv[0]).is_absolute());
    EXPECT_EQ(argv[0], std::filesystem::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(key(entry, "Type"), "Application");
    EXPECT_EQ(key(entry, "Name"), "Quillory");

    // A second enable must overwrite the file; the autostart directory still holds a single file.
    ASSERT_TRUE(autostart->enable());  // again: still one entry
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(entry.parent_path()), {}), 1);

    ASSERT_TRUE(autostart->disable());
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_EQ(autostart->is_enabled().value(), false);
    EXPECT_TRUE(autostart->disable());  // nothing to remove is no error
}

TEST_F(XdgAutostartTest, ProgramPathsWithSpecialCharactersSurviveTheRoundTrip) {
    // Paths with spaces, double and single quotes, $, backticks, backslashes, %, a semicolon and
    // non-ASCII bytes each must come back as one unchanged argument after key-file unescaping,
    // shell splitting and the "%%" step.
    for (const std::string path : {"/opt/Quillory App/bin/quillory", "/home/a\"b/$HOME/`x`/q",
                                   "/srv/back\\slash/100%/q", "/tmp/it's; rm -rf ~/q", "/opt/\xC3\xA9t\xC3\xA9/q"}) {
        SCOPED_TRACE(path);
        auto autostart = create_xdg_autostart({.executable = path});
        ASSERT_TRUE(autostart->enable());
        EXPECT_EQ(exec_argv(entry), std::vector<std::string>{path});
    }
}

TEST_F(XdgAutostartTest, RefusesPathsAnEntryCannotHold) {
    EXPECT_FALSE(create_xdg_autostart({.executable = "relative/quillory"})->enable());
    // A newline would start a new line, and so a second Exec key, in the file; enable must refuse
    // it with that message and write no file.
    auto newline = create_xdg_autostart({.executable = "/tmp/a\nExec=/bin/evil"});
    auto refused = newline->enable();
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("cannot be written to an autostart entry"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(entry));
}

TEST_F(XdgAutostartTest, AnEntryTheDesktopSwitchedOffCountsAsDisabled) {
    auto autostart = create_xdg_autostart({});
    // Either marker alone turns an existing entry off. Each pass rewrites the file by hand with
    // one of them.
    for (const char* line : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        std::filesystem::create_directories(entry.parent_path());
        std::ofstream(entry) << "[Desktop Entry]\nType=Application\nExec=/bin/true\n" << line << "\n";
        EXPECT_EQ(autostart->is_enabled().value(), false) << line;
    }
    // A later enable replaces it with an active one.
    ASSERT_TRUE(autostart->enable());
    EXPECT_EQ(autostart->is_enabled().value(), true);
}

TEST_F(XdgAutostartTest, FallsBackToHomeConfigAndFailsWithoutEither) {
    // A relative XDG_CONFIG_HOME is ignored, and the entry goes under $HOME/.config instead.
    setenv("XDG_CONFIG_HOME", "not/absolute", 1);
    setenv("HOME", (root / "home").c_str(), 1);
    ASSERT_TRUE(create_xdg_autostart({})->enable());
    EXPECT_TRUE(std::filesystem::exists(root / "home" / ".config" / "autostart" / "org.quillory.dictation.desktop"));

    unsetenv("XDG_CONFIG_HOME");
    unsetenv("HOME");
    // With neither variable set, no place can be found; the error names XDG_CONFIG_HOME.
    auto enabled = create_xdg_autostart({})->is_enabled();
    ASSERT_FALSE(enabled);
    EXPECT_NE(enabled.error().find("XDG_CONFIG_HOME"), std::string::npos);
}

TEST_F(XdgAutostartTest, AFailedWriteIsReportedWithThePlace) {
    // The autostart folder's place is taken by a file.
    std::filesystem::create_directories(root / "config");
    // A regular file where the autostart directory belongs makes creating the directory fail, and
    // the error must name that path.
    std::ofstream(root / "config" / "autostart") << "x";
    auto enabled = create_xdg_autostart({})->enable();
    ASSERT_FALSE(enabled);
    EXPECT_NE(enabled.error().find((root / "config" / "autostart").string()), std::string::npos) << enabled.error();
}
