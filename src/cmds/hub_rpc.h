#pragma once
// Requests to the hub: hub_rpc_call sends one through the running lobby service and waits at
// most 10 s for its reply, turning every failure into one text; the reply readers never fail
// on the reply's shape; HubRpcMethods lists what the launcher asks the hub.
//
// hub_rpc_call suspends its coroutine (no thread waits); hub_rpc_call_blocking is the same
// call for a plain task thread. Neither holds a lock while waiting.

#include "base/result.h"
#include "cmds/app_state.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vt::cmds {

using RpcLimit = std::optional<std::chrono::milliseconds>;  // none: the state's setting
inline constexpr std::string_view RpcTimeoutText = "сервер не ответил (таймаут)";
inline constexpr std::string_view RpcLostText = "связь с сервером потеряна";

// Why a request got no data, for the commands that treat a refusal apart from silence.
struct RpcFailure {
    enum class Kind {
        NotSent,     // the lobby service refused it (stopped, transport closed)
        HubRefused,  // the hub answered not ok
        Lost,        // the link ended while waiting
        TimedOut,
    };
    Kind kind;
    std::string text;
};
boost::asio::awaitable<Result<nlohmann::json, RpcFailure>> hub_rpc_request(AppState& state, std::string method,
                                                                           nlohmann::json params,
                                                                           std::optional<std::chrono::milliseconds> limit = {});

// The reply's data, or: the service's error text (stopped, transport refused), the hub's own
// error text (possibly empty), RpcLostText, RpcTimeoutText. The limit is the state's
// (HubRpcLimit unless a test shortened it) unless one is given.
boost::asio::awaitable<Result<nlohmann::json>> hub_rpc_call(AppState& state, std::string method,
                                                            nlohmann::json params, RpcLimit limit = {});
Result<nlohmann::json> hub_rpc_call_blocking(AppState& state, std::string method, nlohmann::json params,
                                             RpcLimit limit = {});

// ---- reading reply data: a key exists only in an object; nothing here fails ----
namespace reply {

// The member, or nullptr when `v` is no object or has no such key.
const nlohmann::json* member(const nlohmann::json& v, std::string_view key);
// A JSON integer within the signed 64-bit range; none for anything else.
std::optional<std::int64_t> integer_if(const nlohmann::json* v);
// integer_if, 0 otherwise.
std::int64_t integer(const nlohmann::json& v, std::string_view key);
// The profile's 32-bit fields: integer() cut to its low 32 bits.
std::int32_t low32(const nlohmann::json& v, std::string_view key);
// A JSON string's text, "" for anything else.
std::string text(const nlohmann::json& v, std::string_view key);
// The string elements of an array, others skipped; empty for anything else.
std::vector<std::string> texts(const nlohmann::json& v, std::string_view key);
// The elements of an array; empty for anything else.
std::vector<nlohmann::json> list(const nlohmann::json& v, std::string_view key);

}  // namespace reply

// ---- the methods the launcher asks the hub ----

struct HubRpcMethod {
    std::string_view name;
    std::span<const std::string_view> params;  // in the order the sender adds them
    bool awaited;  // false: sent without waiting (NetService::rpc_send, receiver dropped)
};

namespace rpc_params {
inline constexpr std::array<std::string_view, 5> DmSend{"from", "to", "text", "room_id", "room_title"};
inline constexpr std::array<std::string_view, 2> OwnerPeer{"owner", "peer"};
inline constexpr std::array<std::string_view, 1> Owner{"owner"};
inline constexpr std::array<std::string_view, 2> DmImport{"owner", "msgs"};
inline constexpr std::array<std::string_view, 4> RelationSet{"owner", "peer", "kind", "on"};
inline constexpr std::array<std::string_view, 1> Peer{"peer"};
inline constexpr std::array<std::string_view, 3> NotePut{"owner", "peer", "text"};
inline constexpr std::array<std::string_view, 1> Name{"name"};
inline constexpr std::array<std::string_view, 8> ProfilePut{"name",        "land_name",  "avatar_id",
                                                            "flag_color1", "flag_color2", "flag_sign",
                                                            "difficulty",  "updated_ms"};
inline constexpr std::array<std::string_view, 1> TitlesGet{"game_ids"};
inline constexpr std::array<std::string_view, 2> TitlePut{"game_id", "title"};
inline constexpr std::array<std::string_view, 1> Nick{"nick"};
}  // namespace rpc_params

inline constexpr std::array<HubRpcMethod, 14> HubRpcMethods{{
    {"dm_send", rpc_params::DmSend, true},
    {"dm_history", rpc_params::OwnerPeer, true},
    {"dm_dialogs", rpc_params::Owner, true},
    {"dm_import", rpc_params::DmImport, true},
    {"relations_get", rpc_params::Owner, true},
    {"relation_set", rpc_params::RelationSet, true},
    {"friend_count", rpc_params::Peer, true},
    {"note_get", rpc_params::OwnerPeer, true},
    {"note_put", rpc_params::NotePut, true},
    {"profile_get", rpc_params::Name, true},
    {"profile_put", rpc_params::ProfilePut, false},
    {"titles_get", rpc_params::TitlesGet, true},
    {"title_put", rpc_params::TitlePut, false},
    {"account_rename", rpc_params::Nick, true},
}};

// The catalogue's entry of this name, or nullptr.
const HubRpcMethod* find_rpc_method(std::string_view name);

}  // namespace vt::cmds
