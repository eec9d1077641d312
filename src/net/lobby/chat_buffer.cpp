/*
 * Holds both languages in one deque and answers every query by a linear scan. push restores time
 * order before it returns, and full_from relies on that order to take the first match as the
 * oldest.
 */
#include "net/lobby/chat_buffer.h"

#include <algorithm>

namespace vt::lobby {

bool ChatBuffer::push(ChatLine line)
{
    if (contains(line.from_peer_id, line.ts_ms)) return false;
    // Copied now because the line is moved from before its language is compared.
    const ChatLang lang = line.lang;
    lines_.push_back(std::move(line));
    // Trim before sorting: a full language keeps its length when an old line comes in, and the
    // line dropped is the oldest of that language among those that were there before it.
    auto of_lang = [&](const ChatLine& l) { return l.lang == lang; };
    // With 200 Ru and 50 En lines, a new Ru line makes 201, so the frontmost Ru line goes and En
    // stays at 50.
    if (static_cast<std::size_t>(std::count_if(lines_.begin(), lines_.end(), of_lang)) > ChatBufferCapacity)
        lines_.erase(std::find_if(lines_.begin(), lines_.end(), of_lang));
    auto by_time = [](const ChatLine& a, const ChatLine& b) { return a.ts_ms < b.ts_ms; };
    if (!std::is_sorted(lines_.begin(), lines_.end(), by_time))
        std::stable_sort(lines_.begin(), lines_.end(), by_time);
    return true;
}

std::optional<std::uint64_t> ChatBuffer::full_from(ChatLang lang) const
{
    std::size_t n = 0;
    const ChatLine* oldest = nullptr;
    // n counts only lines of this language, since && skips the increment for others.
    for (const auto& l : lines_)
        if (l.lang == lang && n++ == 0)
            oldest = &l;
    if (n < ChatBufferCapacity)
        return std::nullopt;
    return oldest->ts_ms;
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
    // Points into the deque, so edits change the buffered line; a later push may erase or reorder
    // lines, so don't keep it.
    return it == lines_.end() ? nullptr : &*it;
}

hub::ChatMsgWire to_wire(const ChatLine& line)
{
    // The relayed flag is not carried over, so callers must filter on it beforehand.
    return hub::ChatMsgWire{line.from_peer_id, line.from_name, line.from_avatar_id,
                            line.text,         line.ts_ms,     line.lang};
}

}  // namespace vt::lobby
