// list_models through the dispatcher, with a temporary data folder and resource folder.
#include "command_fixture.h"

#include "base/files/data_folder.h"
#include "commands/model_commands.h"

#include <cstdlib>

using namespace quillory;

namespace {

class ListModelsTest : public CommandFixture {
protected:
    // Process-wide setting: with overwrite set to 1, any XDG_DATA_HOME from the real environment
    // is replaced, so the data folder the command resolves lies inside the test's temporary
    // folder.
    void SetUp() override {
        CommandFixture::SetUp();
        setenv("XDG_DATA_HOME", (folder() / "data").c_str(), 1);
        // The folder the test expects downloaded models in: the app's folder under that data home,
        // then "models".
        models = folder() / "data" / std::string(app_identifier()) / "models";
        services->resource_folder = folder() / "resources";
        shipped = folder() / "resources" / "models" / "ggml-base.en.bin";
        build(add_model_commands);
    }

    // The parent folders are made first because an ofstream cannot create them; only the file's
    // existence matters, not its content.
    static void touch(const std::filesystem::path& path) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "model";
    }

    std::filesystem::path models, shipped;
};

}  // namespace

// One model is bundled under the resource folder and one is downloaded into the models folder; the
// other six answer not_downloaded with a null local_path.
TEST_F(ListModelsTest, AnswersTheEightEntriesWithTheirStatusOnThisMachine) {
    manage_state();
    touch(shipped);
    touch(models / "ggml-small.en.bin");
    const Json answer = call("list_models")->value();
    ASSERT_TRUE(answer.is_array());
    ASSERT_EQ(answer.size(), 8u);
    std::vector<std::string> lines;
    for (const auto& entry : answer) {
        // Each entry becomes "name status path", with "-" standing for a null local_path, so one
        // comparison checks names, statuses, paths and order together.
        lines.push_back(entry["name"].get<std::string>() + " " + entry["status"].get<std::string>() + " " +
                        (entry["local_path"].is_null() ? "-" : entry["local_path"].get<std::string>()));
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "tiny.en not_downloaded -",
                         "tiny not_downloaded -",
                         "base.en bundled " + shipped.string(),
                         "base not_downloaded -",
                         "small.en downloaded " + (models / "ggml-small.en.bin").string(),
                         "small not_downloaded -",
                         "medium.en not_downloaded -",
                         "medium not_downloaded -",
                     }));
    std::vector<std::string> keys;
    // Collects the member names in the order items() yields them, so the expected list pins that
    // order as well as the five names.
    for (auto& [key, value] : answer[0].items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "size_mb", "url", "status", "local_path"}));
}

TEST_F(ListModelsTest, NeedsTheState) {
    EXPECT_EQ(call("list_models")->error(), state_not_managed_text("list_models"));
}
