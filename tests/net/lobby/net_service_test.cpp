// Two or three lobby services, each with its own database and event recorder, against the
// loopback hub over TLS in one process. The connection's clock is shrunk, so reconnects take
// a tenth of a second; every wait has a deadline.

#include "event_recorder.h"
#include "fs/temp_dir.h"

#include "db/queries.h"
#include "net/hub/envelope.h"
#include "net/lobby/net_service.h"

#include "hub/fast_timings.h"
#include "hub/loopback_hub.h"
#include "tls/test_ca.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace vt::lobby {
namespace {

using namespace std::chrono_literals;
using test::EventRecorder;
using vt::test::LoopbackHub;

OwnProfile profile_of(std::string name)
{
    OwnProfile p;
    p.profile_name = std::move(name);
    p.avatar_id = "lords/03";
    p.flag_color1 = 1;
    p.flag_color2 = 2;
    p.flag_sign = 3;
    p.land_name = "Земля";
    p.avatar_index = 3;
    p.difficulty = 4;
    return p;
}

// One launcher's lobby side: its own database, recorder and service.
struct Core {
    Core(const std::string& hub_host, std::string name_, hub::Timings timings = vt::test::fast_timings())
        : name(std::move(name_)), db(db::Db::open(dir.file("lobby.db")).value()),
          net(NetServiceConfig{hub::HubEndpoint{hub_host, timings}, events.sink(), nullptr})
    {
    }

    void start()
    {
        auto started = net.start(profile_of(name), "token-" + name, db);
        ASSERT_TRUE(started) << started.error().message();
        id = *net.self_id();
    }

    std::string id_text() const { return hub::uuid_text(id); }

    // True once the latest player list names every one of `names`.
    bool sees(std::initializer_list<std::string> names) const
    {
        return events
            .wait_latest("lobby:players",
                         [&](const OrderedJson& list) {
                             for (const auto& n : names) {
                                 bool found = false;
                                 for (const auto& p : list)
                                     found = found || p["name"] == n;
                                 if (!found)
                                     return false;
                             }
                             return true;
                         })
            .has_value();
    }

    std::optional<OrderedJson> latest_rooms(const std::function<bool(const OrderedJson&)>& match) const
    {
        return events.wait_latest("lobby:rooms", match);
    }

    std::optional<OrderedJson> chat(const std::string& text) const
    {
        return events.wait_for("lobby:chat", [&](const OrderedJson& l) { return l["text"] == text; });
    }

    std::vector<db::ChatGlobalRow> stored_chat() const
    {
        auto rows = db.with([](db::Connection& c) { return db::chat_global_recent(c, 500); });
        return rows ? rows.value() : std::vector<db::ChatGlobalRow>{};
    }

    std::string name;
    vt::test::TempDir dir;
    EventRecorder events;  // outlives net: a stopped service emits nothing more
    db::Db db;
    NetService net;
    Uuid id{};
};

class LobbyService : public ::testing::Test {
protected:
    void SetUp() override
    {
        ca_.trust_via_environment();
        hub_ = std::make_unique<LoopbackHub>(ca_);
        hub_->set_peer_list_on_hello(true);
    }

