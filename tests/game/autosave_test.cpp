/*
 * Checks the listing of saved games, the room settings file beside a save, the game id rule and
 * the titles taken from the hub's JSON. The folder tests work on real files in a temporary
 * directory: the fixture writes a game's folder, its meta.json and its turn files, lists them,
 * then looks an entry up by game id. Files have to be in place before the listing, since the
 * checks look at the returned entries. The id and title tests use values in memory.
 */
#include "game/autosave.h"

#include "fs/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <filesystem>

namespace vt::game {
namespace {
namespace fs = std::filesystem;

class Autosave : public ::testing::Test {
protected:
    fs::path save(const std::string& name, std::string_view meta)
    {
        const fs::path folder = autosave_root(dir_.path()) / name;
        fs::create_directories(folder);
        if (!meta.empty())
            test::write_file(folder / "meta.json", meta);
        return folder;
    }
    // The fixed modification time lets a test compare a turn's time exactly. It is set after the
    // write, which would otherwise stamp the current time.
    void turn_file(const fs::path& folder, const std::string& name, std::string_view bytes = "x", time_t mtime = 1000)
    {
        test::write_file(folder / name, bytes);
        utimbuf times{mtime, mtime};
        ::utime((folder / name).c_str(), &times);
    }
    std::vector<AutosaveEntry> list()
    {
        auto r = autosave::list(dir_.path());
        EXPECT_TRUE(r) << (r ? "" : r.error().text);
        return r ? r.value() : std::vector<AutosaveEntry>{};
    }
    // The result points into the given vector, which must outlive it. For an unknown id the
    // failure is recorded and an empty static entry keeps the reference valid.
    const AutosaveEntry& only(const std::vector<AutosaveEntry>& all, std::string_view id)
    {
        const AutosaveEntry* e = find_autosave_entry(all, id);
        EXPECT_NE(e, nullptr) << id;
        static const AutosaveEntry none;
        return e ? *e : none;
    }

