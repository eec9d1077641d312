#pragma once
// Envelope: one hub WebSocket text frame: protocol version, the sender's peer id, the sender's
// sequence number and the message. Written compact as {"v":..,"from":..,"seq":..,"body":..};
// read from the object form (keys in any order, others skipped) or the four-element array.

#include "net/hub/json_fields.h"
#include "net/hub/messages.h"
#include "net/hub/uuid.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vt::hub {

// Values one frame may hold, containers and members' values included: the largest kind, a peer
// list of a full lobby, needs about 12 a peer, some 12,000 in all. A frame with more is refused
// as it is read, before its tree is built whole.
inline constexpr std::size_t FrameValueLimit = 50'000;

struct Envelope {
    std::uint32_t v = 1;  // any version is accepted on reading
    Uuid from{};
    std::uint64_t seq = 0;
    LobbyMessage body;

    static const json::RecordDesc<Envelope>& fields();

    std::string to_json() const;
    // The whole text of one frame; anything but whitespace after the value fails, and so do
    // more than FrameValueLimit values.
    static Result<Envelope> from_json(std::string_view text);

    bool operator==(const Envelope&) const = default;
};

}  // namespace vt::hub
