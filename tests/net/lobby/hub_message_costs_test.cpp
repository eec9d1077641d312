// What another peer's hub messages cost this client: a flood of them pushes each list once
// an interval, each sender has budgets for chat, backlogs and room syncs, and a peer's times
// cannot hide later lines. Driven through the pump's entry points with a real database and no
// network.

#include "peer_lobby.h"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <thread>

namespace vt::lobby {
namespace {

using namespace peer_test;
namespace msg = hub::msg;
using test::EventRecorder;

// Thousands of room, hello and profile messages in one wake-up: one push of each list, with
// the state after the last message, and a state no larger than its limits.
TEST_F(PeerMessages, AFloodOfPeerMessagesCostsOnePushOfEachListAndStaysBounded)
{
    auto [tx, rx] = hub::make_channel<hub::HubEvent>();
    auto fresh_id = [](std::uint32_t n) {
        Uuid id{};
        id.data[0] = 0xf0;
        id.data[12] = static_cast<std::uint8_t>(n >> 24);
        id.data[13] = static_cast<std::uint8_t>(n >> 16);
        id.data[14] = static_cast<std::uint8_t>(n >> 8);
        id.data[15] = static_cast<std::uint8_t>(n);
        return id;
    };
    constexpr std::uint32_t Count = 3000;
    for (std::uint32_t i = 0; i < Count; ++i) {
        (void)tx.send(hub::event::Message{Other, msg::RoomCreated{fresh_id(i), "flood " + std::to_string(i), 8}});
        (void)tx.send(hub::event::PeerHello{player(fresh_id(Count + i), "Bot" + std::to_string(i))});
        msg::PeerProfileUpdated update;
        update.profile_name = "Other " + std::to_string(i);
        (void)tx.send(hub::event::Message{Other, std::move(update)});
        // Every host may hold a room of its own, up to the lobby's limit.
        (void)tx.send(hub::event::Message{fresh_id(Count + i), msg::RoomCreated{fresh_id(2 * Count + i), "bot room", 2}});
    }
    tx.close();  // the pump ends after what waits
    ctx_.list_push_interval = std::chrono::hours(1);
    run_event_pump(ctx_, rx);

    ASSERT_EQ(count("lobby:players"), 1u);
    ASSERT_EQ(count("lobby:rooms"), 1u);
    EXPECT_EQ(state().players.size(), PlayersLimit);
    EXPECT_EQ(state().players.at(Other).name, "Other 2999");
    EXPECT_EQ(state().rooms.size(), RoomsLimit);
    std::size_t of_other = 0;
    for (const auto& [id, room] : state().rooms)
        if (room.host_id == Other) {
            ++of_other;
            EXPECT_EQ(room.title, "flood 2999");
        }
    EXPECT_EQ(of_other, 1u);

    const auto players = recorder_.payloads("lobby:players").back();
    const auto rooms = recorder_.payloads("lobby:rooms").back();
    EXPECT_EQ(players.size(), PlayersLimit);
    EXPECT_EQ(rooms.size(), RoomsLimit);
    bool renamed = false;
    for (const auto& p : players)
        renamed = renamed || p["name"] == "Other 2999";
    EXPECT_TRUE(renamed);
}

// While the lists went out a moment ago, later changes wait for the interval and then go out
// with the state as it is, whether or not anything else arrives.
TEST_F(PeerMessages, ListChangesAfterAPushGoOutOnceTheIntervalHasPassed)
{
    auto [tx, rx] = hub::make_channel<hub::HubEvent>();
    ctx_.list_push_interval = std::chrono::milliseconds(50);
    std::thread pump([&, rx = std::move(rx)]() mutable { run_event_pump(ctx_, rx); });
    (void)tx.send(hub::event::Message{Other, msg::RoomCreated{NewRoom, "first", 2}});
    EXPECT_TRUE(recorder_.wait_for("lobby:rooms"));  // no ASSERT: the pump thread is joined below
    for (int i = 0; i < 50; ++i)
        (void)tx.send(hub::event::Message{Other, msg::RoomCreated{NewRoom, "title " + std::to_string(i), 2}});
    EXPECT_TRUE(recorder_.wait_for("lobby:rooms", [](const OrderedJson& rooms) {
        for (const auto& r : rooms)
            if (r["title"] == "title 49")
                return true;
        return false;
    }));
    tx.close();
    pump.join();
    EXPECT_GE(count("lobby:rooms"), 2u);
}

// One sender's flood passes its budget only (a burst, then a few lines a second), counted in
// one log line a minute; another sender's lines pass all the same. A history costs its sender
// a line and is taken once a channel in the backlog interval.
TEST_F(PeerMessages, EachSenderHasAChatBudgetAndTheDropsAreLoggedOnceAMinute)
{
    auto t = std::chrono::steady_clock::now();
    ctx_.now = [&] { return t; };
    auto chat = [](const Uuid& from, std::optional<Uuid> room, std::uint64_t ts) {
        return hub::HubEvent{hub::event::Message{from, msg::Chat{room, "x", ts, ChatLang::Ru, "", false}}};
    };
    auto stored = [&] {
        return db_.with([](db::Connection& c) { return db::chat_global_recent(c, 10000); }).value().size();
    };
    const std::size_t burst = static_cast<std::size_t>(ChatLineRate.burst);
    std::size_t mirrored = 0;  // the room lines that reach the running game
    ctx_.mirror = [&](const Uuid&, bool, const std::string&, const std::string&) { ++mirrored; };

    testing::internal::CaptureStderr();
    std::deque<hub::HubEvent> flood;
    for (std::uint64_t i = 0; i < 5000; ++i)
        flood.push_back(chat(Other, i % 2 ? std::optional(Room) : std::nullopt, 100 + i));
    flood.push_back(chat(Host, std::nullopt, 99));
    handle_events(ctx_, std::move(flood));
    EXPECT_EQ(recorder_.lists("lobby:chat"), 1u);
    EXPECT_EQ(count("lobby:chat"), burst + 1);
    EXPECT_EQ(stored(), burst / 2 + 1);
    EXPECT_EQ(state().global_chat.size(), burst / 2 + 1);
    EXPECT_EQ(mirrored, burst / 2);

    // A second later the budget holds a few more lines; the drops of this minute are logged
    // already, the next ones wait for the minute to pass.
    t += std::chrono::seconds(1);
    std::deque<hub::HubEvent> more;
    for (std::uint64_t i = 0; i < 100; ++i)
        more.push_back(chat(Other, std::nullopt, 10000 + i));
    handle_events(ctx_, std::move(more));
    EXPECT_EQ(count("lobby:chat"), burst + 1 + static_cast<std::size_t>(ChatLineRate.per_second));
    t += std::chrono::minutes(1);
    handle_events(ctx_, {});
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "[net] chat: " + std::to_string(5000 - burst) + " lines from 1 senders dropped over their budget\n"
                   "[net] chat: " + std::to_string(100 - static_cast<int>(ChatLineRate.per_second)) + " lines from 1 senders dropped over their budget\n");

