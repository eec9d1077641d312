#pragma once
// The game commands that start nothing: saved games and rooms from them, the game's
// preferences, turn sounds and the two chat bridge commands. All run on the GTK thread except
// list_autosaves, which runs on a task thread (it waits for the hub).

#include "base/result.h"
#include "cmds/app_state.h"
#include "game/local_prefs.h"
#include "net/hub/uuid.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>

namespace vt::cmds {

// The saved games with their titles: local ones first, then the hub's ("titles_get"), which
// are stored when not blank. A hub failure keeps the local titles.
Result<nlohmann::ordered_json> list_autosaves(AppState& state, const std::filesystem::path& game_dir);
Result<void> delete_autosave(AppState& state, const std::filesystem::path& game_dir, const std::string& game_id);
// A two-player room that continues the save: its settings from the save, the turn clocks and
// test mode from its meta.json, load_save always set.
Result<hub::Uuid> lobby_create_room_from_save(AppState& state, const std::filesystem::path& game_dir,
                                              std::string title, const std::string& game_id, std::uint32_t turn,
                                              bool continue_branch);

Result<void> set_pref(const std::filesystem::path& game_dir, const game::PrefSetting& setting, std::int32_t value);

nlohmann::ordered_json get_turn_signal(const std::filesystem::path& game_dir);
// The clip's length in seconds.
Result<double> set_turn_signal(const std::filesystem::path& game_dir, const std::string& tier,
                               const std::string& wav_base64);
Result<void> reset_turn_signal(const std::filesystem::path& game_dir, const std::string& tier);
Result<std::string> get_turn_signal_clip(const std::filesystem::path& game_dir, const std::string& tier);
Result<std::string> get_turn_signal_standard(const std::filesystem::path& game_dir, const std::string& tier);

}  // namespace vt::cmds