    void TearDown() override
    {
        for (auto& c : cores_)
            c->net.stop();
        // Every stopped session lets go of its transport (and joins its threads) by itself.
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (NetService::session_threads_running() > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(5ms);
        EXPECT_EQ(NetService::session_threads_running(), 0u);
        cores_.clear();
        hub_.reset();
    }

    Core& core(std::string name, hub::Timings timings = vt::test::fast_timings())
    {
        cores_.push_back(std::make_unique<Core>(hub_->host(), std::move(name), timings));
        return *cores_.back();
    }

    // Starts the cores one after the other, each once the hub has its link.
    void start_all(std::initializer_list<Core*> list)
    {
        for (Core* c : list) {
            const std::size_t before = hub_->client_count();
            c->start();
            ASSERT_TRUE(hub_->wait_for_clients(before + 1));
        }
    }

    vt::test::TestCa ca_;
    std::unique_ptr<LoopbackHub> hub_;
    std::vector<std::unique_ptr<Core>> cores_;
};

RoomSettings four_players()
{
    RoomSettings s = RoomSettings::defaults();
    s.max_players = 4;
    return s;
}

bool has_room(const OrderedJson& rooms, const std::string& title, std::size_t members)
{
    for (const auto& r : rooms)
        if (r["title"] == title && r["members"].size() == members)
            return true;
    return false;
}

TEST_F(LobbyService, StartPushesTheOwnPictureAndRefusesASecondStart)
{
    hub_->set_peer_list_on_hello(false);  // a listed own entry would carry no address
    Core& a = core("Аня");
    start_all({&a});
    auto self = a.events.wait_for("lobby:self");
    ASSERT_TRUE(self);
    EXPECT_EQ(self->dump(), R"({"peer_id":")" + a.id_text() + R"(","name":"Аня"})");
    auto players = a.events.wait_for("lobby:players");
    ASSERT_TRUE(players);
    EXPECT_EQ((*players)[0]["ip"], "127.0.0.1");
    EXPECT_EQ(a.events.wait_for("lobby:rooms")->dump(), "[]");

    auto again = a.net.start(profile_of("Аня"), "", a.db);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "net service already running — call lobby_stop first");
    EXPECT_EQ(*a.net.self_id(), a.id);
    EXPECT_FALSE(a.net.fatal_text());
}

TEST_F(LobbyService, PresenceAndGlobalChatBothWays)
{
    Core& a = core("Аня");
    Core& b = core("Борис");
    start_all({&a, &b});
    ASSERT_TRUE(a.sees({"Аня", "Борис"}));
    ASSERT_TRUE(b.sees({"Аня", "Борис"}));

    ASSERT_TRUE(a.net.send_chat("привет", std::nullopt, ChatLang::Ru, false));
    ASSERT_TRUE(a.net.send_chat("second in the same ms", std::nullopt, ChatLang::En, false));
    auto at_b = b.chat("привет");
    ASSERT_TRUE(at_b);
    EXPECT_EQ((*at_b)["from_peer_id"], a.id_text());
    EXPECT_EQ((*at_b)["from_name"], "Аня");
    EXPECT_EQ((*at_b)["from_avatar_id"], "lords/03");
    EXPECT_EQ((*at_b)["room_id"], nullptr);
    // Own lines are stamped strictly increasing, so the quick second one is not a duplicate.
    auto second = b.chat("second in the same ms");
    ASSERT_TRUE(second);
    EXPECT_GT((*second)["ts_ms"].get<std::uint64_t>(), (*at_b)["ts_ms"].get<std::uint64_t>());
    EXPECT_EQ((*second)["lang"], "en");

    // Lines sort by their senders' stamps, and the quick second line may be stamped a
    // millisecond ahead of the clock: a reply stamped before that sorts above it. The reply goes
    // once the clock has reached the second line's stamp, as any reply typed after reading it.
    const auto second_ts = (*second)["ts_ms"].get<std::uint64_t>();
    ASSERT_TRUE(hub_->wait_until([&] { return unix_millis_now() >= second_ts; }));
    ASSERT_TRUE(b.net.send_chat("и тебе", std::nullopt, ChatLang::Ru, false));
    ASSERT_TRUE(a.chat("и тебе"));

    // Both sides keep the global lines in their own database.
    EXPECT_EQ(a.stored_chat().size(), 3u);
    EXPECT_EQ(b.stored_chat().size(), 3u);
    EXPECT_EQ(a.net.last_chat_line(std::nullopt)->text, "и тебе");

    // Leaving: the other side drops the player.
    b.net.stop();
    EXPECT_TRUE(a.events.wait_latest("lobby:players", [](const OrderedJson& l) { return l.size() == 1; }));
}

TEST_F(LobbyService, RoomLifeFromCreateToStart)
{
    Core& host = core("Host");
    Core& guest = core("Guest");
    start_all({&host, &guest});
    ASSERT_TRUE(host.sees({"Guest"}));
    ASSERT_TRUE(guest.sees({"Host"}));

    auto created = host.net.create_room("Битва", 4, four_players());
    ASSERT_TRUE(created);
    const Uuid room = created.value();
    const std::string room_text = hub::uuid_text(room);
    // The settings differ from the default record (4 players), so they follow the room.
    auto seen = guest.latest_rooms([&](const OrderedJson& rooms) {
        return rooms.size() == 1 && rooms[0]["settings"]["max_players"] == 4;
    });
    ASSERT_TRUE(seen);
    EXPECT_EQ((*seen)[0]["host_name"], "Host");
    EXPECT_EQ((*seen)[0]["host_id"], host.id_text());
    // Creating again while hosting the current room gives the same room.
    EXPECT_EQ(host.net.create_room("другая", 2, RoomSettings::defaults()).value(), room);
    // Joining the room one hosts and sits in changes nothing.
    EXPECT_TRUE(host.net.join_room(room));

    ASSERT_TRUE(guest.net.join_room(room));
    ASSERT_TRUE(host.latest_rooms([](const OrderedJson& r) { return has_room(r, "Битва", 2); }));

    RoomSettings changed = four_players();
    changed.map_water = 0;
    ASSERT_TRUE(host.net.update_room_settings(room, changed));
    ASSERT_TRUE(guest.latest_rooms([](const OrderedJson& r) {
        return r.size() == 1 && r[0]["settings"]["map_water"] == 0;
    }));
    EXPECT_EQ(guest.net.update_room_settings(room, changed).error().message(), "not the room host");
    EXPECT_EQ(guest.net.close_room(room).error().message(), "not the room host");

    // Room chat both ways; the room's lines stay out of the database.
    ASSERT_TRUE(guest.net.send_chat("готов", room, ChatLang::Ru, false));
    auto line = host.chat("готов");
    ASSERT_TRUE(line);
    EXPECT_EQ((*line)["room_id"], room_text);
    ASSERT_TRUE(host.net.send_chat("поехали", room, ChatLang::Ru, false));
    ASSERT_TRUE(guest.chat("поехали"));
    EXPECT_EQ(host.net.last_chat_line(room)->text, "поехали");
    EXPECT_TRUE(host.stored_chat().empty());

    // Leave and come back.
    ASSERT_TRUE(guest.net.leave_room());
    ASSERT_TRUE(host.latest_rooms([](const OrderedJson& r) { return has_room(r, "Битва", 1); }));
    ASSERT_TRUE(guest.net.join_room(room));
    ASSERT_TRUE(host.latest_rooms([](const OrderedJson& r) { return has_room(r, "Битва", 2); }));

    // The start: the host's seats go out in room_started, the guest finds its own seat.
    auto launch = host.net.prepare_launch(room);
    ASSERT_TRUE(launch);
    ASSERT_EQ(launch.value().players.size(), 2u);
    EXPECT_EQ(launch.value().players[0].peer_id, host.id);
    EXPECT_EQ(launch.value().game_id, room_text);
    EXPECT_EQ(guest.net.prepare_launch(room).error().message(), "not the room host");
    std::vector<Uuid> seats{launch.value().players[0].peer_id, launch.value().players[1].peer_id};
    ASSERT_TRUE(host.net.announce_room_started(room, launch.value().seed, seats));
    auto started = guest.events.wait_for("lobby:room_started");
    ASSERT_TRUE(started);
    EXPECT_EQ((*started)["seed"], launch.value().seed);
    EXPECT_EQ((*started)["members"][1], guest.id_text());
    auto client = guest.net.client_launch_info(room, seats, launch.value().seed);
    ASSERT_TRUE(client);
    EXPECT_EQ(client.value().me, 1u);
    EXPECT_EQ(client.value().players, launch.value().players);
    // A seat the client does not know is refused rather than shifting everyone after it.
    auto unknown = guest.net.client_launch_info(room, {host.id, hub::random_uuid(), guest.id}, 1);
    ASSERT_FALSE(unknown);
    EXPECT_TRUE(unknown.error().message().starts_with("unknown room member: "));

    ASSERT_TRUE(host.net.close_room(room));
    ASSERT_TRUE(guest.latest_rooms([](const OrderedJson& r) { return r.empty(); }));
    EXPECT_EQ(guest.net.join_room(room).error().message(), "unknown room");
}

TEST_F(LobbyService, JoinRulesAndCreatingLeavesAnotherHostsRoom)
{
    Core& a = core("A");
    Core& b = core("B");
    Core& c = core("C");
    start_all({&a, &b, &c});
    ASSERT_TRUE(c.sees({"A", "B", "C"}));
    ASSERT_TRUE(a.sees({"A", "B", "C"}));
    ASSERT_TRUE(b.sees({"A", "B", "C"}));

    const Uuid room = a.net.create_room("duel", 2, RoomSettings::defaults()).value();
    ASSERT_TRUE(b.latest_rooms([](const OrderedJson& r) { return has_room(r, "duel", 1); }));
    ASSERT_TRUE(c.latest_rooms([](const OrderedJson& r) { return has_room(r, "duel", 1); }));
    ASSERT_TRUE(b.net.join_room(room));
    ASSERT_TRUE(c.latest_rooms([](const OrderedJson& r) { return has_room(r, "duel", 2); }));
    EXPECT_EQ(c.net.join_room(room).error().message(), "Комната заполнена");

    // B opens a room of its own while sitting in A's: it leaves A's room first.
    ASSERT_TRUE(b.net.create_room("own", 2, RoomSettings::defaults()));
    ASSERT_TRUE(a.latest_rooms([](const OrderedJson& r) { return has_room(r, "duel", 1) && has_room(r, "own", 1); }));
    ASSERT_TRUE(c.latest_rooms([](const OrderedJson& r) { return has_room(r, "duel", 1) && has_room(r, "own", 1); }));
    // Now there is a place for C.
    ASSERT_TRUE(c.net.join_room(room));
    ASSERT_TRUE(a.latest_rooms([](const OrderedJson& r) { return has_room(r, "duel", 2); }));
}

TEST_F(LobbyService, HistoryReplayAndBacklogForAnArrivingPeer)
{
    Core& a = core("Аня");
    // 450 stored lines, alternating languages: the newest 200 of each are loaded and replayed,
    // oldest first, and a line dated a year ahead is not.
    const auto now = static_cast<std::int64_t>(unix_millis_now());
    (void)a.db.with([&](db::Connection& c) {
        for (int i = 0; i < 450; ++i)
            (void)db::chat_global_insert(c, {"7b0c4e8e-6f1d-4b8e-9c3a-2d5e6f7a8b9c", "Old", "", "line " + std::to_string(i),
                                             now - 100000 + i, i % 2 ? "en" : "EN"});
        (void)db::chat_global_insert(c, {"7b0c4e8e-6f1d-4b8e-9c3a-2d5e6f7a8b9c", "Old", "", "ahead",
                                         now + 365ll * 24 * 3600 * 1000, "en"});
    });
    start_all({&a});
    ASSERT_TRUE(a.events.wait_until([](const std::vector<test::Event>& all) {
        return std::count_if(all.begin(), all.end(), [](const auto& e) { return e.name == "lobby:chat"; }) >= 400;
    }));
    auto replayed = a.events.payloads("lobby:chat");
    ASSERT_EQ(replayed.size(), 400u);
    EXPECT_EQ(a.events.lists("lobby:chat"), 1u);
    EXPECT_EQ(replayed.front()["text"], "line 50");
    EXPECT_EQ(replayed.back()["text"], "line 449");
    EXPECT_EQ(replayed.front()["lang"], "ru");  // only "en" reads as English
    EXPECT_EQ(replayed[1]["lang"], "en");

    // A newcomer gets the whole buffer as chat history, a message a language, and keeps it.
    Core& b = core("Борис");
    start_all({&b});
    ASSERT_TRUE(b.events.wait_until([](const std::vector<test::Event>& all) {
        return std::count_if(all.begin(), all.end(), [](const auto& e) { return e.name == "lobby:chat"; }) >= 400;
    }));
    // (The newcomer's own replay may show the same lines once more.)
    EXPECT_TRUE(b.chat("line 50"));
    EXPECT_TRUE(b.chat("line 449"));
    EXPECT_FALSE(b.events.wait_for("lobby:chat", [](const OrderedJson& l) { return l["text"] == "line 49"; }, 0ms));
    auto kept = b.stored_chat();
    ASSERT_EQ(kept.size(), 400u);
    EXPECT_EQ(kept.front().text, "line 50");
}

// The launcher marks the lines it sent itself where it stores them, with the name they went out
// under: the page draws a line under the player's name by that mark, never by an id of an earlier
// session that another player may hold now. Another account on the same machine gets no mark.
TEST_F(LobbyService, TheLinesThisLauncherSentAreMarkedOwnUnderTheNameTheyWentOutUnder)
{
    Core& a = core("Аня");
    (void)a.db.with([](db::Connection& c) {
        (void)db::chat_global_insert(c, {"7b0c4e8e-6f1d-4b8e-9c3a-2d5e6f7a8b9c", "Аня", "", "моя вчерашняя", 1000,
                                         "ru", false, "Аня"});
        (void)db::chat_global_insert(c, {"8b0c4e8e-6f1d-4b8e-9c3a-2d5e6f7a8b9c", "Борис", "", "строка Бориса", 1001,
                                         "ru", false, "Борис"});
        (void)db::chat_global_insert(c, {"9b0c4e8e-6f1d-4b8e-9c3a-2d5e6f7a8b9c", "Аня", "", "чужая под моим именем",
                                         1002, "ru"});
    });
    start_all({&a});
    auto own_of = [&](const std::string& text) {
        auto line = a.chat(text);
        return line ? line->value("own", false) : false;
    };
    EXPECT_TRUE(own_of("моя вчерашняя"));
    EXPECT_FALSE(own_of("строка Бориса"));
    EXPECT_FALSE(own_of("чужая под моим именем"));

    ASSERT_TRUE(a.net.send_chat("сегодня", std::nullopt, ChatLang::Ru, false));
    ASSERT_TRUE(a.net.last_chat_line(std::nullopt)->own);
    const auto stored = a.stored_chat();
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored.back().text, "сегодня");
    EXPECT_EQ(stored.back().owner, "Аня");

