#pragma once
// What a network game start needs from the lobby: the seats, the own seat, the seed, the
// room's settings and title, and which save folder the game writes and loads. Plain copies,
// built under the state lock by NetService and used by the game start.

#include "net/lobby/lobby_state.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vt::lobby {

struct LaunchPlayer {
    std::string name;
    std::string land;
    Uuid peer_id{};
    std::uint8_t color1 = 0;
    std::uint8_t color2 = 0;
    std::uint16_t sign = 0;
    std::uint16_t avatar = 0;  // the avatar number, not the avatar id
    std::uint8_t difficulty = 0;
    bool operator==(const LaunchPlayer&) const = default;
};

struct LaunchInfo {
    std::vector<LaunchPlayer> players;  // seat order
    std::size_t me = 0;                 // the own seat
    std::uint32_t seed = 0;
    RoomSettings settings;
    std::string title;
    std::string game_id;       // the save folder the game writes
    std::string load_game_id;  // "" when no save is continued
    std::optional<std::uint32_t> load_turn;
    bool operator==(const LaunchInfo&) const = default;
};

// The seat of a player known in `state`; none for an unknown peer.
std::optional<LaunchPlayer> launch_player(const LobbyState& state, const Uuid& peer_id);

// Fills game_id, load_game_id and load_turn from the room's settings: without a save the game
// is named after the room; a continued branch keeps the save's own id.
void apply_game_ids(LaunchInfo& info, const Uuid& room_id);

// The host's seed: the low 32 bits of the clock in nanoseconds since the epoch (0 before
// 1970) XOR the process id.
std::uint32_t draw_seed();

}  // namespace vt::lobby
