#pragma once
// LobbyMessage: the body of every hub frame, one of 19 kinds, told apart by the member "kind"
// of the body object (or the first element of its array form). The same messages go both
// ways. Kind values are the variant's index and the order of the names in errors.

#include "net/hub/json_fields.h"
#include "net/hub/records.h"
#include "net/hub/room_settings.h"
#include "net/hub/uuid.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vt::hub {

namespace msg {

// A client announces itself; sent after every connect and on every profile change.
struct Hello {
    std::string profile_name;
    std::string avatar_id;
    std::uint16_t tcp_port = 0;  // always 0 from us, ignored on receipt
    std::uint8_t flag_color1 = 0;
    std::uint8_t flag_color2 = 0;
    std::uint16_t flag_sign = 0;
    std::string land_name;
    std::uint16_t avatar_index = 0;
    std::uint8_t difficulty = 2;
    static const json::RecordDesc<Hello>& fields();
    bool operator==(const Hello&) const = default;
};

struct Auth {
    std::string token;
    static const json::RecordDesc<Auth>& fields();
    bool operator==(const Auth&) const = default;
};

struct PeerList {
    std::vector<WirePeer> peers;
    static const json::RecordDesc<PeerList>& fields();
    bool operator==(const PeerList&) const = default;
};

struct Bye {
    static const json::RecordDesc<Bye>& fields();
    bool operator==(const Bye&) const = default;
};

struct PeerProfileUpdated {
    std::string profile_name;
    std::string avatar_id;
    std::uint8_t flag_color1 = 0;
    std::uint8_t flag_color2 = 0;
    std::uint16_t flag_sign = 0;
    std::string land_name;
    std::uint16_t avatar_index = 0;
    std::uint8_t difficulty = 2;
    static const json::RecordDesc<PeerProfileUpdated>& fields();
    bool operator==(const PeerProfileUpdated&) const = default;
};

struct Chat {
    std::optional<Uuid> room_id;  // none: the global channel
    std::string text;
    std::uint64_t ts_ms = 0;
    ChatLang lang = ChatLang::Ru;
    std::string from_name;
    bool from_game = false;
    static const json::RecordDesc<Chat>& fields();
    bool operator==(const Chat&) const = default;
};

struct HubError {
    std::string code;
    std::string message;
    static const json::RecordDesc<HubError>& fields();
    bool operator==(const HubError&) const = default;
};

struct Rpc {
    std::uint64_t id = 0;
    std::string method;
    nlohmann::json params;  // null when none
    static const json::RecordDesc<Rpc>& fields();
    bool operator==(const Rpc&) const = default;
};

struct RpcResult {
    std::uint64_t id = 0;
    bool ok = false;
    nlohmann::json data;  // the result when ok
    std::string error;    // the failure text when not ok
    static const json::RecordDesc<RpcResult>& fields();
    bool operator==(const RpcResult&) const = default;
};

struct NickChanged {
    std::string old_name;
    std::string new_name;
    std::string account_id;
    static const json::RecordDesc<NickChanged>& fields();
    bool operator==(const NickChanged&) const = default;
};

struct DmPush {
    std::string from_name;
    std::string text;
    std::int64_t ts_ms = 0;
    std::string room_id;  // any text, not read as a UUID
    std::string room_title;
    static const json::RecordDesc<DmPush>& fields();
    bool operator==(const DmPush&) const = default;
};

struct ChatHistory {
    std::optional<Uuid> room_id;
    std::vector<ChatMsgWire> msgs;
    static const json::RecordDesc<ChatHistory>& fields();
    bool operator==(const ChatHistory&) const = default;
};

struct RoomCreated {
    Uuid room_id{};
    std::string title;
    std::uint8_t max_players = 0;
    static const json::RecordDesc<RoomCreated>& fields();
    bool operator==(const RoomCreated&) const = default;
};

struct RoomSync {
    Uuid room_id{};
    std::string title;
    std::uint8_t max_players = 0;
    RoomSettings settings;
    std::vector<Uuid> members;
    static const json::RecordDesc<RoomSync>& fields();
    bool operator==(const RoomSync&) const = default;
};

struct RoomJoined {
    Uuid room_id{};
    static const json::RecordDesc<RoomJoined>& fields();
    bool operator==(const RoomJoined&) const = default;
};

struct RoomLeft {
    Uuid room_id{};
    static const json::RecordDesc<RoomLeft>& fields();
    bool operator==(const RoomLeft&) const = default;
};

struct RoomClosed {
    Uuid room_id{};
    static const json::RecordDesc<RoomClosed>& fields();
    bool operator==(const RoomClosed&) const = default;
};

struct RoomSettingsUpdated {
    Uuid room_id{};
    RoomSettings settings;
    static const json::RecordDesc<RoomSettingsUpdated>& fields();
    bool operator==(const RoomSettingsUpdated&) const = default;
};

struct RoomStarted {
    Uuid room_id{};
    std::uint32_t seed = 0;
    std::vector<Uuid> members;  // player slot order, the host first
    static const json::RecordDesc<RoomStarted>& fields();
    bool operator==(const RoomStarted&) const = default;
};

}  // namespace msg

enum class Kind : std::uint8_t {
    Hello, Auth, PeerList, Bye, PeerProfileUpdated, Chat, HubError, Rpc, RpcResult, NickChanged,
    DmPush, ChatHistory, RoomCreated, RoomSync, RoomJoined, RoomLeft, RoomClosed,
    RoomSettingsUpdated, RoomStarted,
};
inline constexpr std::size_t KindCount = 19;

std::string_view kind_name(Kind kind);  // "hello", "room_settings_updated", ...

using MessageVariant =
    std::variant<msg::Hello, msg::Auth, msg::PeerList, msg::Bye, msg::PeerProfileUpdated,
                 msg::Chat, msg::HubError, msg::Rpc, msg::RpcResult, msg::NickChanged,
                 msg::DmPush, msg::ChatHistory, msg::RoomCreated, msg::RoomSync,
                 msg::RoomJoined, msg::RoomLeft, msg::RoomClosed, msg::RoomSettingsUpdated,
                 msg::RoomStarted>;

// Use it as the variant it is: std::get_if<msg::Chat>(&m), std::visit(f, m).
class LobbyMessage : public MessageVariant {
public:
    using MessageVariant::MessageVariant;

    Kind kind() const { return static_cast<Kind>(index()); }

    // Compact: "kind" first, then every field of the kind in its order.
    std::string to_json() const;
    // One message from a whole text (the envelope reads its body in place instead).
    static Result<LobbyMessage> from_json(std::string_view text);
    // Exact, case-sensitive; otherwise "unknown variant `x`, expected one of `hello`, ...".
    static Result<Kind> kind_from_name(std::string_view name);
};

}  // namespace vt::hub

namespace vt::hub::json {

template <>
struct Codec<LobbyMessage> {
    static constexpr std::string_view expecting = "internally tagged enum LobbyMessage";
    // Reads as a buffered hub message whatever the source of the surrounding text.
    static Result<void> read(const Ctx& c, const Node& n, LobbyMessage& out);
    static void write(std::string& out, const LobbyMessage& m, int);
};

}  // namespace vt::hub::json
