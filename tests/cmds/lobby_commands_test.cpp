// Entering the lobby and the lobby commands through the dispatcher, against the loopback hub
// over TLS; hub requests with their time limit, lost link and lenient reading.

#include "harness.h"

#include "../net/lobby/event_recorder.h"

#include "cmds/hub_rpc.h"
#include "cmds/lobby_commands.h"
#include "db/queries.h"
#include "net/hub/uuid.h"

#include "hub/fast_timings.h"
#include "hub/loopback_hub.h"
#include "tls/test_ca.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <functional>
#include <future>
#include <thread>

namespace vt::cmds {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using vt::test::LoopbackHub;

// "ж" takes two bytes in UTF-8, so cyrillic(32) is 64 bytes and cyrillic(33) is 66. A limit
// counted in bytes instead of characters would refuse both.
std::string cyrillic(std::size_t letters)
{
    std::string s;
    for (std::size_t i = 0; i < letters; ++i)
        s += "ж";
    return s;
}

// Each test gets its own certificate authority, loopback hub, event recorder and harness. A test
// scripts the hub first, enters the lobby through the dispatcher, then compares the command's
// answer with the frames the hub received and the events the page would get.
class LobbyCommands : public ::testing::Test {
protected:
    // Runs after the members are built but before a test body calls lobby_start, so the hub's
    // certificate is trusted by the time the first TLS link is opened.
    void SetUp() override { ca_.trust_via_environment(); }

