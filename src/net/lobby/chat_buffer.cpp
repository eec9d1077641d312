#include "net/lobby/chat_buffer.h"

#include <algorithm>

namespace vt::lobby {

bool ChatBuffer::push(ChatLine line)
{
    if (contains(line.from_peer_id, line.ts_ms)) return false;
    lines_.push_back(std::move(line));
    // Trim before sorting: a full buffer keeps its length when an old line comes in, and the
    // line dropped is the oldest of those that were there before it.
    while (lines_.size() > ChatBufferCapacity) lines_.pop_front();
    auto by_time = [](const ChatLine& a, const ChatLine& b) { return a.ts_ms < b.ts_ms; };
    if (!std::is_sorted(lines_.begin(), lines_.end(), by_time))
        std::stable_sort(lines_.begin(), lines_.end(), by_time);
    return true;
}

bool ChatBuffer::contains(const Uuid& from_peer_id, std::uint64_t ts_ms) const
{
    return std::any_of(lines_.begin(), lines_.end(), [&](const ChatLine& l) {
        return l.ts_ms == ts_ms && l.from_peer_id == from_peer_id;
    });
}

ChatLine* ChatBuffer::find(const Uuid& from_peer_id, std::uint64_t ts_ms)
{
    auto it = std::find_if(lines_.begin(), lines_.end(), [&](const ChatLine& l) {
        return l.ts_ms == ts_ms && l.from_peer_id == from_peer_id;
    });
    return it == lines_.end() ? nullptr : &*it;
}

hub::ChatMsgWire to_wire(const ChatLine& line)
{
    return hub::ChatMsgWire{line.from_peer_id, line.from_name, line.from_avatar_id,
                            line.text,         line.ts_ms,     line.lang};
}

}  // namespace vt::lobby
