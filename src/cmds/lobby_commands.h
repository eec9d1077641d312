#pragma once
// The lobby commands: entering the lobby (lobby_start, a coroutine on the task runtime) and
// the synchronous workers over NetService that the page calls on the GTK thread. Every error
// is the service's text, handed to the page unchanged.

#include "base/result.h"
#include "cmds/app_state.h"
#include "net/hub/records.h"
#include "net/hub/room_settings.h"
#include "profile/profile.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vt::cmds {

inline constexpr std::string_view NicknameRuleText = "nickname must be 1..=32 chars";

// How long lobby_start gives the hub to refuse the sign-in, twice.
inline constexpr std::chrono::milliseconds SignInCheck{500};

// Finds or creates the profile of the trimmed nickname, starts the lobby service with it and
// the stored account token, stops again when the hub refuses the sign-in within the two
// checks, then takes the hub's copy of the profile when it is newer or sends the local one.
boost::asio::awaitable<Result<profile::Profile>> lobby_start(AppState& state, std::string nickname,
                                                             std::vector<std::string> avatar_ids);

// The values the lobby service announces for a stored profile: negative flag values as 0,
// cut to their widths, difficulty limited to 0..6, the avatar number from the avatar id.
lobby::OwnProfile own_profile(const profile::Profile& p, std::string name);

Result<void> lobby_send_chat(AppState& state, const std::string& text, const std::optional<hub::Uuid>& room_id,
                             std::optional<hub::ChatLang> lang);
Result<hub::Uuid> lobby_create_room(AppState& state, std::string title, std::uint8_t max_players,
                                    std::optional<hub::RoomSettings> settings);
Result<void> lobby_join_room(AppState& state, const hub::Uuid& room_id);
Result<void> lobby_leave_room(AppState& state);
Result<void> lobby_close_room(AppState& state, const hub::Uuid& room_id);
Result<void> lobby_update_room_settings(AppState& state, const hub::Uuid& room_id, hub::RoomSettings settings);
Result<void> lobby_update_self_profile(AppState& state, std::string profile_name, std::string avatar_id,
                                       std::uint8_t flag_color1, std::uint8_t flag_color2, std::uint16_t flag_sign,
                                       std::string land_name, std::uint8_t difficulty);
Result<void> lobby_set_self_difficulty(AppState& state, std::uint8_t difficulty);

}  // namespace vt::cmds
