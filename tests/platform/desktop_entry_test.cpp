// The desktop entry and icons the launcher keeps in the user's data folder.

#include "platform/desktop_entry.h"

#include "fs/temp_dir.h"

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

TEST(DesktopEntry, ExecQuotesThePathSoADesktopStartsExactlyIt)
{
    struct Case {
        std::string exec;
        std::string want;  // the Exec line; empty: refused
    };
    const std::vector<Case> cases = {
        {"/opt/vormu/vormu-lobby", R"(Exec="/opt/vormu/vormu-lobby")"},
        {"/home/p/My Games/vormu-lobby", R"(Exec="/home/p/My Games/vormu-lobby")"},
        // Inside the quotes " ` $ \ are escaped, then every backslash is doubled for the string
        // value; % would be a field code.
        {R"(/g/a"b`c$d\e/x)", R"(Exec="/g/a\\"b\\`c\\$d\\\\e/x")"},
        {"/g/100%/x", R"(Exec="/g/100%%/x")"},
        {"/g/Игры/x", R"(Exec="/g/Игры/x")"},
        {"/g/a\nb", ""},
        {"/g/\xff/x", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exec);
        auto text = desktop_entry_text(identity(c.exec));
        if (c.want.empty()) {
            EXPECT_FALSE(text);
            continue;
        }
        ASSERT_TRUE(text) << text.error().text;
        EXPECT_NE(text->find("\n" + c.want + "\n"), std::string::npos) << *text;
        EXPECT_TRUE(text->starts_with("[Desktop Entry]\nType=Application\nName=Vormu Talisbern - Lobby\n"
                                      "Icon=com.vormu.lobby\n"));
        EXPECT_NE(text->find("\nStartupWMClass=com.vormu.lobby\n"), std::string::npos);
    }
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

    TempDir other;
    EXPECT_FALSE(keep_desktop_entry(other.path(), identity("/g/a\nb")));
    EXPECT_FALSE(fs::exists(other.path() / "applications"));
}

}  // namespace
}  // namespace vt::platform
