#pragma once
// What one frame from another player may carry. The connection bounds every message once, as
// it reads it, so nothing behind it (lobby state, database, page, the backlog it serves to
// others) ever holds a longer text or list: a longer text is cut at a character boundary, a
// longer list keeps the entries that matter (a history its newest lines, others their first).

#include "net/hub/messages.h"

#include <cstddef>
#include <string_view>

namespace vt::hub {

inline constexpr std::size_t ChatTextLimit = 300;     // UTF-16 units: the page's chat input
inline constexpr std::size_t NameLimit = 32;          // scalars: the nickname rule of the lobby entry
inline constexpr std::size_t LandNameLimit = 20;      // UTF-16 units: the profile editor's land field
inline constexpr std::size_t TitleLimit = 64;         // UTF-16 units: the room title field
inline constexpr std::size_t PrivateTextLimit = 600;  // bytes: the private window's input
inline constexpr std::size_t TokenTextLimit = 64;     // bytes: avatar ids, game ids, id texts
inline constexpr std::size_t HistoryLineLimit = 200;  // one chat buffer
inline constexpr std::size_t SeatLimit = 255;         // a room's capacity is one byte
inline constexpr std::size_t PeerLimit = 1000;        // players one lobby keeps

// Cuts the texts and lists of a message read from the hub to the limits above.
void bound_peer_message(LobbyMessage& message);

// Whether a peer may go by this name: the nickname rule of the lobby entry refuses a name that
// is empty or blank once trimmed, or that holds a control character.
bool acceptable_name(std::string_view name);

}  // namespace vt::hub