    // Nobody else takes it for their own.
    Core& b = core("Борис");
    start_all({&b});
    auto at_b = b.chat("сегодня");
    ASSERT_TRUE(at_b);
    EXPECT_FALSE(at_b->contains("own"));
    EXPECT_EQ(b.stored_chat().back().owner, "");
}

// What a launcher serves an arriving peer is only what it has from the lines' own senders, and
// a peer's hellos fetch it once in a while, not at every profile change.
TEST_F(LobbyService, BacklogGoesOncePerPeerWithOnlyLinesFromTheirOwnSenders)
{
    Core& a = core("Аня");
    start_all({&a});
    const Uuid fake = hub::parse_uuid("11111111-2222-4333-8444-555555555555").value();
    const Uuid absent = hub::parse_uuid("66666666-2222-4333-8444-555555555555").value();
    hub_->send_raw(0, hub::Envelope{1, fake, 1,
                                    hub::msg::ChatHistory{std::nullopt,
                                                          {{fake, "Фальш", "", "своя строка", 100, ChatLang::Ru},
                                                           {absent, "Админ", "", "чужая строка", 101, ChatLang::Ru}}}}
                          .to_json());
    ASSERT_TRUE(a.chat("чужая строка"));
    auto history_lines = [&] {
        std::vector<std::string> texts;
        for (const auto& e : hub_->envelopes(0))
            if (const auto* h = std::get_if<hub::msg::ChatHistory>(&e.body))
                for (const auto& line : h->msgs)
                    texts.push_back(line.text);
        return texts;
    };

    Core& b = core("Борис");
    start_all({&b});
    ASSERT_TRUE(b.chat("своя строка"));
    EXPECT_EQ(history_lines(), std::vector<std::string>{"своя строка"});

    // A profile change says hello again; a line sent after it shows that nothing came between.
    OwnProfile changed = profile_of("Борис");
    changed.land_name = "Другая";
    ASSERT_TRUE(b.net.set_self_profile(changed));
    ASSERT_TRUE(a.events.wait_latest("lobby:players", [](const OrderedJson& list) {
        for (const auto& p : list)
            if (p["land_name"] == "Другая")
                return true;
        return false;
    }));
    ASSERT_TRUE(a.net.send_chat("после", std::nullopt, ChatLang::Ru, false));
    ASSERT_TRUE(hub_->wait_until([&] {
        for (const auto& e : hub_->envelopes(0))
            if (const auto* c = std::get_if<hub::msg::Chat>(&e.body); c && c->text == "после")
                return true;
        return false;
    }));
    EXPECT_EQ(history_lines(), std::vector<std::string>{"своя строка"});
}

