#pragma once
// Private notes (on the hub only, no local copy) and other players' profiles (the hub's copy,
// else the local one of that name).

#include "base/result.h"
#include "cmds/app_state.h"
#include "profile/profile.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace vt::cmds {

boost::asio::awaitable<Result<std::string>> get_note(AppState& state, std::string owner, std::string peer);
boost::asio::awaitable<Result<void>> put_note(AppState& state, std::string owner, std::string peer, std::string text);

// The profile the hub sends for `name` (id 0, no e-mail, both times from "updated_ms").
profile::Profile peer_profile_from_json(const nlohmann::json& hub_profile, const std::string& name);
boost::asio::awaitable<Result<std::optional<profile::Profile>>> get_peer_profile(AppState& state, std::string name);

}  // namespace vt::cmds
