/*
 * Builds the pieces of a game start: a seat copied out of the players map, the ids of the save
 * folders to write and to load, and a seed. launch_player reads the state without locking it, so
 * its caller holds the state lock.
 */
#include "net/lobby/launch_info.h"

#include <unistd.h>

#include <chrono>

namespace vt::lobby {

std::optional<LaunchPlayer> launch_player(const LobbyState& state, const Uuid& peer_id)
{
    auto it = state.players.find(peer_id);
    if (it == state.players.end())
        return std::nullopt;
    const LobbyPlayer& p = it->second;
    return LaunchPlayer{p.name,        p.land_name,    peer_id, p.flag_color1, p.flag_color2,
                        p.flag_sign,   p.avatar_index, p.difficulty};
}

void apply_game_ids(LaunchInfo& info, const Uuid& room_id)
{
    const auto& save = info.settings.load_save;
    if (!save) {
        info.game_id = hub::uuid_text(room_id);
        info.load_game_id.clear();
        info.load_turn.reset();
        return;
    }
    // With save S and room R, continuing the branch writes to S and otherwise to R; both cases
    // load S.
    info.game_id = save->continue_branch ? save->game_id : hub::uuid_text(room_id);
    info.load_game_id = save->game_id;
    info.load_turn = save->turn;
}

std::uint32_t draw_seed()
{
    using namespace std::chrono;
    const auto since = system_clock::now().time_since_epoch();
    std::uint32_t t = 0;
    if (since.count() >= 0) {
        const auto s = static_cast<std::uint64_t>(duration_cast<seconds>(since).count());
        const auto n = static_cast<std::uint64_t>(duration_cast<nanoseconds>(since - seconds(s)).count());
        // Even if the 64-bit sum wraps, its low 32 bits stay right.
        t = static_cast<std::uint32_t>(s * 1'000'000'000ull + n);
    }
    return t ^ static_cast<std::uint32_t>(::getpid());
}

}  // namespace vt::lobby
