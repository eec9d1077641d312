#pragma once
// mp_session.ini: what the game reads at start-up (seed, own seat, game ids for saving and
// loading, every room setting, one block per player), in the game's Windows-1251, LF line
// ends, written in place. Right after it the room's settings are kept in the autosave folder.
// Runs on the starting command's thread; no lock (the last writer wins).

#include "base/result.h"
#include "net/hub/room_settings.h"
#include "net/lobby/launch_info.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::game {

inline constexpr std::string_view SessionFileName = "mp_session.ini";

struct SessionFile {
    std::uint32_t seed = 0;
    hub::RoomSettings settings;
    std::vector<lobby::LaunchPlayer> players;
    std::size_t me = 0;
    std::string game_id;
    std::string load_game_id;  // "" when no save is loaded
    std::optional<std::uint32_t> load_turn;
};

// The file's text before encoding; `ts_ms` goes into the header line.
std::string session_ini_text(const SessionFile& session, std::uint64_t ts_ms);

// Every control character (C0, DEL, C1) becomes a space; nothing else changes.
std::string session_ini_value(std::string_view text);

// Checks both game ids, writes game_dir/mp_session.ini and keeps the room settings
// (a failure there is only logged). Errors: "invalid game_id: <id>",
// "invalid load_game_id: <id>", or the system's error text of the write alone.
Result<void> write_session_ini(const std::filesystem::path& game_dir, const SessionFile& session);

}  // namespace vt::game
