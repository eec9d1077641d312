// The command table through the real bridge: records keep their key order on the way to the
// page, argument faults come back as the page's rejection text, local commands change state.

#include "launcher_fixture.h"

namespace vt::test {
namespace {

using Commands = Launcher;

TEST_F(Commands, AnswersThroughTheBridgeInRecordOrder)
{
    auto page = start();
    ASSERT_TRUE(page);

    // JavaScript objects keep their string keys in insertion order: what the page sees is
    // the order the record was written in.
    EXPECT_EQ(call(*page, "window.vormu.invoke('get_profile').then((p) => Object.keys(p))"),
              json({{"ok",
                     {"id", "name", "landName", "avatarId", "flagColor1", "flagColor2", "flagSign", "difficulty",
                      "email", "createdAt", "updatedAt"}}}));

    struct Case {
        std::string script;
        json want;
    };
    const Case cases[] = {
        {"window.vormu.invoke('get_profile_by_name', {name: 5})",
         {{"err", "invalid args `name` for command `get_profile_by_name`: invalid type: integer `5`, expected a string"}}},
        {"window.vormu.invoke('lobby_join_room', {})",
         {{"err", "invalid args `roomId` for command `lobby_join_room`: command lobby_join_room missing required key roomId"}}},
        {"window.vormu.invoke('set_anim_speed', {value: 2.5})",
         {{"err", "invalid args `value` for command `set_anim_speed`: invalid type: floating point `2.5`, expected i32"}}},
        {"window.vormu.invoke('update_profile', {patch: {landName: 'Северная марка'}}).then((p) => p.landName)",
         {{"ok", "Северная марка"}}},
        {"window.vormu.invoke('get_profile').then((p) => [p.id, p.landName])", {{"ok", {1, "Северная марка"}}}},
        {"window.vormu.invoke('get_profile_by_name', {name: 'нет такого'})", {{"ok", nullptr}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(call(*page, c.script), c.want);
    }
}

// A NUL or another control character in the chosen folder is refused before anything is made:
// the system would take the NUL as the end of the path.
TEST_F(Commands, InstallRootWithAControlCharacterIsRefused)
{
    auto page = start();
    ASSERT_TRUE(page);
    const fs::path file = launcher_dir_ / "install_path.txt";
    const std::string kept = (dir_.path() / "kept").string();
    EXPECT_EQ(call(*page, "window.vormu.invoke('set_install_root', {path: " + json(kept).dump() + "})"),
              json({{"ok", kept}}));

    for (const std::string& tail : {std::string("games\0/evil", 11), std::string("games\x07")}) {
        const std::string path = (dir_.path() / tail).string();
        SCOPED_TRACE(json(path).dump());
        EXPECT_EQ(call(*page, "window.vormu.invoke('set_install_root', {path: " + json(path).dump() + "})"),
                  json({{"err", "создать " + path + ": Invalid argument (os error 22)"}}));
        EXPECT_FALSE(fs::exists(dir_.path() / "games"));
        EXPECT_EQ(read_file(file), kept);
    }
    EXPECT_EQ(call(*page, "window.vormu.invoke('get_install_info')"),
              json({{"ok", {{"root", kept}, {"needs_choice", false}}}}));
}

}  // namespace
}  // namespace vt::test
