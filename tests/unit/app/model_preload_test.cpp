// The speech model loaded beside the display's start: start-up takes the result only for the
// file it chose itself, unchanged since the preload read it.

#include "app/model_preload.h"
#include "config/config.h"
#include "config/config_json.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace quillory {
namespace {

namespace fs = std::filesystem;

class ModelPreloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("quillory-preload-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "models");
    }
    void TearDown() override { fs::remove_all(folder); }

    void write(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    // A whole configuration file naming `model`, as the program writes it.
    static std::string config_naming(const std::string& model) {
        Config config;
        config.model = model;
        return write_config(config, JsonLayout::Pretty);
    }
    fs::path model(const std::string& name) { return folder / "models" / ("ggml-" + name + ".bin"); }

    // Guesses like start-up: the named model's file.
    ModelPreload::PathGuess guess() {
        return [this](const std::string& name) -> std::optional<fs::path> { return model(name); };
    }
    // A load that only counts and fails with the file's name, so a test can see whose result it got.
    ModelPreload::Loader loader() {
        return [this](const fs::path& path) -> Result<TranscriberRef> {
            ++loads;
            return Error{"loaded " + path.filename().string()};
        };
    }

    fs::path folder;
    std::atomic<int> loads{0};
};

TEST_F(ModelPreloadTest, StartUpGetsTheLoadOfTheFileItChoseOnce) {
    write(folder / "config.json", config_naming("small.en"));
    write(model("small.en"), "weights");
    auto preload = ModelPreload::start(folder / "config.json", guess(), loader());
    ASSERT_TRUE(preload);
    auto taken = preload->take(model("small.en"));
    ASSERT_TRUE(taken);
    ASSERT_FALSE(*taken);
    EXPECT_EQ(taken->error(), "loaded ggml-small.en.bin");
    EXPECT_FALSE(preload->take(model("small.en"))) << "a second start-up load must load for itself";
    EXPECT_EQ(loads.load(), 1);
}

TEST_F(ModelPreloadTest, AnotherFileOrAChangedFileIsLoadedAfreshByStartUp) {
    write(folder / "config.json", config_naming("small.en"));
    write(model("small.en"), "weights");
    write(model("base.en"), "weights");
    {
        auto preload = ModelPreload::start(folder / "config.json", guess(), loader());
        ASSERT_TRUE(preload);
        EXPECT_FALSE(preload->take(model("base.en"))) << "start-up chose another file";
    }
    {
        auto preload = ModelPreload::start(folder / "config.json", guess(), loader());
        ASSERT_TRUE(preload);
        // Replaced while it loaded (a download finishing, a move of older files): not the same file.
        fs::remove(model("small.en"));
        write(model("small.en"), "other weights");
        EXPECT_FALSE(preload->take(model("small.en")));
    }
}

TEST_F(ModelPreloadTest, ALoadThatThrowsLeavesTheLoadToStartUp) {
    write(folder / "config.json", config_naming("small.en"));
    write(model("small.en"), "weights");
    auto preload = ModelPreload::start(folder / "config.json", guess(), [](const fs::path&) -> Result<TranscriberRef> {
        throw std::bad_alloc();
    });
    ASSERT_TRUE(preload);
    EXPECT_FALSE(preload->take(model("small.en")));
}

TEST_F(ModelPreloadTest, NoFileToLoadStartsNothing) {
    write(folder / "config.json", config_naming("small.en"));
    EXPECT_FALSE(ModelPreload::start(folder / "config.json", guess(), loader()));
    EXPECT_FALSE(ModelPreload::start(folder / "config.json",
                                     [](const std::string&) -> std::optional<fs::path> { return std::nullopt; },
                                     loader()));
    EXPECT_EQ(loads.load(), 0);
}

TEST_F(ModelPreloadTest, TheModelNameComesFromTheConfigurationWithoutTouchingIt) {
    struct Case {
        const char* what;
        std::optional<std::string> file;  // nothing: no file
        std::string name;
    };
    const std::string fallback = configured_model_name(folder / "absent.json");
    EXPECT_FALSE(fallback.empty());
    const Case cases[] = {
        {"no configuration yet", std::nullopt, fallback},
        {"a named model", config_naming("small.en"), "small.en"},
        {"a file start-up would set aside as unreadable", R"({"model": "small.en"})", fallback},
        {"not JSON", "{model", fallback},
        {"not UTF-8", "{\"model\": \"\xff\"}", fallback},
    };
    for (const Case& c : cases) {
        const fs::path path = folder / "config.json";
        fs::remove(path);
        if (c.file) write(path, *c.file);
        EXPECT_EQ(configured_model_name(path), c.name) << c.what;
        if (c.file) {
            // Never renamed aside or rewritten: that is start-up's own business.
            std::ifstream in(path, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), *c.file) << c.what;
        }
    }
}

// The guess runs before anything is on screen: a named pipe at config.json (opening it would wait
// for a writer) must not hold the start up.
TEST_F(ModelPreloadTest, ANamedPipeAsTheConfigurationGivesTheDefaultNameAtOnce) {
    const fs::path path = folder / "config.json";
    fs::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(configured_model_name(path), configured_model_name(folder / "absent.json"));
    EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::fifo);
}

}  // namespace
}  // namespace quillory
