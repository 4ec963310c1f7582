// Restarting in place: a probe program that uses the program's restart routine is replaced by the
// installer while it runs, then restarts: the same process runs the new image with the same
// arguments and environment (less what the old image asked to drop), nothing of the old image's
// descriptors, no zombie of the old image's helper processes, and the new image holds the single
// instance.
#include "platform/linux/executable_install.h"
#include "unit/platform/child_process.h"
#include "unit/services/minisign_tool.h"
#include "unit/platform/unprivileged.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

using namespace quillory;
using quillory::testing::ChildProcess;

namespace {

nlohmann::json next_report(ChildProcess& child) {
    auto line = child.read_line();
    EXPECT_TRUE(line) << "the probe did not report in time";
    return line ? nlohmann::json::parse(*line, nullptr, false) : nlohmann::json();
}

}  // namespace

TEST(Restart, ReplacesTheRunningImageInPlace) {
    quillory::testing::MinisignTool scratch;  // only for its private folder
    const auto folder = scratch.folder();
    const auto runtime = folder / "run";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const auto probe = folder / "probe";
    std::filesystem::copy_file(QUILLORY_PROBE_OLD, probe);

    const std::vector<std::string> args{probe.string(), runtime.string(), "--flag", "two words"};
    ChildProcess child(args);
    ASSERT_GT(child.pid(), 0);
    const auto first = next_report(child);
    EXPECT_EQ(first["image"], "old");
    EXPECT_EQ(first["primary"], true);
    EXPECT_EQ(first["pid"], child.pid());
    ASSERT_EQ(first["children"].size(), 1u) << "the old image runs a helper process: " << first.dump();

    const std::string new_image = quillory::testing::read_file(QUILLORY_PROBE_NEW);
    auto installed = install_executable(
        probe, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(new_image.data()), new_image.size()));
    ASSERT_TRUE(installed) << installed.error();

    ASSERT_TRUE(child.write_line("restart"));
    const auto second = next_report(child);
    EXPECT_EQ(second["image"], "new");
    EXPECT_EQ(second["pid"], child.pid()) << "the same process";
    EXPECT_EQ(second["args"], nlohmann::json(args));
    EXPECT_EQ(second["inherited_fds"], nlohmann::json::array()) << "no descriptor of the old image is left open";
    EXPECT_EQ(second["primary"], true) << second.dump();
    EXPECT_EQ(second["own_tuning"], nullptr) << "a variable the old image set for itself is not inherited";
    EXPECT_EQ(second["kept"], "1") << "the rest of the environment is";
    EXPECT_EQ(second["children"], nlohmann::json::array())
        << "the old image's helper ended with it and was reaped, not left a zombie";

    // A later launch hands over to the new image.
    ChildProcess later({probe.string(), runtime.string(), "later"});
    EXPECT_EQ(next_report(later)["primary"], false);
    EXPECT_EQ(later.wait_exit(), 0);
    const auto launch = next_report(child);
    EXPECT_EQ(launch["image"], "new");
    EXPECT_EQ(launch["launch"], nlohmann::json({probe.string(), runtime.string(), "later"}));
}

TEST(Install, ReplacesTheFileAtomicallyAndRefusesAFolderWeCannotWrite) {
    quillory::testing::MinisignTool scratch;
    const auto target = scratch.folder() / "quillory";
    quillory::testing::write_file(target, "old program");
    const std::string bytes = "new program";
    const std::span<const uint8_t> span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_TRUE(install_executable(target, span));
    EXPECT_EQ(quillory::testing::read_file(target), "new program");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.folder()), {}), 1)
        << "no temporary file is left beside it";

    // A folder only its owner (root here) may change, as the package manager leaves /usr/bin.
    const auto system_folder = scratch.folder() / "usr-bin";
    std::filesystem::create_directories(system_folder);
    const auto installed = system_folder / "quillory";
    quillory::testing::write_file(installed, "packaged program");
    std::filesystem::permissions(system_folder, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                    std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                                    std::filesystem::perms::others_exec);
    // Run by an ordinary user the folder is that user's own: take the write permission away.
    if (::geteuid() != 0) std::filesystem::permissions(system_folder, std::filesystem::perms::owner_write,
                                                       std::filesystem::perm_options::remove);
    auto refused = quillory::testing::text_as_unprivileged_user([&] {
        auto r = install_executable(installed, span);
        return r ? std::string("installed") : r.error();
    });
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, "Quillory is installed in " + system_folder.string() +
                            ", which this user cannot change (installed by the system's package manager?). "
                            "Update Quillory through your package manager.");
    EXPECT_EQ(quillory::testing::read_file(installed), "packaged program");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(system_folder), {}), 1);
    std::filesystem::permissions(system_folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
}

TEST(Install, APackagesFileIsContinuedAndLeftoversGoUnlessARunningInstanceHoldsThem) {
    quillory::testing::MinisignTool scratch;
    const auto folder = scratch.folder();
    const auto target = folder / "quillory";
    quillory::testing::write_file(target, "old program");
    const auto bytes = [](std::string_view text) {
        return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    };
    {
        auto staged = StagedExecutable::create(target, "abc123");
        ASSERT_TRUE(staged) << staged.error();
        EXPECT_EQ((*staged)->resume_offset(), 0u);
        ASSERT_TRUE((*staged)->write(bytes("first half, ")));
        // While it is written, a second instance neither stages it nor removes it.
        auto second = StagedExecutable::create(target, "abc123");
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error(), "another Quillory is downloading this update already");
        remove_update_leftovers(target, std::nullopt);
        EXPECT_TRUE(std::filesystem::exists(folder / ".quillory.update-abc123"));
    }
    // Dropped unfinished, it stays; the next staging of the package continues it.
    {
        auto staged = StagedExecutable::create(target, "abc123");
        ASSERT_TRUE(staged) << staged.error();
        EXPECT_EQ((*staged)->resume_offset(), 12u);
        ASSERT_TRUE((*staged)->write(bytes("second half")));
        ASSERT_TRUE((*staged)->install());
    }
    EXPECT_EQ(quillory::testing::read_file(target), "first half, second half");

    // Leftovers: of an older package, the one kept, one a running instance holds, an empty one
    // (dropped at once), and files that are not ours to judge.
    quillory::testing::write_file(folder / ".quillory.update-old", "old partial");
    quillory::testing::write_file(folder / ".quillory.update-keep", "kept partial");
    quillory::testing::write_file(folder / ".quillory.update-held", "held partial");
    quillory::testing::write_file(folder / ".other.update-x", "another program's");
    std::filesystem::create_symlink(target, folder / ".quillory.update-link");
    (void)StagedExecutable::create(target, "empty");
    const int held = ::open((folder / ".quillory.update-held").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    remove_update_leftovers(target, "keep");
    ::close(held);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".other.update-x", ".quillory.update-held", ".quillory.update-keep",
                                               ".quillory.update-link", "quillory"}));
    EXPECT_EQ(quillory::testing::read_file(target), "first half, second half") << "a link is never followed";
}