    test::TempDir dir_{"vt-autosave"};
};

TEST_F(Autosave, NoFolderIsAnEmptyList)
{
    EXPECT_TRUE(list().empty());
    fs::create_directories(dir_.path() / "save");
    test::write_file(autosave_root(dir_.path()), "a file in the folder's place");
    auto r = autosave::list(dir_.path());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "Not a directory (os error 20)");
}

TEST_F(Autosave, WhichFoldersAreListed)
{
    // Only g1 and g3 are expected. An id that is empty or not a string, a missing or broken
    // meta.json, a plain file and a symbolic link are passed over without failing the listing.
    save("good", R"({"game_id":"g1"})");
    save("empty_id", R"({"game_id":""})");
    save("number_id", R"({"game_id":5})");
    save("no_meta", "");
    save("bad_json", R"({"game_id":"g2",)");
    save("other_name", R"({"game_id":"g3"})");  // the folder's name is not compared
    test::write_file(autosave_root(dir_.path()) / "file.json", R"({"game_id":"g4"})");
    fs::create_directory_symlink(autosave_root(dir_.path()) / "good", autosave_root(dir_.path()) / "link");

    std::vector<std::string> want;  // the folder's own listing order
    for (const auto& e : fs::directory_iterator(autosave_root(dir_.path()))) {
        const std::string n = e.path().filename().string();
        if (n == "good")
            want.push_back("g1");
        if (n == "other_name")
            want.push_back("g3");
    }
    std::vector<std::string> got;
    for (const auto& e : list())
        got.push_back(e.game_id);
    EXPECT_EQ(got, want);
}

TEST_F(Autosave, MetaFieldsWithTheirFallbacks)
{
    // Windows-1251: "Ёж" is A8 E6.
    save("full", "{\"game_id\":\"full\",\"created_unix\":-5,\"updated_unix\":170,\"last_turn\":4294967297,"
                 "\"my_role\":\"client\",\"players\":[{\"slot\":0,\"name\":\"\xA8\xE6\",\"avatar\":3},"
                 "{\"slot\":1,\"name\":\"\",\"avatar\":4,\"control\":2},{\"slot\":2,\"avatar\":1},7,"
                 "{\"slot\":3,\"name\":\"c\",\"avatar\":5,\"control\":3}],"
                 "\"solo_bot\":2,\"ally_race\":4,\"ai_difficulty\":5,\"test_mode\":3,"
                 "\"turn_clock_base_sec\":60,\"turn_clock_turn_sec\":-30,\"turn_clock_battle_sec\":2.0}");
    // Either sign is enough for solo: here the role says it while the flag is 0, in the next
    // folder the flag is 1 while the role is host.
    save("solo_by_role", R"({"game_id":"r","solo":0,"my_role":"solo","ai_players":9223372036854775808})");
    save("solo_by_flag", R"({"game_id":"f","solo":1,"my_role":"host","created_unix":2.0})");
    save("bare", R"({"game_id":"bare"})");
    const auto all = list();

    const AutosaveEntry& full = only(all, "full");
    EXPECT_EQ(full.created_unix, -5);
    EXPECT_EQ(full.updated_unix, 170);
    EXPECT_EQ(full.last_turn, 1);  // low 32 bits
    EXPECT_EQ(full.my_role, "client");
    EXPECT_FALSE(full.solo);
    // Five array items give three players: the object without a name and the bare 7 are dropped,
    // while an empty name is kept.
    ASSERT_EQ(full.players.size(), 3u);
    // The name's two bytes are not valid UTF-8, yet the file is read and the name converted. The
    // control was absent and falls back to 1.
    EXPECT_EQ(full.players[0], (AutosaveSlot{0, "Ёж", 3, 1}));
    EXPECT_EQ(full.players[1], (AutosaveSlot{1, "", 4, 2}));
    EXPECT_EQ(full.ai_players, 2);  // counted: controls 1, 2, 3
    EXPECT_EQ(full.solo_bot, 2);
    EXPECT_EQ(full.ally_race, 4);
    EXPECT_EQ(full.ai_difficulty, 5);
    EXPECT_TRUE(full.test_mode);
    EXPECT_EQ(full.turn_clock_base_sec, 60u);
    EXPECT_EQ(full.turn_clock_turn_sec, 0u);    // negative
    EXPECT_EQ(full.turn_clock_battle_sec, 0u);  // 2.0 is not an integer

    const AutosaveEntry& by_role = only(all, "r");
    EXPECT_TRUE(by_role.solo);
    EXPECT_EQ(by_role.ai_players, 0);  // 2^63 counts as absent: counted from no players
    EXPECT_TRUE(only(all, "f").solo);
    EXPECT_EQ(only(all, "f").created_unix, 0);

    const AutosaveEntry& bare = only(all, "bare");
    EXPECT_EQ(bare.my_role, "host");
    EXPECT_FALSE(bare.solo);
    EXPECT_EQ(bare.ai_difficulty, -1);
    EXPECT_FALSE(bare.title);
    EXPECT_FALSE(bare.settings);
}

TEST_F(Autosave, TurnsFromTheFileNames)
{
    const fs::path f = save("turns", R"({"game_id":"t"})");
    // Turn 3 is spread over three files that merge into one entry. Its time is 300, the newest of
    // 100, 300 and 200, though that belongs to the map file.
    turn_file(f, "turn_3_host.lan", "x", 100);
    turn_file(f, "map_3_host.lan", "x", 300);
    turn_file(f, "turn_3_client.lan", "x", 200);
    // A turn file alone sets no flag: turn 9 stays all false, while 3 and 10 have a map file and
    // carry one each. Turn 9 must also come before 10, which sorting the names as text would
    // reverse.
    turn_file(f, "turn_9_host.lan");
    turn_file(f, "turn_10_solo.lan");
    turn_file(f, "map_10_solo.lan");
    turn_file(f, "turn_+7_host.lan");
    turn_file(f, "turn_5_guest.lan");
    for (const char* ignored : {"turn_x_host.lan", "turn__host.lan", "turn_5.lan", "turn_5_host.sav", "turn_8_host.LAN",
                                "save_4_host.lan", "turn_99999999999_host.lan"})
        turn_file(f, ignored);
    turn_file(f, "turn_6_host.lan", "");  // empty
    // The list is a temporary that ends with this statement, so turns has to be a copy; a
    // reference would dangle.
    const auto turns = only(list(), "t").turns;
    const std::vector<AutosaveTurn> want = {
        {3, true, false, false, 300},
        {5, false, false, false, 1000},
        {7, false, false, false, 1000},
        {9, false, false, false, 1000},
        {10, false, false, true, 1000},
    };
    EXPECT_EQ(turns, want);
}

TEST_F(Autosave, RoomSettingsOfAFolder)
{
    const fs::path good = save("good", R"({"game_id":"good"})");
    hub::RoomSettings s;
    s.map_water = 4;
    test::write_file(good / "room_settings.json", s.to_json_pretty());
    // Unreadable settings cost the folder nothing else: its entry is still listed, and the reason
    // goes to the log.
    const fs::path bad = save("bad", R"({"game_id":"bad"})");
    test::write_file(bad / "room_settings.json", R"({"map_water": 300})");

    ::testing::internal::CaptureStderr();
    const auto all = list();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(only(all, "good").settings, s);
    EXPECT_FALSE(only(all, "bad").settings);
    EXPECT_NE(log.find("[autosave] room_settings.json in " + bad.string() + " unreadable: "), std::string::npos);
}

TEST_F(Autosave, WriteRoomSettingsCases)
{
    const fs::path root = autosave_root(dir_.path());
    hub::RoomSettings given;
    given.map_hill = 4;
    auto file = [&](const std::string& id) { return test::read_file(root / id / "room_settings.json"); };

    EXPECT_TRUE(autosave::write_room_settings(dir_.path(), "", "", std::nullopt, given));
    EXPECT_FALSE(fs::exists(root));

    // A new game has neither a loaded id nor a number. The text goes to a .tmp file that is then
    // renamed, so no .tmp remains after success.
    ASSERT_TRUE(autosave::write_room_settings(dir_.path(), "new", "", std::nullopt, given));
    EXPECT_EQ(file("new"), given.to_json_pretty());
    EXPECT_FALSE(fs::exists(root / "new" / "room_settings.json.tmp"));

    // Continuing in its own folder keeps the folder's file.
    test::write_file(root / "new" / "room_settings.json", "kept");
    // The word "kept" is not settings text, so finding it unchanged shows that neither call
    // rewrote the file. An empty loaded id with a number also counts as continuing.
    ASSERT_TRUE(autosave::write_room_settings(dir_.path(), "new", "new", 4, given));
    ASSERT_TRUE(autosave::write_room_settings(dir_.path(), "new", "", 4, given));
    EXPECT_EQ(file("new"), "kept");

    // A branch copies the loaded game's bytes; without them it writes nothing.
    ASSERT_TRUE(autosave::write_room_settings(dir_.path(), "branch", "new", 4, given));
    EXPECT_EQ(file("branch"), "kept");
    ASSERT_TRUE(autosave::write_room_settings(dir_.path(), "branch2", "missing", 4, given));
    EXPECT_FALSE(fs::exists(root / "branch2"));

    EXPECT_EQ(autosave::write_room_settings(dir_.path(), "a/b", "", std::nullopt, given).error().text,
              "invalid game_id: a/b");
    EXPECT_EQ(autosave::write_room_settings(dir_.path(), "ok", "../x", 1, given).error().text,
              "invalid load_game_id: ../x");

    // A folder where the file goes: the rename's error, the temporary file left behind.
    fs::create_directories(root / "blocked" / "room_settings.json" / "inside");
    auto r = autosave::write_room_settings(dir_.path(), "blocked", "", std::nullopt, given);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "Is a directory (os error 21)");
    EXPECT_TRUE(fs::exists(root / "blocked" / "room_settings.json.tmp"));
}