TEST_F(LobbyService, RefusedSignInIsReportedAndKept)
{
    hub_->refuse_sign_in("bad_token", "Токен недействителен");
    Core& a = core("A");
    a.start();
    auto fatal = a.events.wait_for("lobby:hub_fatal");
    ASSERT_TRUE(fatal);
    EXPECT_EQ(fatal->dump(), R"("Токен недействителен")");
    std::vector<std::string> order;
    for (const auto& e : a.events.events())
        if (e.name == "lobby:net_status" || e.name == "lobby:hub_fatal")
            order.push_back(e.name + "=" + e.payload.dump());
    EXPECT_EQ(order, (std::vector<std::string>{"lobby:net_status=false", R"(lobby:hub_fatal="Токен недействителен")"}));
    EXPECT_EQ(a.net.fatal_text(), "Токен недействителен");
    a.net.stop();
    EXPECT_FALSE(a.net.fatal_text());
}

TEST_F(LobbyService, ReconnectKeepsOwnRoomsAndAnnouncesThemAgain)
{
    Core& host = core("Host");
    Core& guest = core("Guest");
    start_all({&host, &guest});
    ASSERT_TRUE(guest.sees({"Host"}));
    const Uuid own = host.net.create_room("mine", 2, RoomSettings::defaults()).value();
    const Uuid other = guest.net.create_room("theirs", 2, RoomSettings::defaults()).value();
    ASSERT_TRUE(host.latest_rooms([](const OrderedJson& r) { return r.size() == 2; }));

    const std::size_t clients = hub_->client_count();
    hub_->drop(0);  // the host's link
    ASSERT_TRUE(host.events.wait_for("lobby:net_status", [](const OrderedJson& v) { return v == false; }));
    ASSERT_TRUE(hub_->wait_for_clients(clients + 1));
    ASSERT_TRUE(host.events.wait_for("lobby:net_status", [](const OrderedJson& v) { return v == true; }));
    // The re-announced room goes out on the new link...
    auto sync = hub_->wait_for_kind(clients, hub::Kind::RoomSync);
    ASSERT_TRUE(sync);
    EXPECT_EQ(std::get<hub::msg::RoomSync>(sync->body).room_id, own);
    // ...and the other host's room comes back to the host through the guest's own room_sync.
    ASSERT_TRUE(host.latest_rooms([](const OrderedJson& r) { return r.size() == 2; }));
    ASSERT_TRUE(host.sees({"Host", "Guest"}));
    // The guest still sees the host's room.
    ASSERT_TRUE(guest.latest_rooms([&](const OrderedJson& r) { return has_room(r, "mine", 1); }));
    (void)other;
}

