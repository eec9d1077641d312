// Whole-file replacement through a temporary file and a rename.

#include "platform/replace_file.h"

#include "fs/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vt::platform {
namespace {

namespace fs = std::filesystem;
using test::mode_of;
using test::names_in;
using test::read_file;
using test::TempDir;
using test::write_file;

// The expected modes depend on the umask, which belongs to the whole process, so it is fixed for
// each test and put back afterwards.
class ReplaceFile : public ::testing::Test {
protected:
    void SetUp() override { old_umask_ = ::umask(022); }
    void TearDown() override { ::umask(old_umask_); }
    TempDir dir_;
    mode_t old_umask_ = 0;
};

TEST_F(ReplaceFile, ModesOfNewReplacedAndGivenFiles)
{
    // Without a given mode a new file gets 0666 less the umask: 0666 & ~022 = 0644. In the same
    // way 0777 below becomes 0755.
    EXPECT_EQ(replace_file(dir_.file("new.txt"), "a"), 0);
    EXPECT_EQ(mode_of(dir_.file("new.txt")), 0644u);
    EXPECT_EQ(replace_file(dir_.file("new.exe"), "a", 0777), 0);
    EXPECT_EQ(mode_of(dir_.file("new.exe")), 0755u);

    write_file(dir_.file("kept"), "old");
    ::chmod(dir_.file("kept").c_str(), 0751);
    // 0751 matches neither default above, so it can only have come from the file being replaced.
    EXPECT_EQ(replace_file(dir_.file("kept"), "new"), 0);
    EXPECT_EQ(mode_of(dir_.file("kept")), 0751u);
    EXPECT_EQ(read_file(dir_.file("kept")), "new");

    auto given = FileReplacement::begin(dir_.file("kept"));
    ASSERT_TRUE(given);
    EXPECT_EQ(given->write("given"), 0);
    // A mode given at the commit wins over the 0751 of the old file.
    EXPECT_EQ(given->commit(0700), 0);
    EXPECT_EQ(mode_of(dir_.file("kept")), 0700u);
    // The exact listing also shows that no temporary file is left after four commits.
    EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"kept", "new.exe", "new.txt"}));
}

TEST_F(ReplaceFile, TheOldFileIsNeverWrittenInto)
{
    write_file(dir_.file("lib.so"), "old content");
    // Opened before the replacement, this descriptor keeps the old inode alive after the rename
    // has taken its name away.
    int reader = ::open(dir_.file("lib.so").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);

    auto file = FileReplacement::begin(dir_.file("lib.so"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->write("new "), 0);
    EXPECT_EQ(read_file(dir_.file("lib.so")), "old content");  // nothing shows before the commit
    EXPECT_EQ(file->write("content"), 0);
    EXPECT_EQ(file->commit(), 0);

    EXPECT_EQ(read_file(dir_.file("lib.so")), "new content");
    char buf[32] = {};
    // Both texts are 11 bytes long, so the length alone would not tell old from new; buf is
    // zeroed, which ends the string.
    EXPECT_EQ(::pread(reader, buf, sizeof buf, 0), 11);
    EXPECT_EQ(std::string(buf), "old content");  // whoever held the old file keeps it whole
    ::close(reader);
}

TEST_F(ReplaceFile, FailuresLeaveTheTargetAndNoTemporaryFile)
{
    // The temporary file would go into the target's own folder, so a missing folder already fails
    // there.
    EXPECT_EQ(replace_file(dir_.path() / "no-such-folder" / "x", "a"), ENOENT);

    // Renaming over a folder fails at the commit.
    fs::create_directories(dir_.path() / "folder" / "inside");
    // A plain file cannot be renamed over a folder. The temporary file exists by then and has to
    // be removed, which the listing further down confirms.
    EXPECT_EQ(replace_file(dir_.path() / "folder", "a"), EISDIR);
    EXPECT_TRUE(fs::is_directory(dir_.path() / "folder" / "inside"));

    write_file(dir_.file("target"), "old");
    {
        auto dropped = FileReplacement::begin(dir_.file("target"));
        ASSERT_TRUE(dropped);
        EXPECT_EQ(dropped->write("half"), 0);
        EXPECT_TRUE(fs::exists(dropped->temp_path()));
        // Sharing the target's folder keeps both on one file system, which rename needs.
        EXPECT_EQ(dropped->temp_path().parent_path(), dir_.path());
    }
    // Leaving the scope without a commit drops the half-written file.
    EXPECT_EQ(read_file(dir_.file("target")), "old");
    EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"folder", "target"}));

    // Two replacements of one target at once each get their own temporary file.
    auto a = FileReplacement::begin(dir_.file("target"));
    auto b = FileReplacement::begin(dir_.file("target"));
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->temp_path(), b->temp_path());
    EXPECT_EQ(b->write("b"), 0);
    EXPECT_EQ(a->write("a"), 0);
    // The last commit wins, not the last begin: b is renamed into place first, then a replaces it,
    // so "a" remains.
    EXPECT_EQ(b->commit(), 0);
    EXPECT_EQ(a->commit(), 0);
    EXPECT_EQ(read_file(dir_.file("target")), "a");
    EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"folder", "target"}));
}

}  // namespace
}  // namespace vt::platform