TEST(GameId, Rule)
{
    const std::string longest(63, 'x'), too_long(64, 'x');
    // The views point at the two strings above, which must outlive the table. A dot may stand
    // inside or last, but not first or doubled. The NUL case passes its length, because a view of
    // the bare literal would stop after the a and be a valid id.
    const std::pair<std::string_view, bool> cases[] = {
        {"a", true},           {"3f1c-9a_b.c", true}, {longest, true},              {too_long, false},
        {"", false},           {".hidden", false},    {"a..b", false},              {"a/b", false},
        {"a\\b", false},       {"a b", false},        {"ё", false},                 {"a.b.", true},
        {std::string_view("a\0b", 3), false},
    };
    for (auto [id, ok] : cases) {
        SCOPED_TRACE(std::string(id));
        EXPECT_EQ(is_valid_game_id(id), ok);
    }
}

TEST(GameTitles, FromTheHubsReply)
{
    const auto j = nlohmann::json::parse(
        R"([{"game_id":"a","title":"A"},{"game_id":"b"},{"game_id":"c","title":""},{"game_id":1,"title":"x"},5,
            {"game_id":"a","title":"A2"}])");
    // Items lacking a string id or a string title are skipped. An empty title is kept, and of two
    // titles for one id the later wins.
    const auto m = game_titles_from_json(j);
    EXPECT_EQ(m, (std::unordered_map<std::string, std::string>{{"a", "A2"}, {"c", ""}}));
    EXPECT_TRUE(game_titles_from_json(nlohmann::json::object()).empty());
}

// A title is set by a room's host and reaches every member: cut as a room title over the hub,
// never inside a character.
TEST(GameTitles, AHostsLongTitleIsCutAsARoomTitle)
{
    const std::string pair = "\xF0\x9F\x98\x80";  // two UTF-16 units
    nlohmann::json j = nlohmann::json::array();
    j.push_back({{"game_id", "long"}, {"title", std::string(100000, 'x')}});
    // 63 + 2 makes 65 units, one over the limit of 64. Cutting at 64 would split the pair, so the
    // whole character goes and 63 remain.
    j.push_back({{"game_id", "pair"}, {"title", std::string(63, 'y') + pair}});
    const auto m = game_titles_from_json(j);
    EXPECT_EQ(m.at("long"), std::string(64, 'x'));
    EXPECT_EQ(m.at("pair"), std::string(63, 'y'));
}

}  // namespace
}  // namespace vt::game
