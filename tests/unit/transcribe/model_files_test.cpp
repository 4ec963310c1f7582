/*
 * Checks where model files are looked for. model_path builds "ggml-<name>.bin" under
 * XDG_DATA_HOME's "org.quillory.dictation/models", creating the folder but not the file, and
 * refuses names that could leave it. fallback_model_path walks a fixed order of candidate folders
 * and falls back to a relative default. The helpers change the process's environment and working
 * directory and undo those changes on destruction, so each test leaves the next unaffected.
 */
#include "transcribe/model_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace quillory {
namespace {

namespace fs = std::filesystem;

// mkdtemp fills in the XXXXXX of the pattern in place. The destructor removes the tree through an
// error_code overload, so cleanup failures are not thrown.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "quillory-models-XXXXXX").string();
        m_path = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// Creates the parent folders first, then a one-byte file, since the fallback search only needs the
// file to exist.
void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

// Remembers the variable's previous value, restoring it on destruction or unsetting it if there
// was none. Only the name pointer is kept, so the name must outlive the object, as the string
// literals used here do.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (m_old) setenv(m_name, m_old->c_str(), 1);
        else unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

class ScopedCwd {
public:
    // The previous directory is captured before changing, so the destructor can return to it.
    explicit ScopedCwd(const fs::path& to) : m_old(fs::current_path()) { fs::current_path(to); }
    ~ScopedCwd() { fs::current_path(m_old); }

private:
    fs::path m_old;
};

TEST(ModelPath, CreatesTheModelsFolderAndNamesTheFile) {
    TempFolder data;
    ScopedEnv env("XDG_DATA_HOME", data.path().string());
    const auto path = model_path("base.en");
    ASSERT_TRUE(path.ok()) << path.error();
    const fs::path models = data.path() / "org.quillory.dictation" / "models";
    EXPECT_EQ(*path, models / "ggml-base.en.bin");
    EXPECT_TRUE(fs::is_directory(models));
    // Only the folder is created; the model file itself does not yet exist.
    EXPECT_FALSE(fs::exists(*path));
    ASSERT_TRUE(model_path("small").ok());  // the folder already existing is no error
}

TEST(ModelPath, RefusesNamesThatCouldLeaveTheModelsFolder) {
    TempFolder data;
    ScopedEnv env("XDG_DATA_HOME", data.path().string());
    // Separators of either kind, "..", an empty name, an embedded NUL and an absolute path are
    // each refused, and the error echoes the name as given.
    for (const std::string& name : std::vector<std::string>{"../evil", "a/b", "..", "x\\y", "", std::string("a\0b", 3), "/etc/passwd"}) {
        const auto path = model_path(name);
        ASSERT_FALSE(path.ok()) << name;
        EXPECT_EQ(path.error(), "Invalid model name: " + name);
    }
}

TEST(FallbackModelPath, TriesTheCandidatesInOrder) {
    TempFolder root;
    const fs::path resources = root.path() / "resources";
    const fs::path exe = root.path() / "bin";
    const fs::path work = root.path() / "work" / "cwd";
    fs::create_directories(resources);
    fs::create_directories(exe);
    fs::create_directories(work);
    ScopedCwd cwd(work);
    const FallbackModelSearch search{resources, exe};

    // With no candidate present, the relative default comes back unchanged.
    EXPECT_EQ(fallback_model_path(search), "models/ggml-base.en.bin");  // nothing anywhere

    // Found one level above the working directory, the result is the canonical absolute path.
    touch(root.path() / "work" / "models" / "ggml-base.en.bin");  // ../models from the cwd
    EXPECT_EQ(fallback_model_path(search),
              fs::canonical(root.path() / "work" / "models" / "ggml-base.en.bin").string());

    touch(work / "models" / "ggml-base.en.bin");
    // This string equals the default, but it shows the working-directory candidate now wins over
    // the one above.
    EXPECT_EQ(fallback_model_path(search), "models/ggml-base.en.bin");

    touch(exe / "models" / "ggml-base.en.bin");
    EXPECT_EQ(fallback_model_path(search), (exe / "models" / "ggml-base.en.bin").string());
    // An empty resources path skips that candidate and goes straight to the executable's folder.
    EXPECT_EQ(fallback_model_path(FallbackModelSearch{std::nullopt, exe}),
              (exe / "models" / "ggml-base.en.bin").string());

    touch(resources / "models" / "ggml-base.en.bin");
    // The resources folder comes first of all candidates once its file exists.
    EXPECT_EQ(fallback_model_path(search), (resources / "models" / "ggml-base.en.bin").string());
}

TEST(FallbackModelPath, LooksNextToTheRunningExecutable) {
    TempFolder root;
    ScopedCwd cwd(root.path());
    // Nothing next to the test binary, nothing in the temporary working directory.
    EXPECT_EQ(fallback_model_path(std::optional<fs::path>{}), "models/ggml-base.en.bin");
    touch(root.path() / "res" / "models" / "ggml-base.en.bin");
    EXPECT_EQ(fallback_model_path(root.path() / "res"), (root.path() / "res" / "models" / "ggml-base.en.bin").string());
}

}  // namespace
}  // namespace quillory
