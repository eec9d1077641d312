// The rules of one chat channel's buffer: de-duplication by (sender, time), the 200-line
// limit of each language, and the time order kept under out-of-order arrivals.

#include "net/lobby/chat_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vt::lobby {
namespace {

// Ids differ in their last byte only, which seen() reads back as the sender.
Uuid peer(unsigned char n)
{
    Uuid id{};
    id.data[15] = n;
    return id;
}

// Leaves lang at its default, which the test of the two languages counts on being other than En.
ChatLine line(unsigned char from, std::uint64_t ts, std::string text = "hi")
{
    ChatLine l;
    l.from_peer_id = peer(from);
    l.from_name = "p" + std::to_string(from);
    l.text = std::move(text);
    l.ts_ms = ts;
    return l;
}

// (sender, ts, text) of every buffered line, front to back.
struct Seen {
    unsigned char from;
    std::uint64_t ts;
    std::string text;
    // Lets EXPECT_EQ compare whole vectors of Seen.
    bool operator==(const Seen&) const = default;
};

std::vector<Seen> seen(const ChatBuffer& b)
{
    std::vector<Seen> out;
    for (const auto& l : b) out.push_back({l.from_peer_id.data[15], l.ts_ms, l.text});
    return out;
}

TEST(ChatBuffer, DedupAndOrderRules)
{
    struct Push {
        unsigned char from;
        std::uint64_t ts;
        std::string text;
        // What push() must return: false for a dropped duplicate.
        bool enters;
    };
    struct Case {
        const char* name;
        std::vector<Push> pushes;
        std::vector<Seen> want;
    };
    // In the fifth case c at 10 arrives after a and b at 20 and forces a sort. An unstable one
    // could swap a and b. Then d, equal to the last time, goes behind them.
    const Case cases[] = {
        {"same sender and time, other text: dropped",
         {{1, 100, "a", true}, {1, 100, "b", false}},
         {{1, 100, "a"}}},
        {"same time from two senders: both, in arrival order",
         {{2, 100, "a", true}, {1, 100, "b", true}},
         {{2, 100, "a"}, {1, 100, "b"}}},
        {"same sender, other time: kept",
         {{1, 100, "a", true}, {1, 101, "a", true}},
         {{1, 100, "a"}, {1, 101, "a"}}},
        {"out of order: sorted by time",
         {{1, 30, "x", true}, {1, 10, "y", true}, {1, 20, "z", true}},
         {{1, 10, "y"}, {1, 20, "z"}, {1, 30, "x"}}},
        {"equal times keep their order of entry when a sort runs",
         {{1, 20, "a", true}, {2, 20, "b", true}, {3, 10, "c", true}, {4, 20, "d", true}},
         {{3, 10, "c"}, {1, 20, "a"}, {2, 20, "b"}, {4, 20, "d"}}},
        {"a duplicate of a line that is not the newest is dropped too",
         {{1, 10, "a", true}, {2, 20, "b", true}, {1, 10, "again", false}},
         {{1, 10, "a"}, {2, 20, "b"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChatBuffer b;
        for (const auto& p : c.pushes) EXPECT_EQ(b.push(line(p.from, p.ts, p.text)), p.enters);
        EXPECT_EQ(seen(b), c.want);
        ASSERT_NE(b.newest(), nullptr);
        // Newest means the latest time, not the last arrival: in the out-of-order case the last
        // push is 20, but newest() gives 30.
        EXPECT_EQ(b.newest()->ts_ms, c.want.back().ts);
    }
}

TEST(ChatBuffer, KeepsTheNewest200InAscendingOrder)
{
    ChatBuffer b;
    // Times 0 to 200 are 201 lines for 200 places, so the last push enters and drops time 0.
    for (std::uint64_t ts = 0; ts < 201; ++ts) ASSERT_TRUE(b.push(line(1, ts)));
    ASSERT_EQ(b.size(), ChatBufferCapacity);
    EXPECT_EQ(b.lines().front().ts_ms, 1u);
    EXPECT_EQ(b.lines().back().ts_ms, 200u);
}

TEST(ChatBuffer, OldLineEntersAFullBufferAndTheOldestGoes)
{
    ChatBuffer b;
    for (std::uint64_t ts = 1000; ts < 1200; ++ts) ASSERT_TRUE(b.push(line(1, ts)));

    // Older than every line in the full buffer, yet it enters. Room is made from the lines already
    // there: inserting first and then dropping the oldest would lose 500 itself.
    EXPECT_TRUE(b.push(line(2, 500)));

    ASSERT_EQ(b.size(), 200u);
    EXPECT_EQ(b.lines()[0].ts_ms, 500u);
    EXPECT_EQ(b.lines()[1].ts_ms, 1001u);  // 1000 made room
    EXPECT_EQ(b.lines().back().ts_ms, 1199u);
    EXPECT_FALSE(b.contains(peer(1), 1000));
    EXPECT_TRUE(b.contains(peer(2), 500));
    EXPECT_FALSE(b.push(line(1, 1100, "again")));  // de-duplication spans the whole buffer
    // A refused duplicate must not push out a line either.
    EXPECT_EQ(b.size(), 200u);
}

// 200 lines of one language leave the other's lines as they were; full_from tells the oldest
// time a full language still keeps.
TEST(ChatBuffer, EachLanguageKeepsItsOwn200)
{
    ChatBuffer b;
    ASSERT_TRUE(b.push(line(1, 10, "ru")));
    // A language below its limit has no such time, so the result is empty.
    EXPECT_FALSE(b.full_from(ChatLang::En));
    // 300 English lines at 100 to 399, of which the last 200 stay: 200 to 399.
    for (std::uint64_t ts = 100; ts < 400; ++ts) {
        ChatLine l = line(2, ts);
        l.lang = ChatLang::En;
        ASSERT_TRUE(b.push(std::move(l)));
    }
    // 200 English lines and the one at time 10, which is older than all of them and would be the
    // first to go under a shared limit.
    ASSERT_EQ(b.size(), ChatBufferCapacity + 1);
    EXPECT_EQ(b.lines().front().text, "ru");
    EXPECT_EQ(b.lines()[1].ts_ms, 200u);
    EXPECT_EQ(b.full_from(ChatLang::En), 200u);
    EXPECT_FALSE(b.full_from(ChatLang::Ru));
}

TEST(ChatBuffer, WireLineCarriesEverythingButTheRoom)
{
    ChatLine l = line(7, 42, "text");
    l.from_avatar_id = "lords/03";
    // Set although the expected wire line has no place for it, so the comparison shows that a room
    // changes nothing else.
    l.room_id = peer(9);
    l.lang = ChatLang::En;
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(to_wire(l), (hub::ChatMsgWire{peer(7), "p7", "lords/03", "text", 42, ChatLang::En}));
}

}  // namespace
}  // namespace vt::lobby
