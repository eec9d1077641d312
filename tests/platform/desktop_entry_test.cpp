// The desktop entry and icons the launcher keeps in the user's data folder.

#include "platform/desktop_entry.h"

#include "fs/temp_dir.h"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace vt::platform {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

DesktopIdentity identity(fs::path exec)
{
    return {"com.vormu.lobby", "Vormu Talisbern - Lobby", std::move(exec), {{16, "png16"}, {256, "png256"}}};
}

// Every executable path gives an entry GLib takes and starts exactly that program: quoted in
// Exec where it can stand there, else through a link of a plain name in the data folder.
TEST(DesktopEntry, ExecStartsExactlyTheExecutableWhateverItsPath)
{
    struct Case {
        std::string folder;  // the executable's folder, under the test's
        std::string want;    // the Exec line, with DIR for the test's folder; empty: through the link
    };
    const std::vector<Case> cases = {
        {"opt", R"(Exec="DIR/opt/vormu-lobby")"},
        {"My Games", R"(Exec="DIR/My Games/vormu-lobby")"},
        // Inside the quotes " ` $ \ are escaped, then every backslash is doubled for the string
        // value.
        {R"(a"b`c$d\e)", R"(Exec="DIR/a\\"b\\`c\\$d\\\\e/vormu-lobby")"},
        {"Игры", R"(Exec="DIR/Игры/vormu-lobby")"},
        {"100%", ""},
        {"a\nb", ""},
        {"\xff", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        TempDir bin;
        TempDir data;
        const fs::path exe = bin.path() / c.folder / "vormu-lobby";
        fs::create_directories(exe.parent_path());
        write_file(exe, "#!/bin/sh\n");
        fs::permissions(exe, fs::perms::owner_all);
        auto kept = keep_desktop_entry(data.path(), identity(exe));
        ASSERT_TRUE(kept) << kept.error().text;
        const fs::path entry = data.path() / "applications" / "com.vormu.lobby.desktop";
        const std::string text = read_file(entry);
        if (!c.want.empty()) {
            std::string want = c.want;
            want.replace(want.find("DIR"), 3, bin.path().string());
            EXPECT_NE(text.find("\n" + want + "\n"), std::string::npos) << text;
        } else {
            const fs::path link = data.path() / "com.vormu.lobby" / "vormu-lobby";
            EXPECT_NE(text.find("\nExec=\"" + link.string() + "\"\n"), std::string::npos) << text;
            EXPECT_EQ(fs::read_symlink(link), exe);
        }
        EXPECT_TRUE(text.starts_with("[Desktop Entry]\nType=Application\nName=Vormu Talisbern - Lobby\n"
                                     "Icon=com.vormu.lobby\n"));
        EXPECT_NE(text.find("\nStartupWMClass=com.vormu.lobby\n"), std::string::npos);

        // GLib takes the entry (it finds the program), and its command line starts the executable.
        GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
        ASSERT_NE(info, nullptr) << text;
        char* exec = g_desktop_app_info_get_string(info, "Exec");
        gchar** argv = nullptr;
        ASSERT_TRUE(exec && g_shell_parse_argv(exec, nullptr, &argv, nullptr)) << text;
        EXPECT_EQ(fs::canonical(argv[0]), fs::canonical(exe));
        g_strfreev(argv);
        g_free(exec);
        g_object_unref(info);
    }
    TempDir data;
    EXPECT_FALSE(keep_desktop_entry(data.path(), identity("")));  // no executable known
    EXPECT_FALSE(fs::exists(data.path() / "applications"));
}

TEST(DesktopEntry, WritesWhatIsMissingOrDiffersAndTouchesNothingElse)
{
    TempDir data;
    const fs::path entry = data.path() / "applications" / "com.vormu.lobby.desktop";
    const fs::path small = data.path() / "icons" / "hicolor" / "16x16" / "apps" / "com.vormu.lobby.png";
    const fs::path large = data.path() / "icons" / "hicolor" / "256x256" / "apps" / "com.vormu.lobby.png";

    auto first = keep_desktop_entry(data.path(), identity("/opt/vormu/vormu-lobby"));
    ASSERT_TRUE(first) << first.error().text;
    EXPECT_EQ(first.value(), (std::vector<fs::path>{small, large, entry}));
    EXPECT_EQ(read_file(small), "png16");
    EXPECT_EQ(read_file(entry), desktop_entry_text(identity("/opt/vormu/vormu-lobby")).value());

    // As they should be: not one file is written again (the same inode, the same time).
    struct stat before{};
    ASSERT_EQ(::stat(entry.c_str(), &before), 0);
    auto again = keep_desktop_entry(data.path(), identity("/opt/vormu/vormu-lobby"));
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->empty());
    struct stat after{};
    ASSERT_EQ(::stat(entry.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);

    // A changed icon and a moved executable: those two are written, the other icon is not.
    write_file(small, "stale");
    auto moved = keep_desktop_entry(data.path(), identity("/srv/vormu-lobby"));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved.value(), (std::vector<fs::path>{small, entry}));
    EXPECT_EQ(read_file(small), "png16");
    EXPECT_NE(read_file(entry).find("Exec=\"/srv/vormu-lobby\""), std::string::npos);
}

TEST(DesktopEntry, AFolderThatCannotBeMadeIsAnErrorAndAnExecThatCannotStandWritesNoEntry)
{
    TempDir data;
    write_file(data.path() / "icons", "a file where the folder goes");
    EXPECT_FALSE(keep_desktop_entry(data.path(), identity("/opt/vormu/vormu-lobby")));

    // A data folder where not even the link's path can stand: no entry, and the error shows
    // the path escaped.
    TempDir other;
    const fs::path odd = other.path() / "100%";
    auto refused = keep_desktop_entry(odd, identity("/g/a\nb"));
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().text.find("/g/a\\nb"), std::string::npos) << refused.error().text;
    EXPECT_FALSE(fs::exists(odd / "applications"));
}

}  // namespace
}  // namespace vt::platform
