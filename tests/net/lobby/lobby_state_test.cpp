// LobbyState: where chat lines go, the room operations, the views built for the page and
// the orders the page sees.

#include "net/lobby/lobby_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt::lobby {
namespace {

// Sets only the first and last byte, so tests can choose which end of the id decides a comparison.
Uuid id(unsigned char first, unsigned char last = 0)
{
    Uuid u{};
    u.data[0] = first;
    u.data[15] = last;
    return u;
}

LobbyPlayer player(const Uuid& peer, std::string name)
{
    LobbyPlayer p;
    p.peer_id = peer;
    p.name = std::move(name);
    return p;
}

// The text stays empty because duplicates are recognised by sender and time within a channel, not
// by words.
ChatLine line(const Uuid& from, std::uint64_t ts, std::optional<Uuid> room)
{
    ChatLine l;
    l.from_peer_id = from;
    l.ts_ms = ts;
    l.room_id = room;
    return l;
}

// Reduces players to their names, in the order given, so that a comparison checks the order too.
std::vector<std::string> names(const std::vector<LobbyPlayer>& ps)
{
    std::vector<std::string> out;
    for (const auto& p : ps) out.push_back(p.name);
    return out;
}

// Three players, room A hosted by the own player (self), room B by "bob".
class LobbyStateTest : public ::testing::Test {
protected:
    const Uuid self = id(1), bob = id(2), eve = id(3);
    const Uuid room_a = id(0xa0), room_b = id(0xb0);
    LobbyState s;

    // Each room starts with its host as the only member, because add_room puts the host in; the
    // member checks below count on that.
    void SetUp() override
    {
        s.players[self] = player(self, "me");
        s.players[bob] = player(bob, "bob");
        s.players[eve] = player(eve, "eve");
        s.add_room(room_a, self, "A", 4, RoomSettings::defaults());
        s.add_room(room_b, bob, "B", 2, RoomSettings::defaults());
    }
};

TEST_F(LobbyStateTest, ChatLinesGoToTheirChannel)
{
    const Uuid unknown_room = id(0xcc);
    // The result tells whether the line was new, and callers can use it to skip duplicates.
    EXPECT_TRUE(s.push_chat_line(line(bob, 10, std::nullopt)));
    EXPECT_TRUE(s.push_chat_line(line(bob, 10, room_b)));  // same key, other channel
    EXPECT_TRUE(s.push_chat_line(line(eve, 5, unknown_room)));
    EXPECT_FALSE(s.push_chat_line(line(bob, 10, room_b)));

    EXPECT_EQ(s.global_chat.size(), 1u);
    EXPECT_EQ(s.room_chat.at(room_b).size(), 1u);
    EXPECT_EQ(s.room_chat.at(unknown_room).size(), 1u);  // kept although no such room is known
    // Room A got no line, so it has no buffer: one is made by the first line and not by adding the
    // room.
    EXPECT_FALSE(s.room_chat.contains(room_a));
}

TEST_F(LobbyStateTest, RemoveRoomTakesItsBufferAndClearsOnlyItsOwnCurrentRoom)
{
    // The same sender and time in two rooms is accepted twice, since each buffer keeps its own
    // keys.
    ASSERT_TRUE(s.push_chat_line(line(bob, 1, room_a)));
    ASSERT_TRUE(s.push_chat_line(line(bob, 1, room_b)));

    s.current_room = room_a;
    // Removing a room other than the current one must leave the current room alone; only its own
    // buffer goes.
    s.remove_room(room_b);
    EXPECT_FALSE(s.rooms.contains(room_b));
    EXPECT_FALSE(s.room_chat.contains(room_b));
    EXPECT_EQ(s.current_room, room_a);

    s.remove_room(room_a);
    EXPECT_TRUE(s.rooms.empty());
    EXPECT_FALSE(s.room_chat.contains(room_a));
    EXPECT_EQ(s.current_room, std::nullopt);

    // An id that is not a room changes nothing, not even a buffer kept under it.
    const Uuid stray = id(0xdd);
    // Lines may be buffered under an id with no room, so this buffer exists before the removal is
    // tried.
    ASSERT_TRUE(s.push_chat_line(line(bob, 2, stray)));
    s.current_room = stray;
    s.remove_room(stray);
    EXPECT_TRUE(s.room_chat.contains(stray));
    EXPECT_EQ(s.current_room, stray);
}

TEST_F(LobbyStateTest, AddRoomReplacesAndUpdateRoomNeedsTheRoom)
{
    // Eve joins as an ordinary member first, so the replacement below is seen to drop Bob and keep
    // her only as the new host.
    s.rooms.at(room_b).members.insert(eve);
    s.current_room = room_b;
    RoomSettings changed = RoomSettings::defaults();
    changed.fog = false;

    s.add_room(room_b, eve, "B2", 3, changed);
    EXPECT_EQ(s.rooms.at(room_b), (LobbyRoom{eve, "B2", 3, {eve}, changed}));
    // Replacing a room is not removing it: the id stays valid, so the current room still points at
    // it.
    EXPECT_EQ(s.current_room, room_b);

    EXPECT_TRUE(s.update_room(room_a, changed));
    EXPECT_EQ(s.rooms.at(room_a).settings, changed);
    EXPECT_EQ(s.rooms.at(room_a).members, std::set<Uuid>{self});
    // An unknown id is reported with false and must not create a room, which the size below
    // confirms.
    EXPECT_FALSE(s.update_room(id(0xee), changed));
    EXPECT_EQ(s.rooms.size(), 2u);
}

TEST_F(LobbyStateTest, HostedRoomSyncsListOnlyThatPeersRooms)
{
    s.rooms.at(room_a).members.insert(eve);
    // A second room of the same host, with an id just above room A's, so the order of the syncs
    // can be checked.
    s.add_room(id(0xa1), self, "A1", 2, RoomSettings::defaults());

    auto syncs = s.hosted_room_syncs(self);
    ASSERT_EQ(syncs.size(), 2u);
    const auto& first = std::get<hub::msg::RoomSync>(syncs[0]);
    // Members are listed in id order, self (1) before eve (3).
    EXPECT_EQ(first, (hub::msg::RoomSync{room_a, "A", 4, RoomSettings::defaults(), {self, eve}}));
    EXPECT_EQ(std::get<hub::msg::RoomSync>(syncs[1]).room_id, id(0xa1));

    EXPECT_EQ(s.hosted_room_syncs(bob).size(), 1u);
    // Eve is a member of room A but hosts nothing: membership alone earns no sync.
    EXPECT_TRUE(s.hosted_room_syncs(eve).empty());
}

TEST_F(LobbyStateTest, RoomViewsNameTheHostAndListKnownMembersByName)
{
    const Uuid gone = id(9);
    auto& a = s.rooms.at(room_a);
    // Room A now has four members, but bob is erased below and gone was never a player, so two of
    // them have no entry to show.
    a.members.insert({bob, eve, gone});
    s.players[self].name = "Zed";  // bytewise: upper case before lower case
    s.players.erase(bob);          // host of room B and a member of room A

    auto views = s.room_views();
    sort_room_views(views);
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0].room_id, room_a);
    EXPECT_EQ(views[0].host_name, "Zed");
    // Members without a player entry are left out. "Zed" comes first because Z (0x5A) is below e
    // (0x65).
    EXPECT_EQ(names(views[0].members), (std::vector<std::string>{"Zed", "eve"}));
    EXPECT_EQ(views[0].members[1].peer_id, eve);
    // The host's entry is missing, so a placeholder stands for the name. Bob was also the room's
    // only member, hence the empty list.
    EXPECT_EQ(views[1].host_name, "?");
    EXPECT_TRUE(views[1].members.empty());
    EXPECT_EQ(views[1].settings, RoomSettings::defaults());
}

