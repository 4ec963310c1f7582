// The note of model loads under way: what a run that died inside a load leaves for the next
// start, and how that note is taken back.

#include "transcribe/model_load_marker.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace quillory {
namespace {

namespace fs = std::filesystem;

class ModelLoadMarkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quillory-marker-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        m_note = m_folder / "model-loading";
        write(model_a(), "model a");
        write(model_b(), "model b");
    }
    void TearDown() override { fs::remove_all(m_folder); }

    static void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    fs::path model_a() const { return m_folder / "ggml-a.bin"; }
    fs::path model_b() const { return m_folder / "ggml-b.bin"; }

    // A run that began loading `model` and ended inside the load: its marker is dropped as the
    // process would vanish, without `end`.
    void run_dies_loading(const fs::path& model) {
        // Never destroyed: a process that aborts runs no destructor. Kept reachable from a global
        // so that the leak checker does not count it.
        static auto* dead_runs = new std::vector<std::unique_ptr<ModelLoadMarker>>();
        dead_runs->push_back(std::make_unique<ModelLoadMarker>(m_note));
        ASSERT_NE(dead_runs->back()->begin(model), 0u);
    }

    fs::path m_folder, m_note;
};

TEST_F(ModelLoadMarkerTest, ARunThatDiedLoadingAFileMarksThatFileForTheNextStartsOnly) {
    run_dies_loading(model_a());
    ASSERT_TRUE(fs::exists(m_note));

    ModelLoadMarker next(m_note);
    EXPECT_TRUE(next.ended_a_run(model_a()));
    EXPECT_FALSE(next.ended_a_run(model_b()));
    EXPECT_FALSE(next.ended_a_run(m_folder / "missing.bin"));

    // Loading another file and finishing keeps the mark: every later start skips the file too.
    next.end(next.begin(model_b()));
    ModelLoadMarker later(m_note);
    EXPECT_TRUE(later.ended_a_run(model_a()));
}

TEST_F(ModelLoadMarkerTest, AChangedFileIsNoLongerTheOneThatEndedTheRun) {
    run_dies_loading(model_a());
    // A new download: another file under the same name.
    const fs::path fresh = m_folder / "fresh.bin";
    write(fresh, "a new download of model a");
    fs::rename(fresh, model_a());
    ModelLoadMarker next(m_note);
    EXPECT_FALSE(next.ended_a_run(model_a()));
}

TEST_F(ModelLoadMarkerTest, ALoadOfTheSameFileThatEndsTakesTheMarkBackAndTheNoteGoes) {
    run_dies_loading(model_a());
    ModelLoadMarker next(m_note);
    ASSERT_TRUE(next.ended_a_run(model_a()));
    // The user chose it again and the process lived through the load.
    const auto load = next.begin(model_a());
    EXPECT_TRUE(fs::exists(m_note));
    next.end(load);
    EXPECT_FALSE(next.ended_a_run(model_a()));
    EXPECT_FALSE(fs::exists(m_note));
    EXPECT_FALSE(ModelLoadMarker(m_note).ended_a_run(model_a()));
}

TEST_F(ModelLoadMarkerTest, AQuitDuringALoadForgetsThisRunsLoadButNotAnEarlierRunsMark) {
    run_dies_loading(model_a());
    ModelLoadMarker run(m_note);
    run.begin(model_b());
    run.forget_this_run();
    ModelLoadMarker next(m_note);
    EXPECT_TRUE(next.ended_a_run(model_a()));
    EXPECT_FALSE(next.ended_a_run(model_b()));
}

TEST_F(ModelLoadMarkerTest, WithoutANoteNothingIsWrittenAndNothingCounts) {
    ModelLoadMarker off{fs::path()};
    EXPECT_EQ(off.begin(model_a()), 0u);
    off.end(0);
    EXPECT_FALSE(off.ended_a_run(model_a()));
    EXPECT_FALSE(fs::exists(m_note));
}

}  // namespace
}  // namespace quillory
