#pragma once
// Private messages through the hub, kept in the local table chat_private as well: sending one,
// a conversation's history, the list of conversations and the upload of the local copy.
// Coroutines on the task runtime; the database lock is taken only around each statement.

#include "base/result.h"
#include "cmds/app_state.h"
#include "db/queries.h"
#include "net/lobby/payloads.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vt::cmds {

inline constexpr std::string_view MessageRuleText = "message must be 1..=600 bytes";
inline constexpr std::string_view NotInLobbyText = "не в лобби";
inline constexpr std::string_view SelfMessageText = "самому себе писать нельзя";
inline constexpr std::int64_t LocalHistoryLimit = 200;
inline constexpr std::size_t ImportBatch = 200;

// Whether two names denote one player: lower-cased, every white-space character removed, and
// equal; an empty first key matches nothing.
bool same_name(std::string_view a, std::string_view b);

// Readers of the hub's "msgs" and "dialogs" elements, in array order.
std::vector<db::PrivateHistoryEntry> private_messages_from_json(const std::vector<nlohmann::json>& msgs,
                                                                const std::string& owner);
std::vector<db::PrivateDialog> private_dialogs_from_json(const std::vector<nlohmann::json>& dialogs);
// The "msgs" of dm_import for local rows: "from" and "to" by the row's direction.
nlohmann::json private_messages_to_json(std::span<const db::StoredPrivateMessage> rows, const std::string& owner);

nlohmann::ordered_json history_json(const std::vector<db::PrivateHistoryEntry>& entries);
nlohmann::ordered_json dialogs_json(const std::vector<db::PrivateDialog>& dialogs);

// Milliseconds for a message stored without the hub's time: the clock, but strictly later
// than the last such time of the process, so two messages of one millisecond both stay.
std::int64_t next_local_message_ms();

boost::asio::awaitable<Result<lobby::PrivateMessageView>> lobby_send_private(AppState& state, std::string to_name,
                                                                             std::string text,
                                                                             std::optional<std::string> room_id,
                                                                             std::optional<std::string> room_title);
boost::asio::awaitable<Result<std::vector<db::PrivateHistoryEntry>>> get_private_history(AppState& state,
                                                                                         std::string owner,
                                                                                         std::string peer);
boost::asio::awaitable<Result<std::vector<db::PrivateDialog>>> list_private_dialogs(AppState& state,
                                                                                    std::string owner);
// The messages the hub reports imported, over batches of 200, oldest first; a failed batch
// ends the upload with the sum so far.
boost::asio::awaitable<Result<std::int64_t>> sync_private_to_server(AppState& state, std::string owner);

}  // namespace vt::cmds
