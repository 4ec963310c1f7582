// The model catalogue against a temporary data folder: which file makes each model present.
#include "models/model_catalog.h"

#include "base/files/data_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace quillory;

namespace {

// Each test gets a fresh temporary root, with XDG_DATA_HOME pointed at root/data, so the models
// folder the catalogue reads sits under that root and starts absent.
class ModelCatalogTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillory-models-XXXXXX").string();
        // mkdtemp rewrites the trailing XXXXXX of the buffer in place, so afterwards `pattern`
        // holds the name of the directory it created; a failure ends the test before any path is
        // set.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        // The third argument 1 overwrites any earlier value, so each test gets its own root even
        // though the variable is process-wide.
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        // The tests expect the catalogue to look for downloads in <data home>/<app
        // identifier>/models, and they build expected paths from this value.
        models = root / "data" / std::string(app_identifier()) / "models";
        // Only the path is set here; the shipped file exists only in tests that touch it, which
        // lets a test choose between "shipped present" and "nothing at all".
        shipped = root / "resources" / "models" / "ggml-base.en.bin";
    }
    // Deletes every file a test made; the environment variables set in SetUp stay until the next
    // SetUp overwrites them.
    void TearDown() override { std::filesystem::remove_all(root); }

    // Creates any missing parent folders first, then writes five bytes, so the file exists and is
    // not empty.
    static void touch(const std::filesystem::path& path) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "model";
    }

    // name -> "status path" for a compact comparison.
    static std::vector<std::string> summary(const std::vector<ModelInfo>& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries) {
            // An absent path prints as "-", so each entry reads, for example, "base.en bundled
            // /tmp/quillory-models-ab12cd/resources/models/ggml-base.en.bin".
            out.push_back(e.name + " " + std::string(to_string(e.status)) + " " + e.local_path.value_or("-"));
        }
        return out;
    }

    std::filesystem::path root, models, shipped;
};

}  // namespace

// Pins the catalogue's order (each English-only model before its multilingual twin), each size in
// megabytes, and the default address built from the model name.
TEST_F(ModelCatalogTest, EightModelsInOrderWithSizesAndAddresses) {
    const auto entries = model_catalog(shipped.string());
    const std::vector<std::pair<std::string, std::uint64_t>> expected = {
        {"tiny.en", 75},   {"tiny", 75},   {"base.en", 145},    {"base", 145},
        {"small.en", 480}, {"small", 480}, {"medium.en", 1500}, {"medium", 1500}};
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].name, expected[i].first);
        EXPECT_EQ(entries[i].size_mb, expected[i].second);
        EXPECT_EQ(entries[i].url,
                  "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-" + expected[i].first + ".bin");
    }
}

TEST_F(ModelCatalogTest, AddressesFollowTheMirrorOverride) {
    // Set just before the call and removed just after, so the override cannot leak into a later
    // test.
    setenv("QUILLORY_MODEL_BASE", "http://127.0.0.1:8123/mirror", 1);
    const auto entries = model_catalog(shipped.string());
    unsetenv("QUILLORY_MODEL_BASE");
    // The base given has no trailing slash, yet the result has exactly one slash before "ggml-";
    // entries[0] is tiny.en and entries[7] is medium.
    EXPECT_EQ(entries[0].url, "http://127.0.0.1:8123/mirror/ggml-tiny.en.bin");
    EXPECT_EQ(entries[7].url, "http://127.0.0.1:8123/mirror/ggml-medium.bin");
}