    // Histories: one per sender and channel in the backlog interval.
    recorder_.clear();
    auto history = [](std::optional<Uuid> room, std::uint64_t ts) {
        return msg::ChatHistory{room, {{Host, "Host", "", "h", ts, ChatLang::Ru}}};
    };
    handle_hub_message(ctx_, Host, history(std::nullopt, 200));
    handle_hub_message(ctx_, Host, history(Room, 201));
    handle_hub_message(ctx_, Host, history(std::nullopt, 202));  // again within the interval
    EXPECT_EQ(count("lobby:chat"), 2u);
    t += ctx_.backlog_interval;
    handle_hub_message(ctx_, Host, history(std::nullopt, 203));
    EXPECT_EQ(count("lobby:chat"), 3u);
}

// Counts what the pump sends, by kind.
class CountingTransport final : public hub::HubTransport {
public:
    hub::TransportResult<> send(hub::LobbyMessage m) override
    {
        ++sent[std::string(hub::kind_name(m.kind()))];
        return {};
    }
    void set_self_profile(hub::SelfProfile) override {}
    hub::TransportResult<hub::RpcReceiver> rpc_request(std::string, nlohmann::json) override
    {
        return hub::TransportError::closed();
    }
    std::optional<hub::EventReceiver> take_event_receiver() override { return std::nullopt; }
    void shutdown() override {}