TEST_F(LobbyService, AStoppedSessionShowsNothingOfItself)
{
    Core& a = core("A");
    a.start();
    const Uuid first = a.id;
    a.net.stop();  // before the first session's 200 ms push
    EXPECT_FALSE(a.net.running());
    EXPECT_EQ(a.net.send_chat("x", std::nullopt, ChatLang::Ru, false).error().message(),
              "net service not running — call lobby_start first");
    a.net.stop();

    a.start();
    ASSERT_NE(a.id, first);
    auto self = a.events.wait_for("lobby:self");
    ASSERT_TRUE(self);
    // Every event recorded so far comes from the second session.
    for (const auto& p : a.events.payloads("lobby:self"))
        EXPECT_EQ(p["peer_id"], a.id_text());
    for (const auto& list : a.events.payloads("lobby:players"))
        for (const auto& p : list)
            EXPECT_NE(p["peer_id"], hub::uuid_text(first));
}

// Threads of this process named "lobby-ws": the hub transports' runtimes.
std::size_t lobby_ws_threads()
{
    std::size_t n = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "lobby-ws")
            ++n;
    }
    return n;
}

TEST_F(LobbyService, StopOnAHubThatStoppedReadingEndsTheSessionWithinTheCloseGrace)
{
    hub::Timings timings = vt::test::fast_timings();
    timings.silence_limit = 30s;  // only the stop may end the stalled link here
    Core& a = core("Аня", timings);
    start_all({&a});
    ASSERT_TRUE(hub_->wait_for_kind(0, hub::Kind::Hello));
    // The next link is never read: what the session writes fills the socket's buffers.
    hub_->set_silent(true);
    hub_->drop(0);
    ASSERT_TRUE(a.events.wait_for("lobby:net_status", [](const OrderedJson& up) { return up == true; }));
    const std::string block(1 << 20, 'x');
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(a.net.rpc_send("dm_send", {{"text", block}}));
    EXPECT_GE(lobby_ws_threads(), 2u);  // the runtime's two, and the resolver's once it has resolved

    a.net.stop();
    EXPECT_FALSE(a.net.running());
    // A second of grace for the last writes and the close frame, then two more at most.
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (lobby_ws_threads() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(lobby_ws_threads(), 0u);
}

// The service's end (the launcher's quit) leaves none of its connection's threads running.
TEST_F(LobbyService, TheServicesEndJoinsItsConnectionsThreads)
{
    auto a = std::make_unique<Core>(hub_->host(), "Аня");
    a->start();
    ASSERT_TRUE(hub_->wait_for_clients(1));
    ASSERT_TRUE(hub_->wait_for_kind(0, hub::Kind::Hello));
    EXPECT_GE(lobby_ws_threads(), 2u);
    a.reset();
    EXPECT_EQ(lobby_ws_threads(), 0u);
}

// A transport that hands out no event receiver; it only notes its shut-down.
class ReceiverlessTransport final : public hub::HubTransport {
public:
    hub::TransportResult<> send(hub::LobbyMessage) override { return {}; }
    void set_self_profile(hub::SelfProfile) override {}
    hub::TransportResult<hub::RpcReceiver> rpc_request(std::string, nlohmann::json) override
    {
        return hub::TransportError::closed();
    }
    std::optional<hub::EventReceiver> take_event_receiver() override { return std::nullopt; }
    void shutdown() override { shut_down = true; }

    std::atomic<bool> shut_down{false};
};

TEST(NetServiceStart, ATransportWithoutAnEventReceiverFailsTheStart)
{
    auto transport = std::make_shared<ReceiverlessTransport>();
    NetServiceConfig config;
    config.start_transport = [transport](hub::TransportConfig, const hub::HubEndpoint&) {
        return hub::TransportResult<std::shared_ptr<hub::HubTransport>>(transport);
    };
    NetService net(config);
    vt::test::TempDir dir;
    auto started = net.start(profile_of("Аня"), "", db::Db::open(dir.file("lobby.db")).value());
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message(), "transport: transport not started");
    EXPECT_FALSE(net.running());
    EXPECT_TRUE(transport->shut_down);
    EXPECT_EQ(NetService::session_threads_running(), 0u);  // nothing of the session was started
}

}  // namespace
}  // namespace vt::lobby
