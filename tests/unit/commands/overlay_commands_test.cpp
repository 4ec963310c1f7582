// The overlay and avatar commands against FakeShell, with the data folder in the test's own
// temporary folder.
#include "base/window_labels.h"
#include "command_fixture.h"

#include "commands/overlay_commands.h"
#include "config/config_json.h"
#include "fakes/fake_foreground_window.h"

#include <csignal>
#include <sys/resource.h>

using namespace quillory;

namespace {

class OverlayCommandsTest : public CommandFixture {
protected:
    void SetUp() override {
        CommandFixture::SetUp();
        data = folder() / "data";
        // The lambda captures this and reads data on each call, so a test that reassigns data
        // later moves the folder the commands see.
        services->data_folder = [this]() -> Result<std::filesystem::path> { return data; };
        services->foreground = &foreground;
        build(add_overlay_commands);
    }

    // Lists every entry name in the data folder, folders included, sorted so comparisons do not
    // depend on directory order; an absent folder yields an empty list.
    std::vector<std::string> avatar_files() const {
        std::vector<std::string> names;
        if (!std::filesystem::exists(data)) return names;
        for (const auto& entry : std::filesystem::directory_iterator(data)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    static Json bytes(std::size_t count, std::uint8_t value = 7) {
        // Filled in place: converting a five-million-byte vector element by element takes seconds.
        Json array = Json::array();
        array.get_ref<Json::array_t&>().assign(count, Json(value));
        return array;
    }

    // The page's arguments of upload_avatar, without copying the byte array.
    static Json upload_args(Json byte_array, const std::string& ext) {
        Json args = Json::object();
        args["bytes"] = std::move(byte_array);
        args["ext"] = ext;
        return args;
    }

    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path data;
    FakeForegroundWindow foreground;
};

}  // namespace

TEST_F(OverlayCommandsTest, UpdateOverlayConfigReplacesEverythingButTheAvatar) {
    Config config = default_config();
    config.overlay.avatar_path = "avatar.png";
    // Two positions are stored first; the sent map replaces them rather than merging, so only DP-2
    // remains in the expected config.
    config.overlay.positions = {{"HDMI-1", {10, 20}}, {"idx-1", {0, 0}}};
    manage_state(config);

    OverlayConfig sent;
    sent.avatar_path = "/etc/passwd";
    sent.recording_color = "#000000";
    sent.size = OverlaySize::Large;
    sent.positions = {{"DP-2", {-5, 7}}};
    ASSERT_TRUE(call("update_overlay_config", Json{{"overlay", to_json(sent)}})->resolved());

    // The avatar path is the one member the update keeps from the stored config; the sent
    // "/etc/passwd" is dropped.
    OverlayConfig expected = sent;
    expected.avatar_path = "avatar.png";
    EXPECT_EQ(live().overlay, expected);
    EXPECT_EQ(saved().overlay, expected);
    auto emits = shell.emits_of("config-changed");
    ASSERT_EQ(emits.size(), 1u);
    EXPECT_EQ(emits[0].payload, to_json(expected));

    // Missing members take their defaults; an empty map clears the saved positions.
    ASSERT_TRUE(call("update_overlay_config", Json{{"overlay", Json{{"positions", Json::object()}}}})->resolved());
    // A default-built OverlayConfig with only the stored avatar path restored is what an overlay
    // holding just an empty positions map must yield.
    OverlayConfig defaults;
    defaults.avatar_path = "avatar.png";
    EXPECT_EQ(live().overlay, defaults);
}

TEST_F(OverlayCommandsTest, PositionsAreKeptPerMonitorAndSavedWithoutAnnouncement) {
    manage_state();
    ASSERT_TRUE(call("set_overlay_position", Json{{"monitorId", "HDMI-1"}, {"x", 10}, {"y", 20}})->resolved());
    ASSERT_TRUE(call("set_overlay_position", Json{{"monitorId", "HDMI-1"}, {"x", -1920}, {"y", 5}})->resolved());
    ASSERT_TRUE(call("set_overlay_position", Json{{"monitorId", "hdmi-1"}, {"x", 1}, {"y", 2}})->resolved());
    // The second HDMI-1 call overwrites the first; monitor ids compare case-sensitively, so hdmi-1
    // is a separate entry.
    const OverlayPositions expected = {{"HDMI-1", {-1920, 5}}, {"hdmi-1", {1, 2}}};
    EXPECT_EQ(live().overlay.positions, expected);
    EXPECT_EQ(saved().overlay.positions, expected);
    EXPECT_TRUE(shell.emits().empty());

    // 2147483648 is 2^31, one above the largest i32 (2147483647), so the value is rejected with
    // the argument error text.
    EXPECT_EQ(call("set_overlay_position", Json{{"monitorId", "HDMI-1"}, {"x", 2147483648LL}, {"y", 0}})->error(),
              "invalid args `x` for command `set_overlay_position`: invalid value: integer `2147483648`, expected i32");
}

TEST_F(OverlayCommandsTest, StateIsLookedUpBeforeTheArgumentsOfTheOverlayRows) {
    // x is not a number, yet the answer is the missing-state error, which shows the state is
    // looked up before the arguments are checked.
    EXPECT_EQ(call("set_overlay_position", Json{{"monitorId", "HDMI-1"}, {"x", "left"}, {"y", 0}})->error(),
              state_not_managed_text("set_overlay_position"));
    EXPECT_EQ(call("upload_avatar", Json::object())->error(), state_not_managed_text("upload_avatar"));
    EXPECT_EQ(call("remove_avatar", Json::object())->error(), state_not_managed_text("remove_avatar"));
    // The foreground check needs no state.
    foreground.fullscreen = true;
    EXPECT_EQ(call("check_foreground_fullscreen")->value(), Json(true));
}

TEST_F(OverlayCommandsTest, SizeAndVisibilityAreStoredAndAnnounced) {
    manage_state();
    ASSERT_TRUE(call("set_overlay_size", Json{{"size", "small"}})->resolved());
    ASSERT_TRUE(call("set_overlay_visibility",
                     Json{{"visibility", Json{{"kind", "background-mode"}, {"timeout_secs", 9}}},
                          {"hideOnFullscreen", true}})
                    ->resolved());
    const OverlayConfig overlay = saved().overlay;
    EXPECT_EQ(overlay.size, OverlaySize::Small);
    // The kind and timeout_secs members build background_mode(9).
    EXPECT_EQ(overlay.visibility, VisibilityMode::background_mode(9));
    EXPECT_TRUE(overlay.hide_on_fullscreen);
    EXPECT_EQ(shell.emits_of("config-changed").size(), 2u);
    // No window is shown or hidden here; the page applies the mode.
    EXPECT_TRUE(shell.window_ops().empty());

    // Leaving out hideOnFullscreen is rejected with the missing-key text even though visibility
    // alone is valid.
    EXPECT_EQ(call("set_overlay_visibility", Json{{"visibility", Json{{"kind", "headless"}}}})->error(),
              "invalid args `hideOnFullscreen` for command `set_overlay_visibility`: command set_overlay_visibility "
              "missing required key hideOnFullscreen");
}

TEST_F(OverlayCommandsTest, PauseAndResumeHideAndShowTheOverlayAndTellMainThenSettings) {
    struct Case {
        const char* command;
        const char* event;
        bool visible_after;
    };
    // Emits are cleared per case so each count covers only that command; each sends its event
    // twice, to main first and then to settings, with a null payload.
    for (const Case& c : {Case{"pause_overlay", "overlay-paused", false}, Case{"resume_overlay", "overlay-resumed", true}}) {
        shell.clear_emits();
        ASSERT_TRUE(call(c.command)->value().is_null()) << c.command;
        EXPECT_EQ(shell.window(kMainWindow).visible, c.visible_after) << c.command;
        auto emits = shell.emits_of(c.event);
        ASSERT_EQ(emits.size(), 2u) << c.command;
        EXPECT_EQ(emits[0].window, std::optional<std::string>("main"));
        EXPECT_EQ(emits[1].window, std::optional<std::string>("settings"));
        EXPECT_TRUE(emits[0].payload.is_null());
    }
}

TEST_F(OverlayCommandsTest, PauseWithoutTheOverlayWindowStillTellsThePages) {
    // With no main window to hide or show, the command still resolves and both pages are told.
    shell.remove_window(kMainWindow);
    EXPECT_TRUE(call("pause_overlay")->value().is_null());
    EXPECT_EQ(shell.emits_of("overlay-paused").size(), 2u);
}

TEST_F(OverlayCommandsTest, AFailedHideAnswersItsTextAndSendsNothing) {
    shell.fail_window_ops("the window system said no");
    // The window system's text is answered unchanged, and because the hide is tried before any
    // emit, nothing is sent.
    EXPECT_EQ(call("pause_overlay")->error(), "the window system said no");
    EXPECT_TRUE(shell.emits().empty());
}

TEST_F(OverlayCommandsTest, CheckForegroundFullscreenAsksTheForegroundWindowEachTime) {
    EXPECT_EQ(call("check_foreground_fullscreen")->value(), Json(false));
    foreground.fullscreen = true;
    EXPECT_EQ(call("check_foreground_fullscreen")->value(), Json(true));
    // Two calls mean the fake was asked twice, once per command and not cached.
    EXPECT_EQ(foreground.calls, 2);
    services->foreground = nullptr;
    // With no foreground service the command answers false instead of failing.
    EXPECT_EQ(call("check_foreground_fullscreen")->value(), Json(false));
}

// The extension and size rules, each case from an empty data folder.
TEST_F(OverlayCommandsTest, AvatarUploadRules) {
    manage_state();
    const std::string allowed = "; allowed: png, jpg, jpeg, webp, gif";
    struct Case {
        std::string ext;
        std::size_t size;
        std::string error;      // empty: accepted
        std::string file_name;  // when accepted
    };
    // Leading dots are stripped and ASCII letters lowercased; trailing dots and slashes stay, so
    // "..gif." and "../../png" fail with the remainder; 5242880 bytes (5 × 1024 × 1024) is the
    // largest size accepted.
    const Case cases[] = {
        {".PNG", 3, "", "avatar.png"},
        {"..Gif", 3, "", "avatar.gif"},
        {"JPEG", 3, "", "avatar.jpeg"},
        {"webp", 5242880, "", "avatar.webp"},
        {"jpg", 5242881, "file too large: 5242881 bytes (max 5242880)", ""},
        {"bmp", 3, "unsupported file extension 'bmp'" + allowed, ""},
        {"..gif.", 3, "unsupported file extension 'gif.'" + allowed, ""},
        {"png/../x", 3, "unsupported file extension 'png/../x'" + allowed, ""},
        {"../../png", 3, "unsupported file extension '/../png'" + allowed, ""},
        {"", 3, "unsupported file extension ''" + allowed, ""},
        {"...", 3, "unsupported file extension ''" + allowed, ""},
        {"p\xC3\x84ng", 3, "unsupported file extension 'p\xC3\x84ng'" + allowed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("ext '" + c.ext + "', " + std::to_string(c.size) + " bytes");
        // Each case starts with no folder, no stored avatar path and no emits, so an accepted case
        // cannot affect the next.
        std::filesystem::remove_all(data);
        store.lock()->config.overlay.avatar_path.reset();
        shell.clear_emits();

        auto reply = call("upload_avatar", upload_args(bytes(c.size), c.ext));
        if (!c.error.empty()) {
            EXPECT_EQ(reply->error(), c.error);
            EXPECT_EQ(live().overlay.avatar_path, std::nullopt);
            EXPECT_TRUE(avatar_files().empty());
            EXPECT_TRUE(shell.emits().empty());
            continue;
        }
        ASSERT_TRUE(reply->resolved()) << reply->error();
        // The reply holds the full path while the config stores only the file name.
        EXPECT_EQ(reply->value(), Json((data / c.file_name).string()));
        EXPECT_EQ(avatar_files(), std::vector<std::string>{c.file_name});
        EXPECT_EQ(std::filesystem::file_size(data / c.file_name), c.size);
        EXPECT_EQ(live().overlay.avatar_path, c.file_name);
        EXPECT_EQ(saved().overlay.avatar_path, c.file_name);
        auto emits = shell.emits_of("config-changed");
        ASSERT_EQ(emits.size(), 1u);
        EXPECT_EQ(emits[0].payload["avatar_path"], c.file_name);
    }
}

TEST_F(OverlayCommandsTest, AnUploadLeavesOnlyTheNewAvatarFile) {
    manage_state();
    ASSERT_TRUE(call("upload_avatar", Json{{"bytes", bytes(10, 1)}, {"ext", "png"}})->resolved());
    // Stale avatars under other allowed extensions are deleted by the next upload; avatar.bmp
    // survives because bmp is not an allowed extension.
    for (std::string_view stale : {"avatar.gif", "avatar.jpeg"}) std::ofstream(data / stale) << "old";
    std::ofstream(data / "avatar.bmp") << "not ours";

    auto reply = call("upload_avatar", Json{{"bytes", bytes(20, 2)}, {"ext", "jpg"}});
    ASSERT_TRUE(reply->resolved()) << reply->error();
    EXPECT_EQ(reply->value(), Json((data / "avatar.jpg").string()));
    EXPECT_EQ(avatar_files(), (std::vector<std::string>{"avatar.bmp", "avatar.jpg"}));
    EXPECT_EQ(read(data / "avatar.jpg"), std::string(20, '\2'));
    EXPECT_EQ(live().overlay.avatar_path, "avatar.jpg");
}

TEST_F(OverlayCommandsTest, AFailedWriteKeepsTheOldAvatarAndItsPath) {
    manage_state();
    ASSERT_TRUE(call("upload_avatar", Json{{"bytes", bytes(100, 1)}, {"ext", "png"}})->resolved());
    shell.clear_emits();

    // A file-size limit makes the write itself fail, whoever runs the test (root included).
    struct rlimit previous {};
    // The current limits are kept so they can be restored right after the call, before any
    // assertion can end the test.
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG (27) instead of killing the
    // test process.
    auto previous_signal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = previous;
    // 4096 bytes lets the earlier 100-byte avatar stand but stops the 10000-byte one.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto reply = call("upload_avatar", Json{{"bytes", bytes(10000, 2)}, {"ext", "gif"}});
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previous_signal);

    EXPECT_EQ(reply->error(), "io error: File too large (os error 27)");
    // The failed write leaves the old file in place with its 100 bytes of value 1, and no stray
    // partial file.
    EXPECT_EQ(avatar_files(), std::vector<std::string>{"avatar.png"});
    EXPECT_EQ(read(data / "avatar.png"), std::string(100, '\1'));
    EXPECT_EQ(live().overlay.avatar_path, "avatar.png");
    EXPECT_TRUE(shell.emits().empty());
}

TEST_F(OverlayCommandsTest, UploadCreatesAPrivateDataFolderAndReportsWhenThereIsNone) {
    manage_state();
    // This nested path does not exist yet; the upload creates it with the parents, and only the
    // owner gets access once the bits are masked with perms::all.
    data = folder() / "deep" / "data";
    ASSERT_TRUE(call("upload_avatar", Json{{"bytes", bytes(1)}, {"ext", "png"}})->resolved());
    EXPECT_EQ(std::filesystem::status(data).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);

    // Both avatar commands prefix the data-folder error with "app data dir: " and leave the stored
    // path as it was.
    services->data_folder = []() -> Result<std::filesystem::path> { return Error{"no OS data dir available"}; };
    EXPECT_EQ(call("upload_avatar", Json{{"bytes", bytes(1)}, {"ext", "png"}})->error(),
              "app data dir: no OS data dir available");
    EXPECT_EQ(call("remove_avatar")->error(), "app data dir: no OS data dir available");
    EXPECT_EQ(live().overlay.avatar_path, "avatar.png");
}

TEST_F(OverlayCommandsTest, RemoveAvatarDeletesEveryAvatarFileAndClearsThePath) {
    manage_state();
    // No file and no folder: still cleared and announced.
    ASSERT_TRUE(call("remove_avatar")->value().is_null());
    EXPECT_EQ(saved().overlay.avatar_path, std::nullopt);
    EXPECT_EQ(shell.emits_of("config-changed").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(data));

    ASSERT_TRUE(call("upload_avatar", Json{{"bytes", bytes(5)}, {"ext", "webp"}})->resolved());
    // A planted avatar.png is removed along with the uploaded webp, while notes.txt, not an avatar
    // name, stays.
    std::ofstream(data / "avatar.png") << "x";
    std::ofstream(data / "notes.txt") << "x";
    ASSERT_TRUE(call("remove_avatar")->value().is_null());
    EXPECT_EQ(avatar_files(), std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(live().overlay.avatar_path, std::nullopt);
}

TEST_F(OverlayCommandsTest, AFailedDeletionStopsRemoveAvatarWithThePathUnchanged) {
    manage_state();
    ASSERT_TRUE(call("upload_avatar", Json{{"bytes", bytes(5)}, {"ext", "gif"}})->resolved());
    // A folder under an avatar name cannot be unlinked; the files before it are already gone.
    std::filesystem::create_directories(data / "avatar.jpg" / "inside");
    std::ofstream(data / "avatar.png") << "x";
    shell.clear_emits();
    auto reply = call("remove_avatar");
    // rfind with position 0 tests for the prefix only, so the exact OS message is not pinned.
    EXPECT_EQ(reply->error().rfind("io error: ", 0), 0u) << reply->error();
    // avatar.png is gone, the avatar.jpg folder stopped the removal, and avatar.gif was never
    // reached, so removal ends at the first failure.
    EXPECT_EQ(avatar_files(), (std::vector<std::string>{"avatar.gif", "avatar.jpg"}));
    EXPECT_EQ(live().overlay.avatar_path, "avatar.gif");
    EXPECT_TRUE(shell.emits().empty());
}
