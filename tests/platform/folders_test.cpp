/*
 * Checks how the launcher finds its folders: its own from the running executable, the game's from
 * a text file beside it, and the user's data folder from environment values. The tables give pure
 * path functions their inputs directly, while other cases use a fresh temporary folder, so no
 * installed game is needed. Two tests set environment variables and unset them again, because the
 * whole process shares them. The last tests cover creating a private folder and turning path bytes
 * into printable text.
 */
#include "platform/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fs/temp_dir.h"

namespace vt::platform {
namespace {
namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

TEST(LauncherDir, IsTheExecutablesFolderOrDot)
{
    struct Case {
        fs::path exe;
        fs::path want;
    };
    // A bare file name has an empty parent path, so "vormu-lobby" must give "." just as an empty
    // path does.
    const Case cases[] = {
        {"/opt/vormu/vormu-lobby", "/opt/vormu"},
        {"", "."},
        {"vormu-lobby", "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exe);
        EXPECT_EQ(launcher_dir_of(c.exe), c.want);
    }
}

TEST(LauncherDir, FollowsTheCapturedExecutable)
{
    capture_executable_path();
    ASSERT_FALSE(executable_path().empty());
    // Compares the files themselves, so a different spelling of the same path still passes.
    EXPECT_TRUE(fs::equivalent(executable_path(), fs::read_symlink("/proc/self/exe")));
    EXPECT_EQ(launcher_dir(), executable_path().parent_path());
}

TEST(InstallRoot, ReadsInstallPathTxtOrFallsBackToTheLauncherFolder)
{
    struct Case {
        const char* name;
        std::optional<std::string> content;  // nullopt: no file
        // Each row gets its own temporary folder later, so the table cannot name the fallback path
        // itself.
        fs::path want;                       // empty: the launcher folder
    };
    // Trimming covers Unicode spaces such as U+00A0 and U+3000 but keeps inner ones, and bytes
    // that are not UTF-8 discard the whole content.
    const Case cases[] = {
        {"no file", std::nullopt, {}},
        {"empty", "", {}},
        {"only white space", " \t\r\n\u00a0\u3000", {}},
        {"not UTF-8", "/games/\xff\xfe", {}},
        {"plain", "/games/vormu", "/games/vormu"},
        {"between spaces and a line break", "  /games/vormu talisbern \r\n",
         "/games/vormu talisbern"},
        {"Unicode white space", "\u2003/игры/vormu\u00a0", "/игры/vormu"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.content)
            write_file(dir.path() / "install_path.txt", *c.content);
        EXPECT_EQ(install_root_in(dir.path()), c.want.empty() ? dir.path() : c.want);
    }
}

TEST(InstallRoot, UnreadableFileCountsAsMissing)
{
    TempDir dir;
    // A directory under the file's name cannot be read as text even by root, whom permission bits
    // would not stop.
    fs::create_directory(dir.path() / "install_path.txt");
    EXPECT_EQ(install_root_in(dir.path()), dir.path());
}

TEST(InstallRoot, SharedByInstancesAndReadAfresh)
{
    TempDir dir;
    ::setenv("VORMU_LOBBY_INSTANCE", "2", 1);
    EXPECT_EQ(install_path_file_in(dir.path()), dir.path() / "install_path.txt");
    ::unsetenv("VORMU_LOBBY_INSTANCE");

    EXPECT_EQ(install_root_in(dir.path()), dir.path());
    write_file(install_path_file_in(dir.path()), "/games/a");
    EXPECT_EQ(install_root_in(dir.path()), "/games/a");
    // Nothing is reset between the two writes, so a remembered first answer would still give
    // /games/a here.
    write_file(install_path_file_in(dir.path()), "/games/b");
    EXPECT_EQ(install_root_in(dir.path()), "/games/b");
}

TEST(InstallRoot, GameExecutableUnderTheRoot)
{
    EXPECT_EQ(game_executable_in("/games/vormu"), "/games/vormu/code/Wex/Vormu.exe");
}

TEST(DataHome, FollowsXdgRules)
{
    using V = std::optional<std::string_view>;
    struct Case {
        const char* name;
        V xdg, home;
        std::optional<fs::path> want;  // nullopt: an error
    };
    const Case cases[] = {
        {"XDG_DATA_HOME", "/data", "/home/u", fs::path("/data")},
        {"unset XDG", std::nullopt, "/home/u", fs::path("/home/u/.local/share")},
        {"empty XDG", "", "/home/u", fs::path("/home/u/.local/share")},
        {"relative XDG is ignored", "data", "/home/u", fs::path("/home/u/.local/share")},
        {"no usable home", std::nullopt, "home", std::nullopt},
        {"nothing", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = resolve_data_home(c.xdg, c.home);
        // Must hold before the branches below, which read the value or the error according to it.
        ASSERT_EQ(r.ok(), c.want.has_value());
        if (r)
            EXPECT_EQ(*r, *c.want);
        else
            EXPECT_FALSE(r.error().text.empty());
    }
}

TEST(DataHome, AppDataDirIsTheIdentifierUnderIt)
{
    TempDir dir;
    ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    auto r = app_data_dir("com.vormu.lobby");
    ::unsetenv("XDG_DATA_HOME");
    // Asserted only after the variable is unset, since a failure returns at once and would leave
    // it set for later tests.
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, dir.path() / "com.vormu.lobby");
    EXPECT_FALSE(fs::exists(*r));
}

TEST(PrivateDir, CreatesMissingFoldersForTheOwnerOnly)
{
    TempDir dir;
    const fs::path target = dir.path() / "share" / "com.vormu.lobby";
    ASSERT_TRUE(create_private_dir(target));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(create_private_dir(target)) << "an existing folder is fine";
}

TEST(PrivateDir, FailureNamesTheFolderAndTheSystemError)
{
    TempDir dir;
    write_file(dir.path() / "file", "x");
    const fs::path target = dir.path() / "file" / "sub";
    auto r = create_private_dir(target);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "create " + target.string() + ": Not a directory");
}

TEST(PathText, ReplacesBytesThatAreNotUtf8)
{
    EXPECT_EQ(path_text("/игры/vormu"), "/игры/vormu");
    // The lone \xff becomes one U+FFFD, and the cut-off three-byte sequence \xe2\x82 also becomes
    // just one. The literal is split because \xffb would read as a single hex escape.
    EXPECT_EQ(path_text("/a\xff" "b/\xe2\x82"), "/a\uFFFDb/\uFFFD");
}

}  // namespace
}  // namespace vt::platform
