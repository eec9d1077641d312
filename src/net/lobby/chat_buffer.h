#pragma once
// The recent lines of one chat channel (the global one or one room's): at most 200 of each
// language, so a flood in one leaves the other's view as it was, in ascending ts_ms (equal
// times in order of entry), never two with the same sender and time.
// Not locked: LobbyState's owner holds the session's state lock around every use.

#include "net/hub/records.h"
#include "net/lobby/payloads.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace vt::lobby {

inline constexpr std::size_t ChatBufferCapacity = 200;

class ChatBuffer {
public:
    using Lines = std::deque<ChatLine>;

    // False when the buffer already holds a line of the same sender with the same ts_ms (the
    // new line is dropped; text, name and room are not compared). Otherwise the line enters,
    // the oldest line of its language goes when that language would exceed the capacity, and
    // a line older than its predecessors is sorted into place - so an old line still enters a
    // full buffer.
    bool push(ChatLine line);

    // The time of the oldest line of this language once it holds its capacity of them: a line
    // no newer than that would only push out a newer one. None while there is room.
    std::optional<std::uint64_t> full_from(ChatLang lang) const;

    bool contains(const Uuid& from_peer_id, std::uint64_t ts_ms) const;
    // The buffered line of that sender and time; null when none.
    ChatLine* find(const Uuid& from_peer_id, std::uint64_t ts_ms);

    const Lines& lines() const { return lines_; }  // oldest first
    const ChatLine* newest() const { return lines_.empty() ? nullptr : &lines_.back(); }
    std::size_t size() const { return lines_.size(); }
    bool empty() const { return lines_.empty(); }
    Lines::const_iterator begin() const { return lines_.begin(); }
    Lines::const_iterator end() const { return lines_.end(); }

private:
    Lines lines_;
};

// A buffered line as a line of a chat_history message (the room travels with the message).
hub::ChatMsgWire to_wire(const ChatLine& line);

}  // namespace vt::lobby