    void TearDown() override
    {
        // Session threads can outlive stop(), so the loop polls their count every 5 ms for up to
        // 10 s. The count is static and shared by the whole process: a thread left over here would
        // also be counted by the next test.
        h_.state->net.stop();
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (lobby::NetService::session_threads_running() > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(5ms);
        EXPECT_EQ(lobby::NetService::session_threads_running(), 0u);
    }

    // The frames of the latest link of the hub whose body is of that kind.
    std::vector<std::string> frames_of(hub::Kind kind)
    {
        // Needs at least one client to have connected, because the latest link is found as the
        // client count minus one. Frames without a decoded envelope are skipped, and the raw text
        // is returned so that tests can compare the exact JSON.
        std::vector<std::string> out;
        const std::size_t n = hub_.client_count();
        for (const auto& f : hub_.frames(n - 1))
            if (f.envelope && f.envelope->body.kind() == kind)
                out.push_back(f.text);
        return out;
    }

    // The tests call this before lobby_start, so that the sign-in carries the token. The ASSERT
    // leaves only this helper; the calling test goes on after a failure.
    void set_token(const std::string& token)
    {
        auto done = h_.state->db.with([&](db::Connection& c) {
            SQLite::Statement st(c, "INSERT INTO kv (k, v) VALUES ('account_token', ?1)");
            st.bind(1, token);
            st.exec();
        });
        ASSERT_TRUE(done);
    }

    // The order of these members matters: the hub is built from the CA, and the harness from the
    // hub's address and the recorder's sink. Destruction runs backwards, so the harness goes while
    // the hub and the recorder still exist.
    vt::test::TestCa ca_;
    LoopbackHub hub_{ca_};
    lobby::test::EventRecorder events_;
    test::Harness h_{lobby::NetServiceConfig{hub::HubEndpoint{hub_.host(), vt::test::fast_timings()}, events_.sink(), nullptr}};
};

TEST_F(LobbyCommands, NicknameMustBeOneTo32CharactersAfterTrimming)
{
    // The cases are an empty name, one that is blank once the tab and the ideographic space U+3000
    // are trimmed, one letter too many, and a byte that is not valid UTF-8. All are refused before
    // the service starts, so the hub sees no client.
    for (const std::string& nick : {std::string(), std::string(" \t\u3000 "), cyrillic(33), std::string("\xff")}) {
        SCOPED_TRACE(nick);
        EXPECT_EQ(h_.text("lobby_start", {{"nickname", nick}}), "error: nickname must be 1..=32 chars");
    }
    EXPECT_FALSE(h_.state->net.running());
    EXPECT_EQ(hub_.client_count(), 0u);
}

TEST_F(LobbyCommands, StartSendsTheLocalProfileWhenTheHubHasNoNewerOne)
{
    set_token("tok-1");
    // The reply depends on the trimmed name: a profile_get that still carried the spaces would go
    // unanswered. A null profile means that the hub has none, which makes the start send the local
    // one.
    hub_.set_rpc_handler([](LoopbackHub::ClientId, const hub::msg::Rpc& rpc) -> std::optional<LoopbackHub::RpcReply> {
        if (rpc.method == "profile_get" && rpc.params.value("name", "") == "Вася")
            return LoopbackHub::RpcReply{true, json{{"profile", nullptr}}, ""};
        return std::nullopt;
    });
    // Trimming also removes the no-break space U+00A0 at the end. The entry of avatarIds becomes
    // the profile's avatarId.
    auto entered = h_.call("lobby_start", {{"nickname", "  Вася\u00a0"}, {"avatarIds", {"lords/05"}}});
    ASSERT_TRUE(entered && *entered) << (entered ? entered->error().text : "");
    const auto& p = entered->value();
    EXPECT_EQ(p["name"], "Вася");
    EXPECT_EQ(p["avatarId"], "lords/05");
    EXPECT_TRUE(h_.state->net.running());
    EXPECT_EQ(h_.state->net.self_name(), "Вася");

    auto auth = hub_.wait_for_kind(0, hub::Kind::Auth);
    ASSERT_TRUE(auth);
    EXPECT_EQ(std::get<hub::msg::Auth>(auth->body).token, "tok-1");
    // The two requests are the profile_get at index 0 and the profile_put at index 1. Waiting for
    // both comes first, since the second may still be on its way.
    ASSERT_TRUE(hub_.wait_until([&] { return frames_of(hub::Kind::Rpc).size() == 2; }));
    const std::string put = frames_of(hub::Kind::Rpc)[1];
    // The expected text stops right after "updated_ms": because that value changes with each run.
    // Comparing text instead of parsed JSON also pins the order of the keys.
    EXPECT_NE(put.find(R"("method":"profile_put","params":{"avatar_id":"lords/05","difficulty":6,"flag_color1":0,)"
                       R"("flag_color2":1,"flag_sign":0,"land_name":"Лонзон","name":"Вася","updated_ms":)"),
              std::string::npos)
        << put;

    // A second start leaves the session alone.
    const auto id = h_.state->net.self_id();
    EXPECT_EQ(h_.text("lobby_start", {{"nickname", "вася"}}),
              "error: net service already running — call lobby_stop first");
    EXPECT_EQ(h_.state->net.self_id(), id);

    // The own chat line reaches the page from the command itself.
    EXPECT_EQ(h_.text("lobby_send_chat", {{"text", "всем привет"}, {"lang", "en"}}), "null");
    auto own = events_.wait_for("lobby:chat", [](const lobby::OrderedJson& l) { return l["text"] == "всем привет"; });
    ASSERT_TRUE(own);
    EXPECT_EQ((*own)["from_name"], "Вася");
    EXPECT_EQ((*own)["lang"], "en");

    EXPECT_EQ(h_.text("lobby_stop"), "null");
    EXPECT_EQ(h_.text("lobby_send_chat", {{"text", "x"}}), "error: net service not running — call lobby_start first");
}

TEST_F(LobbyCommands, StartTakesANewerHubProfile)
{
    hub_.set_rpc_handler([](LoopbackHub::ClientId, const hub::msg::Rpc& rpc) -> std::optional<LoopbackHub::RpcReply> {
        if (rpc.method != "profile_get")
            return std::nullopt;
        // updated_ms lies far in the future, so the hub's record counts as newer than the local
        // row. The other fields mix usable values with ones of the wrong type or width, to show
        // that each field is taken or kept on its own. 4294967297 is 2^32 + 1, hence the colour 1
        // below.
        json profile = {{"updated_ms", 99999999999999}, {"land_name", "Новая"}, {"avatar_id", 7},
                        {"flag_color1", 4294967297}, {"difficulty", 2.5}, {"name", "ignored"}};
        return LoopbackHub::RpcReply{true, json{{"profile", profile}}, ""};
    });
    auto entered = h_.call("lobby_start", {{"nickname", "Петя"}});
    ASSERT_TRUE(entered && *entered) << (entered ? entered->error().text : "");
    const auto& p = entered->value();
    EXPECT_EQ(p["name"], "Петя");
    EXPECT_EQ(p["landName"], "Новая");
    EXPECT_EQ(p["avatarId"], "lords/00");  // not a string on the hub: kept
    EXPECT_EQ(p["flagColor1"], 1);         // low 32 bits
    EXPECT_EQ(p["difficulty"], 6);         // not an integer on the hub: kept

    // The service now announces the stored profile.
    auto update = hub_.wait_for_kind(0, hub::Kind::PeerProfileUpdated);
    ASSERT_TRUE(update);
    const auto& sent = std::get<hub::msg::PeerProfileUpdated>(update->body);
    EXPECT_EQ(sent.land_name, "Новая");
    EXPECT_EQ(sent.flag_color1, 1);
    // The single request is the profile_get, so taking the hub's profile causes no profile_put.
    EXPECT_TRUE(frames_of(hub::Kind::Rpc).size() == 1);  // nothing was put back
}

TEST_F(LobbyCommands, ADatabaseErrorAfterTheStartKeepsTheLocalProfile)
{
    hub_.set_rpc_handler([](LoopbackHub::ClientId, const hub::msg::Rpc&) -> std::optional<LoopbackHub::RpcReply> {
        return LoopbackHub::RpcReply{true, json{{"profile", {{"updated_ms", 99999999999999}, {"land_name", "Новая"}}}}, ""};
    });
    // The trigger makes each UPDATE of the profile table fail but lets an INSERT through. The
    // hub's newer profile can therefore not be stored, and the start has to succeed with the local
    // land name instead of returning the database error.
    ASSERT_TRUE(h_.state->db.with([](db::Connection& c) {
        c.exec("CREATE TRIGGER no_edit BEFORE UPDATE ON profile BEGIN SELECT RAISE(FAIL, 'profile is read-only'); END");
    }));
    auto entered = h_.call("lobby_start", {{"nickname", "Оля"}});
    ASSERT_TRUE(entered && *entered) << (entered ? entered->error().text : "");
    EXPECT_EQ(entered->value()["landName"], "Лонзон");
    EXPECT_TRUE(h_.state->net.running());
}

TEST_F(LobbyCommands, RefusedSignInFailsTheStartAndStopsTheService)
{
    set_token("tok-2");  // the hub judges the sign-in by its token
    hub_.refuse_sign_in("banned", "Вход запрещён");
    // 32 letters is the longest nickname allowed, so the name check passes and the error is the
    // hub's own refusal text. The service was already started by then, which is why the next line
    // checks that it was stopped again.
    EXPECT_EQ(h_.text("lobby_start", {{"nickname", cyrillic(32)}}), "error: Вход запрещён");
    EXPECT_FALSE(h_.state->net.running());
}

TEST_F(LobbyCommands, RoomCommands)
{
    auto entered = h_.call("lobby_start", {{"nickname", "Хост"}});
    ASSERT_TRUE(entered && *entered);
    // The index of the current link, so that the waits below look at the frames of this session.
    const std::size_t link = hub_.client_count() - 1;

    json settings = {{"solo", true}, {"load_save", {{"game_id", "g1"}, {"turn", 3}, {"continue_branch", true}}}};
    auto created = h_.call("lobby_create_room", {{"title", "t"}, {"maxPlayers", 2}, {"settings", settings}});
    ASSERT_TRUE(created && *created);
    const std::string room = created->value().get<std::string>();
    auto rooms = events_.wait_latest("lobby:rooms", [](const lobby::OrderedJson& r) { return r.size() == 1; });
    ASSERT_TRUE(rooms);
    // The room was requested with solo set and with a save to load, yet the published record shows
    // neither.
    EXPECT_EQ((*rooms)[0]["settings"]["load_save"], nullptr);
    EXPECT_EQ((*rooms)[0]["settings"]["solo"], false);
    // Only map_forest (2 from the reader) differs from the default record, so settings follow.
    ASSERT_TRUE(hub_.wait_for_kind(link, hub::Kind::RoomSettingsUpdated));

    EXPECT_EQ(h_.text("lobby_update_room_settings", {{"roomId", room}, {"settings", json::object()}}), "null");
    EXPECT_EQ(h_.text("lobby_join_room", {{"roomId", room}}), "null");  // own current room: unchanged
    // A well-formed id that is not the own room: the refusal is about who hosts the room, not
    // about the form of the id.
    EXPECT_EQ(h_.text("lobby_close_room", {{"roomId", "67e55044-10b1-426f-9247-bb680e5fe0c8"}}),
              "error: not the room host");
    EXPECT_EQ(h_.text("lobby_close_room", {{"roomId", room}}), "null");
    ASSERT_TRUE(hub_.wait_for_kind(link, hub::Kind::RoomClosed));
    // Leaving after the own room has been closed is no error.
    EXPECT_EQ(h_.text("lobby_leave_room"), "null");

    EXPECT_EQ(h_.text("lobby_set_self_difficulty", {{"difficulty", 9}}), "null");
    auto difficulty = hub_.wait_for_kind(link, hub::Kind::PeerProfileUpdated);
    ASSERT_TRUE(difficulty);
    // The requested 9 is above the highest difficulty and goes out as 6. The announcement carries
    // the whole profile, so the name is still the one given at the start.
    EXPECT_EQ(std::get<hub::msg::PeerProfileUpdated>(difficulty->body).difficulty, 6);
    EXPECT_EQ(std::get<hub::msg::PeerProfileUpdated>(difficulty->body).profile_name, "Хост");
    EXPECT_EQ(h_.text("lobby_update_self_profile", {{"profileName", "Новый"}, {"avatarId", "lords/+12"},
                                                   {"flagColor1", 1}, {"flagColor2", 2}, {"flagSign", 3},
                                                   {"landName", "L"}, {"difficulty", 2}}),
              "null");
    // The new name reaches the page through the lobby:self event, while the service keeps its own
    // copy of the start name.
    auto self = events_.wait_for("lobby:self", [](const lobby::OrderedJson& s) { return s["name"] == "Новый"; });
    ASSERT_TRUE(self);
    EXPECT_EQ(h_.state->net.self_name(), "Хост");  // own lines keep the start name
}

// ---- hub requests ----

Result<json> await_call(AppState& state, std::string method, std::chrono::milliseconds limit = HubRpcLimit)
{
    // Runs the coroutine to its end on a loop of its own. io.run() returns once no work is left,
    // so out is filled before it is read, and the locals captured by reference outlive the
    // coroutine.
    boost::asio::io_context io;
    std::optional<Result<json>> out;
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
            out = co_await hub_rpc_call(state, std::move(method), json::object(), limit);
        },
        boost::asio::detached);
    io.run();
    return std::move(*out);
}

