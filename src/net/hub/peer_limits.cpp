/*
 * Shortens a received message in place: a visitor selects a branch by the message's struct at
 * compile time, and small helpers cut each text or list to its limit. Records nested in messages
 * have their own bound() overloads. Lists are shortened before their entries are visited, so no
 * work goes into entries about to be dropped. Nothing is refused here; the separate name test only
 * answers and changes nothing.
 */
#include "net/hub/peer_limits.h"

#include "base/text.h"

#include <type_traits>
#include <vector>

namespace vt::hub {
namespace {

// The units differ between these helpers: an emoji outside the basic plane counts as 2 in a chat
// text, 1 in a name and 4 in a token.
void cut_chat(std::string& s) { (void)cut_text(s, ChatTextLimit, TextCount::Utf16Units); }
void cut_name(std::string& s) { (void)cut_text(s, NameLimit, TextCount::Scalars); }
void cut_land(std::string& s) { (void)cut_text(s, LandNameLimit, TextCount::Utf16Units); }
void cut_title(std::string& s) { (void)cut_text(s, TitleLimit, TextCount::Utf16Units); }
void cut_token(std::string& s) { (void)cut_text(s, TokenTextLimit, TextCount::Bytes); }

// The size is tested first because resize() would also grow a shorter list, filling it with
// default entries.
template <class T>
void keep_first(std::vector<T>& v, std::size_t limit)
{
    if (v.size() > limit)
        v.resize(limit);
}

// The saved game is optional, so its id is cut only when there is one.
void bound(RoomSettings& s)
{
    if (s.load_save)
        cut_token(s.load_save->game_id);
}

void bound(WirePeer& p)
{
    cut_name(p.name);
    cut_token(p.avatar_id);
    cut_land(p.land_name);
}

void bound(ChatMsgWire& line)
{
    cut_name(line.from_name);
    cut_token(line.from_avatar_id);
    cut_chat(line.text);
}

}  // namespace

void bound_peer_message(LobbyMessage& message)
{
    std::visit(
        [](auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, msg::Hello> || std::is_same_v<M, msg::PeerProfileUpdated>) {
                cut_name(m.profile_name);
                cut_token(m.avatar_id);
                cut_land(m.land_name);
            } else if constexpr (std::is_same_v<M, msg::PeerList>) {
                keep_first(m.peers, PeerLimit);
                for (auto& p : m.peers)
                    bound(p);
            } else if constexpr (std::is_same_v<M, msg::Chat>) {
                cut_chat(m.text);
                cut_name(m.from_name);
            } else if constexpr (std::is_same_v<M, msg::NickChanged>) {
                cut_name(m.old_name);
                cut_name(m.new_name);
                cut_token(m.account_id);
            } else if constexpr (std::is_same_v<M, msg::DmPush>) {
                cut_name(m.from_name);
                (void)cut_text(m.text, PrivateTextLimit, TextCount::Bytes);
                // Free text in this message, unlike the Uuid room ids elsewhere, so its length
                // needs a limit.
                cut_token(m.room_id);
                cut_title(m.room_title);
            } else if constexpr (std::is_same_v<M, msg::ChatHistory>) {
                // Oldest first: a longer history keeps its newest lines, as a buffer would.
                if (m.msgs.size() > HistoryLineLimit)
                    m.msgs.erase(m.msgs.begin(), m.msgs.end() - HistoryLineLimit);
                for (auto& line : m.msgs)
                    bound(line);
            } else if constexpr (std::is_same_v<M, msg::RoomCreated>) {
                cut_title(m.title);
            } else if constexpr (std::is_same_v<M, msg::RoomSync>) {
                cut_title(m.title);
                bound(m.settings);
                keep_first(m.members, SeatLimit);
            } else if constexpr (std::is_same_v<M, msg::RoomSettingsUpdated>) {
                bound(m.settings);
            } else if constexpr (std::is_same_v<M, msg::RoomStarted>) {
                keep_first(m.members, SeatLimit);
            }
            // auth, bye, hub_error, rpc and rpc_result come from the hub or are not read
        },
        static_cast<MessageVariant&>(message));
}

// Trimming serves the test only: " Ann " passes and keeps its spaces, while a name of blanks alone
// is refused. Control characters are looked for in the untrimmed name, so a line break at its end
// is refused too.
bool acceptable_name(std::string_view name)
{
    return !trim_unicode(name).empty() && !has_control_character(name);
}

}  // namespace vt::hub