    std::map<std::string, std::size_t> sent;
};

Uuid numbered_id(std::uint32_t n)
{
    Uuid id{};
    id.data[0] = 0xe0;
    for (int i = 0; i < 4; ++i)
        id.data[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
    return id;
}

// Hellos cost this client what the lobby's budgets allow: a churn of fresh ids gets the full
// backlog within the backlog budget only, and one peer saying hello over and over gets a few
// room_syncs and no list pushes.
TEST_F(PeerMessages, HellosAnswerWithinTheBacklogAndRoomSyncBudgets)
{
    auto t = std::chrono::steady_clock::now();
    ctx_.now = [&] { return t; };
    auto transport = std::make_shared<CountingTransport>();
    ctx_.transport = transport;
    state().add_room(NewRoom, Self, "mine", 4, RoomSettings::defaults());
    for (std::uint64_t i = 0; i < ChatBufferCapacity; ++i)
        state().push_chat_line(ChatLine{Self, "Me", "", std::nullopt, std::string(300, 'x'), 1000 + i, ChatLang::Ru});

    std::deque<hub::HubEvent> churn;
    for (std::uint32_t i = 0; i < 1000; ++i) {
        churn.push_back(hub::event::PeerHello{player(numbered_id(i), "Bot")});
        churn.push_back(hub::event::PeerArrived{numbered_id(i)});
    }
    handle_events(ctx_, std::move(churn));
    // A backlog: the global channel's history and the current room's.
    EXPECT_EQ(transport->sent["chat_history"], 2 * static_cast<std::size_t>(BacklogRate.burst));
    EXPECT_EQ(transport->sent["room_sync"], PlayersLimit - 3);  // each listed newcomer, once

    recorder_.clear();
    transport->sent.clear();
    std::deque<hub::HubEvent> repeats;
    for (int i = 0; i < 20000; ++i) {
        repeats.push_back(hub::event::PeerHello{player(Other, "Other")});
        repeats.push_back(hub::event::PeerArrived{Other});
    }
    handle_events(ctx_, std::move(repeats));
    EXPECT_EQ(transport->sent["room_sync"], static_cast<std::size_t>(RoomSyncRate.burst));
    EXPECT_EQ(transport->sent["chat_history"], 0u);
    EXPECT_EQ(count("lobby:players"), 0u);  // the profile was the listed one every time
    t += std::chrono::seconds(10);
    handle_event(ctx_, hub::event::PeerArrived{Other});
    EXPECT_EQ(transport->sent["room_sync"], static_cast<std::size_t>(RoomSyncRate.burst) + 1);
}

// Whatever time a peer's lines carry, a line of now still shows in the channel and its
// language, the other language keeps its lines, and nothing is dated past the own clock.
TEST_F(PeerMessages, PeerTimesCannotHideLaterLines)
{
    const std::uint64_t now = unix_millis_now();
    const std::uint64_t times[] = {now + 5ull * 365 * 24 * 3600 * 1000, UINT64_MAX, 0, now - 13ull * 3600 * 1000, now};
    for (const std::uint64_t ts : times)
        for (const ChatLang lang : {ChatLang::Ru, ChatLang::En}) {
            SCOPED_TRACE(std::to_string(ts) + (lang == ChatLang::En ? " en" : " ru"));
            state().global_chat = ChatBuffer();
            ctx_.memory = std::make_shared<PumpMemory>();
            recorder_.clear();
            const ChatLang other_lang = lang == ChatLang::En ? ChatLang::Ru : ChatLang::En;
            state().push_chat_line(ChatLine{Host, "Host", "", std::nullopt, "other language", now - 1000, other_lang});
            // 200 lines of that time from as many senders, in a history, then the same in live lines.
            msg::ChatHistory flood;
            for (std::uint32_t i = 0; i < ChatBufferCapacity; ++i)
                flood.msgs.push_back({numbered_id(i), "", "", "flood", ts, lang});
            handle_hub_message(ctx_, Host, std::move(flood));
            for (std::uint32_t i = 0; i < ChatBufferCapacity; ++i)
                handle_hub_message(ctx_, numbered_id(1000 + i), msg::Chat{std::nullopt, "flood", ts, lang, "", false});
            handle_hub_message(ctx_, Other, msg::Chat{std::nullopt, "now", unix_millis_now(), lang, "", false});

            const auto& lines = state().global_chat.lines();
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const ChatLine& l) { return l.text == "now"; }));
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const ChatLine& l) { return l.text == "other language"; }));
            const std::uint64_t limit = unix_millis_now() + ClockSkewMs;
            for (const auto& l : lines)
                EXPECT_LE(l.ts_ms, limit);
            for (const auto& shown : recorder_.payloads("lobby:chat"))
                EXPECT_LE(shown["ts_ms"].get<std::uint64_t>(), limit);
        }
}