TEST_F(LobbyCommands, HubRequestOutcomes)
{
    EXPECT_EQ(await_call(*h_.state, "friend_count").error().text, "net service not running — call lobby_start first");

    // One method for each outcome: a good reply, a failure with an empty text, and silence for the
    // rest. profile_get is answered as well because lobby_start sends that request itself.
    hub_.set_rpc_handler([](LoopbackHub::ClientId, const hub::msg::Rpc& rpc) -> std::optional<LoopbackHub::RpcReply> {
        if (rpc.method == "friend_count")
            return LoopbackHub::RpcReply{true, json{{"count", 3}}, ""};
        if (rpc.method == "note_get")
            return LoopbackHub::RpcReply{false, nullptr, ""};
        if (rpc.method == "profile_get")
            return LoopbackHub::RpcReply{true, json::object(), ""};
        return std::nullopt;  // silent
    });
    auto entered = h_.call("lobby_start", {{"nickname", "Q"}});
    ASSERT_TRUE(entered && *entered);

    auto count = await_call(*h_.state, "friend_count");
    ASSERT_TRUE(count);
    EXPECT_EQ(reply::integer(count.value(), "count"), 3);
    // A failed reply is passed on with the hub's text as it stands, even when that text is empty.
    EXPECT_EQ(await_call(*h_.state, "note_get").error().text, "");
    // The short limit replaces the default one to keep the test quick. The awaiting and the
    // blocking form must report a timeout with the same text.
    EXPECT_EQ(await_call(*h_.state, "dm_dialogs", 300ms).error().text, "сервер не ответил (таймаут)");
    EXPECT_EQ(hub_rpc_call_blocking(*h_.state, "dm_dialogs", json::object(), 300ms).error().text,
              "сервер не ответил (таймаут)");

    // A link that ends while a request waits ends the request at once, well before its 10 s,
    // on either wait.
    const std::function<Result<json>()> waits[] = {
        [&] { return await_call(*h_.state, "dm_history"); },
        [&] { return hub_rpc_call_blocking(*h_.state, "dm_history", {}); },
    };
    // Each drop makes the client come back as a new hub client, so every round works on the next
    // index: if the first link is 0, round 0 drops link 0 and round 1 drops link 1.
    const std::size_t first_link = hub_.client_count() - 1;
    for (std::size_t i = 0; i < std::size(waits); ++i) {
        SCOPED_TRACE(i);
        const std::size_t link = first_link + i;
        ASSERT_TRUE(hub_.wait_for_clients(link + 1));  // the client is back after the last drop
        // Counted before the request is sent, so that the wait below skips the requests this link
        // has already carried, such as the one from lobby_start.
        const std::size_t seen = hub_.frames(link).size();
        auto waiting = std::async(std::launch::async, waits[i]);
        // The request must have reached the hub before the link is dropped; otherwise the drop
        // could come before there is a waiting request to end.
        ASSERT_TRUE(hub_.wait_for_kind(link, hub::Kind::Rpc, LoopbackHub::DefaultTimeout, seen));
        const auto dropped_at = std::chrono::steady_clock::now();
        hub_.drop(link);
        // 5 s is half of the request's own limit, so an answer within it can only come from the
        // lost link and not from the timeout.
        ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(waiting.get().error().text, "связь с сервером потеряна");
        EXPECT_LT(std::chrono::steady_clock::now() - dropped_at, 5s);
    }
}

