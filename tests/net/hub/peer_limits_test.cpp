// Every text and list another player's frame carries is cut where the connection reads it.

#include "net/hub/peer_limits.h"

#include <gtest/gtest.h>

#include <string>

namespace vt::hub {
namespace {

// Counts letters, not bytes: the default one takes two bytes in UTF-8, so letters(32) is 64 bytes
// long. A cut made by bytes would keep half as many and fail the comparisons below.
std::string letters(std::size_t n, const char* letter = "ж")
{
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += letter;
    return s;
}

TEST(PeerLimits, LongTextsAreCutToTheirFieldsLimits)
{
    const std::string huge = letters(300000);
    LobbyMessage chat = msg::Chat{std::nullopt, huge, 1, ChatLang::Ru, huge, false};
    bound_peer_message(chat);
    EXPECT_EQ(std::get<msg::Chat>(chat).text, letters(ChatTextLimit));
    EXPECT_EQ(std::get<msg::Chat>(chat).from_name, letters(NameLimit));

    msg::Hello hello;
    // 33 and 21 letters are one past the limits, and the literal 32 and 20 expected below pin
    // those limits as numbers, so changing them breaks this test.
    hello.profile_name = letters(33);
    hello.land_name = letters(21);
    hello.avatar_id = std::string(5000, 'a');
    LobbyMessage m = hello;
    bound_peer_message(m);
    EXPECT_EQ(std::get<msg::Hello>(m).profile_name, letters(32));
    EXPECT_EQ(std::get<msg::Hello>(m).land_name, letters(20));
    EXPECT_EQ(std::get<msg::Hello>(m).avatar_id, std::string(TokenTextLimit, 'a'));

    m = msg::RoomCreated{Uuid{}, letters(32000), 8};
    bound_peer_message(m);
    EXPECT_EQ(std::get<msg::RoomCreated>(m).title, letters(TitleLimit));

    // Texts at their limits pass whole.
    msg::PeerProfileUpdated fits;
    fits.profile_name = letters(32);
    fits.land_name = letters(20);
    m = fits;
    bound_peer_message(m);
    // Compares the whole message, so a change to a field other than the two texts would fail as
    // well.
    EXPECT_EQ(std::get<msg::PeerProfileUpdated>(m), fits);
}

TEST(PeerLimits, ListsKeepWhatMatters)
{
    msg::ChatHistory history;
    // The timestamp doubles as the line's index, 0 to 249, so a first kept line of 50 means 200
    // lines stayed. The 400 letters check that texts inside the list are cut too.
    for (std::uint64_t ts = 0; ts < 250; ++ts)
        history.msgs.push_back({Uuid{}, "a", "", letters(400), ts, ChatLang::Ru});
    LobbyMessage m = history;
    bound_peer_message(m);
    // Refers into m, so it must not be read once m is assigned the peer list below.
    const auto& kept = std::get<msg::ChatHistory>(m).msgs;
    ASSERT_EQ(kept.size(), HistoryLineLimit);
    EXPECT_EQ(kept.front().ts_ms, 50u);  // the newest lines stay
    EXPECT_EQ(kept.back().text, letters(ChatTextLimit));

    msg::PeerList list;
    list.peers.resize(PeerLimit + 5);
    list.peers[0].name = letters(40);
    m = list;
    bound_peer_message(m);
    EXPECT_EQ(std::get<msg::PeerList>(m).peers.size(), PeerLimit);
    EXPECT_EQ(std::get<msg::PeerList>(m).peers[0].name, letters(NameLimit));

    // The 1000 members are equal ids, so the cut goes by count and does not merge duplicates
    // first.
    m = msg::RoomSync{Uuid{}, "t", 8, RoomSettings::defaults(), std::vector<Uuid>(1000)};
    bound_peer_message(m);
    EXPECT_EQ(std::get<msg::RoomSync>(m).members.size(), SeatLimit);
}

}  // namespace
}  // namespace vt::hub