// Titles compare byte by byte: "B" (0x42) comes before "a" (0x61), and "a" before the longer "ab".
// The two rooms titled "a" are settled by id, 2 before 3.
TEST(LobbyOrders, RoomsByTitleThenId)
{
    std::vector<RoomView> rooms(5);
    const std::pair<std::string, unsigned char> given[] = {
        {"b", 1}, {"a", 3}, {"a", 2}, {"B", 9}, {"ab", 0}};
    for (std::size_t i = 0; i < rooms.size(); ++i) {
        rooms[i].title = given[i].first;
        rooms[i].room_id = id(given[i].second);
    }
    sort_room_views(rooms);
    std::vector<std::pair<std::string, unsigned char>> got;
    for (const auto& r : rooms) got.emplace_back(r.title, r.room_id.data[0]);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, unsigned char>>{
                       {"B", 9}, {"a", 2}, {"a", 3}, {"ab", 0}, {"b", 1}}));
}

TEST(LobbyOrders, PlayersByNameBytesThenPeerId)
{
    // The id's first byte decides before its last: ids compare as 16 bytes in order.
    std::vector<LobbyPlayer> ps = {
        player(id(2, 0), "abc"), player(id(1, 9), "Алиса"), player(id(1, 5), "abc"),
        player(id(3), "Zed"),    player(id(4), "ab"),       player(id(5), "Борис"),
    };
    sort_players(ps);
    std::vector<std::pair<std::string, Uuid>> got;
    for (const auto& p : ps) got.emplace_back(p.name, p.peer_id);
    // Cyrillic letters start with byte 0xD0 in UTF-8 and so sort after all the ASCII names. The
    // two "abc" go by id: first byte 1 beats 2, although the last bytes, 5 and 0, would say the
    // opposite.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, Uuid>>{
                       {"Zed", id(3)}, {"ab", id(4)}, {"abc", id(1, 5)}, {"abc", id(2, 0)},
                       {"Алиса", id(1, 9)}, {"Борис", id(5)}}));
}

TEST(LobbyOrders, MembersByNameOnlyKeepTheirOrderOnEqualNames)
{
    // The two "x" come in with the higher id first. Their staying that way shows that the sort is
    // stable and does not fall back on the id.
    std::vector<LobbyPlayer> ms = {player(id(9), "x"), player(id(1), "a"), player(id(5), "x")};
    sort_members(ms);
    EXPECT_EQ(ms[0].peer_id, id(1));
    EXPECT_EQ(ms[1].peer_id, id(9));
    EXPECT_EQ(ms[2].peer_id, id(5));
}

TEST(LobbyState, PlayerViewsAndRecordsTakeThePeerIdFromTheKey)
{
    LobbyState s;
    s.players[id(1)] = player(id(7), "one");  // a stale id in the record must not leak out
    auto views = s.player_views();
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].peer_id, id(1));
    EXPECT_EQ(s.member_record(id(1))->peer_id, id(1));
    // Only the map key finds a record; the id written inside it does not.
    EXPECT_EQ(s.member_record(id(7)), std::nullopt);
}

TEST(LobbyState, PlayerFromWireHasNoAddress)
{
    hub::WirePeer w{id(4), "n", "lords/02", 1, 2, 300, "land", 2, 5};
    // Fields are given by position: the empty string after the avatar is the address, which the
    // wire form does not have.
    LobbyPlayer want{id(4), "n", "lords/02", "", 1, 2, 300, "land", 2, 5};
    EXPECT_EQ(player_from_wire(w), want);
}

}  // namespace
}  // namespace vt::lobby
