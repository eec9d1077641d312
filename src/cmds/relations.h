#pragma once
// Friends and blacklist: a change is stored locally first and then offered to the hub; the
// lists and friend counts come from the hub, or from the local table when it cannot answer.

#include "base/result.h"
#include "cmds/app_state.h"
#include "db/queries.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace vt::cmds {

inline constexpr std::string_view UnknownKindText = "unknown relation kind: ";
inline constexpr std::string_view InvalidPeerText = "invalid peer";

// {"friends": [...], "blacklist": [...]}.
nlohmann::ordered_json relation_lists_json(const db::RelationLists& lists);

boost::asio::awaitable<Result<void>> set_relation(AppState& state, std::string owner, std::string peer,
                                                  std::string kind, bool on);
boost::asio::awaitable<Result<db::RelationLists>> get_relations(AppState& state, std::string owner);
boost::asio::awaitable<Result<std::int64_t>> get_friend_count(AppState& state, std::string peer);

}  // namespace vt::cmds
