#pragma once
// What the hub connection reports to the lobby service, in the order frames and link changes
// occur, over one ChannelReceiver<HubEvent>.

#include "net/hub/channel.h"
#include "net/hub/messages.h"
#include "net/hub/records.h"
#include "net/hub/uuid.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vt::hub {

// One player online as the lobby keeps it; the connection builds one from every hello of
// another client. Field order is the record's order.
struct LobbyPlayer {
    Uuid peer_id{};
    std::string name;
    std::string avatar_id;
    std::string ip;  // always empty: no hub message carries an address
    std::uint8_t flag_color1 = 0;
    std::uint8_t flag_color2 = 0;
    std::uint16_t flag_sign = 0;
    std::string land_name;
    std::uint16_t avatar_index = 0;
    std::uint8_t difficulty = 0;
    bool operator==(const LobbyPlayer&) const = default;
};

namespace event {

struct PeerHello {
    LobbyPlayer player;
    bool operator==(const PeerHello&) const = default;
};
struct PeerArrived {
    Uuid peer_id{};
    bool operator==(const PeerArrived&) const = default;
};
struct PeerLeft {
    Uuid peer_id{};
    bool operator==(const PeerLeft&) const = default;
};
struct PeerList {
    std::vector<WirePeer> peers;
    bool operator==(const PeerList&) const = default;
};
// Every other kind from another client, except rpc_result.
struct Message {
    Uuid from{};
    LobbyMessage message;
    bool operator==(const Message&) const = default;
};
struct Disconnected {
    bool operator==(const Disconnected&) const = default;
};
struct Connected {
    bool operator==(const Connected&) const = default;
};
// The last event of a transport.
struct HubError {
    std::string code;
    std::string message;
    bool operator==(const HubError&) const = default;
};

}  // namespace event

using HubEvent = std::variant<event::PeerHello, event::PeerArrived, event::PeerLeft,
                              event::PeerList, event::Message, event::Disconnected,
                              event::Connected, event::HubError>;

using EventReceiver = ChannelReceiver<HubEvent>;
using EventSender = ChannelSender<HubEvent>;

}  // namespace vt::hub