// The messages of one room action come one wake-up after another: they make one push, which
// waits the interval after the first of them.
TEST_F(PeerMessages, TheMessagesOfOneRoomActionMakeOnePush)
{
    auto [tx, rx] = hub::make_channel<hub::HubEvent>();
    ctx_.list_push_interval = std::chrono::hours(1);
    std::thread pump([&, rx = std::move(rx)]() mutable { run_event_pump(ctx_, rx); });
    (void)tx.send(hub::event::Message{Other, msg::RoomCreated{NewRoom, "new", 4}});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the pump takes it alone
    (void)tx.send(hub::event::Message{Other, msg::RoomSettingsUpdated{NewRoom, custom_settings()}});
    (void)tx.send(hub::event::Message{Host, msg::RoomLeft{Room}});
    tx.close();
    pump.join();
    const auto pushes = recorder_.payloads("lobby:rooms");
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0].size(), 2u);
    for (const auto& r : pushes[0]) {
        if (r["title"] == "new") {
            EXPECT_EQ(r["settings"]["map_water"], 4);
        }
    }
}

// Players coming one after another while the lobby is busy: after a push, the next waits the
// busy interval, taking in every change meanwhile, and goes out with the lobby as it is then.
TEST_F(PeerMessages, ABusyLobbyPushesItsPlayersAtMostOnceInTheBusyInterval)
{
    auto [tx, rx] = hub::make_channel<hub::HubEvent>();
    ctx_.list_push_interval = std::chrono::milliseconds(10);
    ctx_.busy_list_push_interval = std::chrono::hours(1);
    std::thread pump([&, rx = std::move(rx)]() mutable { run_event_pump(ctx_, rx); });
    const Uuid first = hub::parse_uuid("00000000-0000-4000-8000-0000000000b0").value();
    (void)tx.send(hub::event::PeerHello{player(first, "Joins")});
    EXPECT_TRUE(recorder_.wait_for("lobby:players"));  // no ASSERT: the pump thread is joined below
    for (int i = 1; i <= 10; ++i) {
        Uuid id = first;
        id.data[15] = static_cast<std::uint8_t>(0xb0 + i);
        (void)tx.send(hub::event::PeerHello{player(id, "Joins" + std::to_string(i))});
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    (void)tx.send(hub::event::PeerLeft{first});
    tx.close();
    pump.join();
    const auto pushes = recorder_.payloads("lobby:players");
    ASSERT_EQ(pushes.size(), 2u);
    EXPECT_EQ(pushes[0].size(), 4u);
    EXPECT_EQ(pushes[1].size(), 13u);
    for (const auto& p : pushes[1])
        EXPECT_NE(p["name"], "Joins");
}

// A profile update pushes the players only when it changes the profile, and the rooms only
// when the player hosts a room or sits in one.
TEST_F(PeerMessages, AProfileUpdatePushesOnlyTheListsItChanges)
{
    auto update = [](std::string name, std::string avatar) {
        msg::PeerProfileUpdated m;
        m.profile_name = std::move(name);
        m.avatar_id = std::move(avatar);
        return m;
    };
    struct Case {
        const char* what;
        Uuid sender;
        msg::PeerProfileUpdated message;
        std::size_t players, rooms;
    };
    state().rooms.at(Room).members.insert(Self);
    const Case cases[] = {
        {"a player outside the rooms renames", Other, update("Another", "lords/0O"), 1, 0},
        {"the same profile again", Other, update("Another", "lords/0O"), 0, 0},
        {"the host of a room renames", Host, update("Hostess", "lords/0H"), 1, 1},
        {"a member changes the avatar", Self, update("Me", "lords/09"), 1, 1},
        {"a player nobody lists", NewRoom, update("Ghost", ""), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t players = count("lobby:players"), rooms = count("lobby:rooms");
        handle_hub_message(ctx_, c.sender, c.message);
        EXPECT_EQ(count("lobby:players") - players, c.players);
        EXPECT_EQ(count("lobby:rooms") - rooms, c.rooms);
    }
    EXPECT_EQ(recorder_.payloads("lobby:rooms").back()[0]["host_name"], "Hostess");
}

}  // namespace
}  // namespace vt::lobby