TEST_F(ModelCatalogTest, StatusFollowsWhatIsOnDisk) {
    struct Case {
        const char* label;
        std::vector<std::string> downloaded;  // files (or folders, ending in "/") in the models folder
        bool shipped_present;
        std::vector<std::string> expected;  // for tiny.en, base.en, base, small
    };
    const std::string m = "MODELS/";
    const std::string s = "SHIPPED";
    const Case cases[] = {
        {"fresh machine with the shipped file", {}, true,
         {"tiny.en not_downloaded -", "base.en bundled " + s, "base not_downloaded -", "small not_downloaded -"}},
        {"nothing at all", {}, false,
         {"tiny.en not_downloaded -", "base.en not_downloaded -", "base not_downloaded -", "small not_downloaded -"}},
        {"a download wins over the shipped file", {"ggml-base.en.bin", "ggml-tiny.en.bin"}, true,
         {"tiny.en downloaded " + m + "ggml-tiny.en.bin", "base.en downloaded " + m + "ggml-base.en.bin",
          "base not_downloaded -", "small not_downloaded -"}},
        {"a folder under a model's name counts", {"ggml-small.bin/"}, false,
         {"tiny.en not_downloaded -", "base.en not_downloaded -", "base not_downloaded -",
          "small downloaded " + m + "ggml-small.bin"}},
        {"a partial download does not count", {"ggml-base.bin.partial"}, false,
         {"tiny.en not_downloaded -", "base.en not_downloaded -", "base not_downloaded -", "small not_downloaded -"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts from an empty disk: removing both folders undoes whatever the previous
        // case created.
        std::filesystem::remove_all(root / "data");
        std::filesystem::remove_all(root / "resources");
        for (const auto& name : c.downloaded) {
            // A trailing "/" makes a directory instead of a file, so the case can check that a
            // directory under a model's file name counts as downloaded.
            if (name.back() == '/') {
                std::filesystem::create_directories(models / name);
            } else {
                touch(models / name);
            }
        }
        if (c.shipped_present) touch(shipped);

        std::vector<std::string> expected;
        for (std::string line : c.expected) {
            // For example, "tiny.en downloaded MODELS/ggml-tiny.en.bin" becomes "tiny.en
            // downloaded <root>/data/<app>/models/ggml-tiny.en.bin".
            if (auto at = line.find(m); at != std::string::npos) line.replace(at, m.size(), models.string() + "/");
            if (auto at = line.find(s); at != std::string::npos) line.replace(at, s.size(), shipped.string());
            expected.push_back(line);
        }
        const auto all = summary(model_catalog(shipped.string()));
        // By the order pinned in the first test, indices 0, 2, 3 and 5 are tiny.en, base.en, base
        // and small.
        EXPECT_EQ((std::vector<std::string>{all[0], all[2], all[3], all[5]}), expected);
        // What is on disk alone never yields the downloading status for any entry.
        for (const auto& line : all) EXPECT_EQ(line.find("downloading"), std::string::npos);
    }
}

TEST_F(ModelCatalogTest, TheShippedFileOnlyEverMakesBaseEnBundled) {
    touch(shipped);
    for (const auto& entry : model_catalog(shipped.string())) {
        // Bundled must hold exactly when the name is base.en: a shipped file present makes no
        // other entry bundled.
        EXPECT_EQ(entry.status == ModelStatus::Bundled, entry.name == "base.en") << entry.name;
    }
}

TEST_F(ModelCatalogTest, TheModelsFolderIsCreatedWhenMissing) {
    // The fixture never creates the models folder, so its presence afterwards comes from the
    // catalogue call.
    ASSERT_FALSE(std::filesystem::exists(models));
    (void)model_catalog(shipped.string());
    EXPECT_TRUE(std::filesystem::is_directory(models));
}

TEST_F(ModelCatalogTest, WithoutADataFolderOnlyTheShippedFileCounts) {
    touch(shipped);
    // With a relative XDG_DATA_HOME and no HOME, the test expects base.en still to be bundled from
    // the shipped file and every other model not downloaded.
    setenv("XDG_DATA_HOME", "relative/path", 1);
    unsetenv("HOME");
    const auto entries = model_catalog(shipped.string());
    ASSERT_EQ(entries.size(), 8u);
    for (const auto& entry : entries) {
        EXPECT_EQ(entry.status, entry.name == "base.en" ? ModelStatus::Bundled : ModelStatus::NotDownloaded);
    }
}

TEST_F(ModelCatalogTest, JsonFormHasItsMembersInOrderAndNullForNoPath) {
    // Aggregate order is name, size in megabytes, address, status, local path.
    const ModelInfo absent{"tiny", 75, "https://example.invalid/ggml-tiny.bin", ModelStatus::NotDownloaded, std::nullopt};
    // The dumped members come in that same order, and an empty local path becomes JSON null.
    EXPECT_EQ(to_json(absent).dump(),
              R"({"name":"tiny","size_mb":75,"url":"https://example.invalid/ggml-tiny.bin","status":"not_downloaded",)"
              R"("local_path":null})");
    const ModelInfo bundled{"base.en", 145, "u", ModelStatus::Bundled, "/opt/q/models/ggml-base.en.bin"};
    EXPECT_EQ(to_json(bundled)["status"], "bundled");
    EXPECT_EQ(to_json(bundled)["local_path"], "/opt/q/models/ggml-base.en.bin");
    EXPECT_EQ(to_string(ModelStatus::Downloaded), "downloaded");
    EXPECT_EQ(to_string(ModelStatus::Downloading), "downloading");
}

TEST_F(ModelCatalogTest, PathsThatAreNotUtf8BecomeReplacementCharacters) {
    // The byte 0xff cannot appear in valid UTF-8; the POSIX file system still accepts it, so touch
    // can create the folder.
    const std::filesystem::path odd = root / "res\xff" / "ggml-base.en.bin";
    touch(odd);
    const auto entries = model_catalog(odd.string());
    EXPECT_EQ(entries[2].status, ModelStatus::Bundled);
    // Entry 2 is base.en; the invalid byte comes back as U+FFFD, whose UTF-8 encoding is EF BF BD,
    // while the rest of the path is kept.
    EXPECT_EQ(entries[2].local_path, (root / "res\xEF\xBF\xBD" / "ggml-base.en.bin").string());
}

TEST_F(ModelCatalogTest, OnlyCatalogueNamesAreCatalogueModels) {
    for (const auto& model : catalog_models()) EXPECT_TRUE(is_catalog_model(model.name)) << model.name;
    // The name must match exactly: a different case, a trailing space, a path prefix, the "ggml-"
    // file prefix, the empty string or an unlisted model are all refused.
    for (const char* name : {"", "Base.en", "base.en ", "large", "../base.en", "ggml-base.en"}) {
        EXPECT_FALSE(is_catalog_model(name)) << name;
    }
}