TEST(HubReplies, AreReadLeniently)
{
    // "big" is 2^64 - 1, which does not fit a signed 64-bit integer, and "wide" is 2^32 + 1, whose
    // low 32 bits are 1. A float such as 3.0 does not count as an integer, even with no fraction.
    const json data = json::parse(R"({"i": -2, "f": 3.0, "big": 18446744073709551615, "wide": 4294967297,
        "s": "x", "n": null, "list": ["a", 1, "b"], "objs": [{}, 2]})");
    EXPECT_EQ(reply::integer(data, "i"), -2);
    EXPECT_EQ(reply::integer(data, "f"), 0);
    EXPECT_EQ(reply::integer(data, "big"), 0);
    EXPECT_EQ(reply::integer(data, "absent"), 0);
    EXPECT_EQ(reply::integer(data, "s"), 0);
    EXPECT_EQ(reply::low32(data, "wide"), 1);
    EXPECT_EQ(reply::text(data, "s"), "x");
    EXPECT_EQ(reply::text(data, "i"), "");
    // texts() drops the entries that are not strings, while list() below keeps entries of any
    // type: the object and the number 2 both count.
    EXPECT_EQ(reply::texts(data, "list"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(reply::texts(data, "s").empty());
    EXPECT_EQ(reply::list(data, "objs").size(), 2u);
    // The root itself may be of the wrong type. The string "count" equals the key asked for and
    // still yields 0.
    for (const json& not_object : {json(nullptr), json::array({1}), json("count")}) {
        EXPECT_EQ(reply::integer(not_object, "count"), 0);
        EXPECT_TRUE(reply::list(not_object, "msgs").empty());
    }
}

TEST(OwnProfile, StoredValuesAreCutToTheirWidths)
{
    struct Case {
        std::int32_t c1, sign, difficulty;
        std::uint8_t want_c1;
        std::uint16_t want_sign;
        std::uint8_t want_difficulty;
    };
    // Flags and difficulty follow different rules. A negative flag becomes 0 and a large one keeps
    // its low bits: 300 - 256 = 44 for the 8-bit colour, 70000 - 65536 = 4464 for the 16-bit sign.
    // Difficulty is clamped to 0..6, so 9 gives 6 and -1 gives 0. The last case holds the highest
    // values that pass unchanged.
    for (const Case& c : std::initializer_list<Case>{
             {-5, -1, 9, 0, 0, 6}, {300, 70000, -1, 44, 4464, 0}, {255, 65535, 6, 255, 65535, 6}}) {
        SCOPED_TRACE(c.c1);
        profile::Profile p;
        p.avatar_id = "lords/+12";
        p.flag_color1 = c.c1;
        p.flag_sign = c.sign;
        p.difficulty = c.difficulty;
        const lobby::OwnProfile own = own_profile(p, "n");
        EXPECT_EQ(own.flag_color1, c.want_c1);
        EXPECT_EQ(own.flag_sign, c.want_sign);
        EXPECT_EQ(own.difficulty, c.want_difficulty);
        EXPECT_EQ(own.avatar_index, 12);
    }
}

}  // namespace
}  // namespace vt::cmds
