#pragma once
// The game's autosaves: one folder per game id under save/auto_lan of the game folder, with
// the game's meta.json (Windows-1251 JSON), the launcher's room_settings.json and the turn
// files. Listing reads whatever is on disk; nothing here locks. Any thread.

#include "base/result.h"
#include "net/hub/room_settings.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vt::game {

// 1 to 63 bytes of ASCII letters, digits, "-", "." and "_", not starting with "." and without
// "..": the game uses the id as a folder name.
bool is_valid_game_id(std::string_view id);

// save/auto_lan of the game folder.
std::filesystem::path autosave_root(const std::filesystem::path& game_dir);

struct AutosaveSlot {
    std::int32_t slot = 0;
    std::string name;
    std::int32_t avatar = 0;
    std::int32_t control = 1;
    bool operator==(const AutosaveSlot&) const = default;
};

struct AutosaveTurn {
    std::uint32_t turn = 0;
    bool has_host = false;
    bool has_client = false;
    bool has_solo = false;
    std::int64_t mtime_unix = 0;
    bool operator==(const AutosaveTurn&) const = default;
};

struct AutosaveEntry {
    std::string game_id;
    std::int64_t created_unix = 0;
    std::int64_t updated_unix = 0;
    std::int32_t last_turn = 0;
    std::string my_role;
    bool solo = false;
    std::int32_t solo_bot = 0;
    std::int32_t ai_players = 0;
    std::int32_t ally_race = 0;
    std::int32_t ai_difficulty = -1;
    bool test_mode = false;
    std::optional<std::string> title;
    std::vector<AutosaveSlot> players;
    std::vector<AutosaveTurn> turns;
    std::uint32_t turn_clock_base_sec = 0;
    std::uint32_t turn_clock_turn_sec = 0;
    std::uint32_t turn_clock_battle_sec = 0;
    std::optional<hub::RoomSettings> settings;
};

nlohmann::ordered_json autosave_json(const AutosaveEntry& entry);
nlohmann::ordered_json autosave_json(const std::vector<AutosaveEntry>& entries);

namespace autosave {

// The files of one turn: [kind][role], kind 0 turn file, 1 map file; role 0 host, 1 client,
// 2 solo.
struct TurnFiles {
    bool present[2][3] = {};
    std::int64_t mtime_unix = 0;
};

// Ascending by turn; a role counts when both its files are there.
std::vector<AutosaveTurn> collect_turns(const std::map<std::uint32_t, TurnFiles>& turns);

// The saved games in the order the folder lists them, titles unset. No auto_lan folder is an
// empty list; another failure to open it is the system's error text.
Result<std::vector<AutosaveEntry>> list(const std::filesystem::path& game_dir);

// Keeps the room's settings beside the game's autosave: the given settings for a new game, a
// copy of the loaded game's file for a branch, nothing when the game continues in its own
// folder. Errors: the id texts, or the failing step's system error text.
Result<void> write_room_settings(const std::filesystem::path& game_dir, const std::string& game_id,
                                 const std::string& load_game_id, std::optional<std::uint32_t> load_turn,
                                 const hub::RoomSettings& settings);

}  // namespace autosave

// The first entry of exactly this game id, or nullptr.
const AutosaveEntry* find_autosave_entry(const std::vector<AutosaveEntry>& entries, std::string_view game_id);

// "titles" of a titles_get reply: items with a string game_id and title; a later repeat wins.
std::unordered_map<std::string, std::string> game_titles_from_json(const nlohmann::json& titles);

}  // namespace vt::game
