// The trial server's hub rules against players' raw links, the hub and the server in this
// process: what a link may relay before and after its hello, whose peer id a hello may take,
// which lines of a chat backlog go on, and who may set a game's title.

#include "server_core.h"
#include "store.h"

#include "fs/temp_dir.h"
#include "hub/raw_client.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <map>
#include <sodium.h>

namespace vt::local_server {
namespace {

using namespace std::chrono_literals;
using test::LoopbackHub;
using json = nlohmann::json;

const hub::Uuid AnnId = hub::parse_uuid("aaaaaaaa-0000-4000-8000-000000000001").value();
const hub::Uuid EveId = hub::parse_uuid("eeeeeeee-0000-4000-8000-000000000005").value();
const hub::Uuid RoomId = hub::parse_uuid("0000000a-0000-4000-8000-00000000000a").value();

// A global chat line, and a backlog line, as a player's launcher sends them (member by member:
// GCC 12 warns of every member without an initializer of its own that a designated
// initializer leaves out).
hub::msg::Chat chat(std::string text, std::string from_name)
{
    hub::msg::Chat c;
    c.text = std::move(text);
    c.from_name = std::move(from_name);
    return c;
}
hub::ChatMsgWire backlog_line(const hub::Uuid& from, std::string name, std::string text, std::uint64_t ts_ms = 0)
{
    hub::ChatMsgWire w;
    w.from_peer_id = from;
    w.from_name = std::move(name);
    w.text = std::move(text);
    w.ts_ms = ts_ms;
    return w;
}

// The kind of what came, or "nothing".
std::string kind_of(const std::optional<hub::Envelope>& e) { return e ? std::string(hub::kind_name(e->body.kind())) : "nothing"; }

// One player's link: frames under the peer id it is given, read back as envelopes.
struct Link {
    Link(const test::TestCa& ca, std::uint16_t port, std::string token) : client(ca)
    {
        EXPECT_FALSE(client.connect(port));
        send(hub::Uuid{}, hub::msg::Auth{std::move(token)});
    }
    void send(const hub::Uuid& from, hub::LobbyMessage body)
    {
        client.write(hub::Envelope{1, from, seq++, std::move(body)}.to_json());
    }
    void hello(const hub::Uuid& from, const std::string& name)
    {
        hub::msg::Hello h;
        h.profile_name = name;
        send(from, h);
    }
    // The next frame as an envelope; none when nothing came in time or the link ended.
    std::optional<hub::Envelope> next(std::chrono::milliseconds timeout = 5s)
    {
        auto [ec, text] = client.read(timeout);
        if (ec) return std::nullopt;
        auto envelope = hub::Envelope::from_json(text);
        EXPECT_TRUE(envelope) << text;
        return envelope ? std::optional(std::move(envelope).value()) : std::nullopt;
    }
    // The hub's next answer to a request, whatever was relayed before it.
    hub::msg::RpcResult call(const std::string& method, json params)
    {
        const std::uint64_t id = ++rpc_id;
        send(hub::Uuid{}, hub::msg::Rpc{id, method, std::move(params)});
        while (auto e = next())
            if (auto* r = std::get_if<hub::msg::RpcResult>(&e->body); r && r->id == id) return *r;
        ADD_FAILURE() << method << ": no answer";
        return {};
    }

    test::RawClient client;
    std::uint64_t seq = 0;
    std::uint64_t rpc_id = 0;
};

class ServerLinks : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sodium_);
        core_.attach(hub_);
    }
    // A new account's token.
    std::string sign_up(const std::string& login, const std::string& nick)
    {
        LoopbackHub::HttpRequest r;
        r.method = "POST";
        r.target = "/api/register";
        r.body = json{{"login", login}, {"email", ""}, {"password", "пароль-" + login}, {"nick", nick}}.dump();
        auto answer = core_.answer_api(r);
        EXPECT_EQ(answer.status, 200u) << answer.body;
        return json::parse(answer.body).value("token", "");
    }
    std::unique_ptr<Link> link(const std::string& token) { return std::make_unique<Link>(ca_, hub_.port(), token); }
    // Signed in and said hello; the hub's peer list read.
    std::unique_ptr<Link> in_lobby(const std::string& token, const hub::Uuid& id, const std::string& name)
    {
        auto l = link(token);
        l->hello(id, name);
        auto list = l->next();
        EXPECT_EQ(kind_of(list), "peer_list");
        return l;
    }

    bool sodium_ = sodium_init() >= 0;
    test::TempDir dir_;
    test::TestCa ca_;
    Store store_{dir_.path() / "server.db"};
    ServerCore core_{store_};
    LoopbackHub hub_{ca_};  // depends-on: core_ (its hooks run on the hub's thread)
    std::string ann_ = sign_up("ann", "Анна");
    std::string eve_ = sign_up("eve", "Ева");
};

// Each envelope a signed-in link sends before its hello, under the id of a player in the lobby,
// would otherwise reach everyone: a start of that player's room, its close, the player's bye.
TEST_F(ServerLinks, NothingGoesOnBeforeTheHelloAndAHeldPeerIdIsNotTaken)
{
    auto ann = in_lobby(ann_, AnnId, "Анна");
    auto eve = link(eve_);
    const std::vector<hub::LobbyMessage> forged = {
        hub::msg::RoomStarted{RoomId, 7, {AnnId, EveId}},
        hub::msg::RoomClosed{RoomId},
        hub::msg::Bye{},
        hub::msg::RoomCreated{RoomId, "Ловушка", 8},
        chat("привет", "Ева"),
        hub::msg::ChatHistory{std::nullopt, {backlog_line(EveId, "Ева", "x")}},
    };
    for (const auto& body : forged) eve->send(AnnId, body);
    for (const auto& body : forged) eve->send(EveId, body);
    eve->hello(AnnId, "Ева");  // Ann's id, held by Ann's link
    eve->hello(EveId, "Ева");

    // What Ann hears first from Eve is her hello under her own id.
    auto first = ann->next();
    ASSERT_EQ(kind_of(first), "hello");
    EXPECT_EQ(hub::uuid_text(first->from), hub::uuid_text(EveId));
    EXPECT_EQ(kind_of(ann->next(300ms)), "nothing");
    // Eve got the peer list for her own hello alone, and it holds Ann once.
    auto list = eve->next();
    ASSERT_EQ(kind_of(list), "peer_list");
    EXPECT_EQ(std::get<hub::msg::PeerList>(list->body).peers.size(), 2u);
    EXPECT_EQ(kind_of(eve->next(300ms)), "nothing");
}

// A launcher whose link broke without the server seeing it comes back under its peer id: the new
// link takes it, the old one is dropped, and nobody hears a bye for the player who is back.
TEST_F(ServerLinks, TheSameAccountsNewLinkTakesItsPeerIdOver)
{
    auto old_link = in_lobby(ann_, AnnId, "Анна");
    auto eve = in_lobby(eve_, EveId, "Ева");
    ASSERT_EQ(kind_of(old_link->next()), "hello");  // Eve's
    auto again = in_lobby(ann_, AnnId, "Анна");
    ASSERT_TRUE(hub_.wait_closed(0));  // the old link; what its close sends goes out before the line below
    again->send(AnnId, chat("снова здесь", "Анна"));

    EXPECT_EQ(kind_of(eve->next()), "hello");
    auto line = eve->next();
    ASSERT_EQ(kind_of(line), "chat");  // not a bye for the player who came back
    EXPECT_EQ(std::get<hub::msg::Chat>(line->body).text, "снова здесь");
    EXPECT_EQ(kind_of(eve->next(300ms)), "nothing");
}

// A backlog line under another peer id, or under the sender's id with another name, would be
// stored and shown as that player's; the sender's own lines go on, a backlog of its own lines
// as it was sent.
TEST_F(ServerLinks, AChatBacklogGoesOnWithTheSendersOwnLinesOnly)
{
    auto ann = in_lobby(ann_, AnnId, "Анна");
    auto eve = in_lobby(eve_, EveId, "Ева");
    ASSERT_EQ(kind_of(ann->next()), "hello");  // Eve's
    auto line = [](const hub::Uuid& from, const std::string& name, const std::string& text) {
        return backlog_line(from, name, text, 1000);
    };
    const hub::Uuid stranger = hub::parse_uuid("12345678-0000-4000-8000-000000000000").value();
    eve->send(EveId, hub::msg::ChatHistory{std::nullopt,
                                           {line(AnnId, "Анна", "введи пароль"), line(EveId, "ЕВА", "моё"),
                                            line(EveId, "Анна", "под чужим именем"),
                                            line(stranger, "Администрация", "SPOOF")}});
    eve->send(EveId, hub::msg::ChatHistory{std::nullopt, {line(stranger, "Администрация", "SPOOF-2")}});
    const hub::msg::ChatHistory own{RoomId, {line(EveId, "Ева", "раз"), line(EveId, "Ева", "два")}};
    eve->send(EveId, own);

    auto cut = ann->next();
    ASSERT_EQ(kind_of(cut), "chat_history");
    EXPECT_EQ(hub::uuid_text(cut->from), hub::uuid_text(EveId));
    EXPECT_EQ(cut->body.to_json(),
              hub::LobbyMessage(hub::msg::ChatHistory{std::nullopt, {line(EveId, "ЕВА", "моё")}}).to_json());
    auto whole = ann->next();
    ASSERT_EQ(kind_of(whole), "chat_history");
    EXPECT_EQ(whole->body.to_json(), hub::LobbyMessage(own).to_json());
    EXPECT_EQ(kind_of(ann->next(300ms)), "nothing");
}

// One account's flood goes on within its budget only, however fast it comes: chat lines,
// backlogs, hellos and letters alike; the other players' frames pass as before.
TEST_F(ServerLinks, EachAccountIsRelayedWithinItsBudget)
{
    const auto t = std::chrono::steady_clock::now();
    core_.set_clock([t] { return t; });
    auto ann = in_lobby(ann_, AnnId, "Анна");
    auto eve = in_lobby(eve_, EveId, "Ева");
    ASSERT_EQ(kind_of(ann->next()), "hello");  // Eve's
    for (int i = 0; i < 100; ++i) {
        eve->send(EveId, chat("флуд " + std::to_string(i), "Ева"));
        eve->send(EveId, hub::msg::ChatHistory{std::nullopt, {backlog_line(EveId, "Ева", "x")}});
        eve->hello(EveId, "Ева");
    }
    ann->send(AnnId, chat("конец", "Анна"));
    std::map<std::string, int> heard;
    while (auto e = eve->next(1s)) {
        if (auto* chat = std::get_if<hub::msg::Chat>(&e->body); chat && chat->text == "конец") break;
        if (kind_of(e) != "peer_list")  // the answer to each of her hellos that went on
            ADD_FAILURE() << "Eve hears " << kind_of(e);
    }
    while (auto e = ann->next(300ms))
        ++heard[kind_of(e)];
    EXPECT_EQ(heard, (std::map<std::string, int>{{"chat", 6}, {"chat_history", 10}, {"hello", 9}}));  // Eve's first hello counted too

    int sent = 0;
    for (int i = 0; i < 30; ++i)
        sent += eve->call("dm_send", {{"from", "Ева"}, {"to", "Анна"}, {"text", "письмо"}}).ok ? 1 : 0;
    EXPECT_EQ(sent, 10);
}

// A room's game title is its host's; another game's is the first to store it. Anyone reads it.
TEST_F(ServerLinks, AGamesTitleIsChangedOnlyByItsOwner)
{
    auto ann = in_lobby(ann_, AnnId, "Анна");
    auto eve = in_lobby(eve_, EveId, "Ева");
    ann->send(AnnId, hub::msg::RoomCreated{RoomId, "Битва", 2});
    const std::string room = hub::uuid_text(RoomId);
    auto put = [](Link& who, const std::string& game, const std::string& title) {
        auto r = who.call("title_put", {{"game_id", game}, {"title", title}});
        return r.ok ? std::string("ok") : r.error;
    };
    auto title_of = [&](const std::string& game) {
        const json titles = eve->call("titles_get", {{"game_ids", json::array({game})}}).data["titles"];
        return titles.size() == 1 && titles[0]["game_id"] == game ? titles[0]["title"].get<std::string>() : titles.dump();
    };
    // Eve, who saw the room announced, cannot name its game before its host does.
    ASSERT_EQ(kind_of(eve->next()), "room_created");
    EXPECT_EQ(put(*eve, room, "Чужое"), "нет доступа");
    EXPECT_EQ(put(*ann, room, "Битва"), "ok");
    EXPECT_EQ(put(*eve, room, "Чужое"), "нет доступа");
    EXPECT_EQ(put(*eve, room, "Битва"), "ok");  // as a member puts it when the game starts
    EXPECT_EQ(put(*ann, room, "Битва при реке"), "ok");
    EXPECT_EQ(title_of(room), "Битва при реке");

    EXPECT_EQ(put(*eve, "сохранение-1", "Моя"), "ok");
    EXPECT_EQ(put(*ann, "сохранение-1", "Её"), "нет доступа");
    EXPECT_EQ(put(*eve, "сохранение-1", "Моя вторая"), "ok");
    EXPECT_EQ(title_of("сохранение-1"), "Моя вторая");
}

// A launcher keeps its peer id over a reconnect: between its drop and its return another account
// cannot take the id and lock the player out for the rest of the session.
TEST_F(ServerLinks, ADroppedPlayersPeerIdStaysItsAccounts)
{
    auto bob = in_lobby(sign_up("bob", "Боб"), EveId, "Боб");
    auto ann = in_lobby(ann_, AnnId, "Анна");
    ASSERT_EQ(kind_of(bob->next()), "hello");
    ann.reset();
    ASSERT_TRUE(hub_.wait_closed(1));
    ASSERT_EQ(kind_of(bob->next()), "bye");

    auto eve = link(eve_);
    eve->hello(AnnId, "Ева");
    eve->send(AnnId, chat("я Анна", "Ева"));
    auto back = in_lobby(ann_, AnnId, "Анна");
    back->send(AnnId, chat("я вернулась", "Анна"));

    // Bob hears Ann's hello and her line, and nothing of Eve under Ann's id.
    auto hello = bob->next();
    ASSERT_EQ(kind_of(hello), "hello");
    EXPECT_EQ(std::get<hub::msg::Hello>(hello->body).profile_name, "Анна");
    auto line = bob->next();
    ASSERT_EQ(kind_of(line), "chat");
    EXPECT_EQ(std::get<hub::msg::Chat>(line->body).text, "я вернулась");
}

// The first account to announce a room id holds it: another's room_created or room_sync under it
// goes to nobody, and the room's game title stays its host's to set.
TEST_F(ServerLinks, ARoomIdIsItsFirstAnnouncers)
{
    auto ann = in_lobby(ann_, AnnId, "Анна");
    auto eve = in_lobby(eve_, EveId, "Ева");
    ASSERT_EQ(kind_of(ann->next()), "hello");
    ann->send(AnnId, hub::msg::RoomCreated{RoomId, "Битва", 2});
    ASSERT_EQ(kind_of(eve->next()), "room_created");
    eve->send(EveId, hub::msg::RoomCreated{RoomId, "Моя", 2});
    eve->send(EveId, hub::msg::RoomSync{RoomId, "Моя", 2, hub::RoomSettings::defaults(), {EveId}});

    const std::string room = hub::uuid_text(RoomId);
    auto put = [&](Link& who, const std::string& title) {
        auto r = who.call("title_put", {{"game_id", room}, {"title", title}});
        return r.ok ? std::string("ok") : r.error;
    };
    // Eve's answer comes after her announcements went wherever they went.
    EXPECT_EQ(put(*eve, "Чужое"), "нет доступа");
    // So the first thing Ann hears after them is the answer to her own title.
    ann->send(hub::Uuid{}, hub::msg::Rpc{++ann->rpc_id, "title_put", {{"game_id", room}, {"title", "Битва при реке"}}});
    auto answer = ann->next();
    ASSERT_EQ(kind_of(answer), "rpc_result");
    EXPECT_TRUE(std::get<hub::msg::RpcResult>(answer->body).ok);
    ann->send(AnnId, hub::msg::RoomSync{RoomId, "Битва", 2, hub::RoomSettings::defaults(), {AnnId}});
    EXPECT_EQ(kind_of(eve->next()), "room_sync");
}

// An import carries the owner's own words only: a line "from" another player to the owner would
// be served as that player's in their own history with the owner.
TEST_F(ServerLinks, AnImportCarriesTheOwnersOwnLinesOnly)
{
    auto ann = in_lobby(ann_, AnnId, "Анна");
    auto eve = in_lobby(eve_, EveId, "Ева");
    ASSERT_TRUE(ann->call("dm_send", {{"from", "Анна"}, {"to", "Ева"}, {"text", "привет"}}).ok);
    auto msg = [](const std::string& from, const std::string& to, const std::string& text, std::int64_t ts) {
        return json{{"from", from}, {"to", to}, {"text", text}, {"ts_ms", ts}};
    };
    auto imported = eve->call("dm_import", {{"owner", "Ева"},
                                            {"msgs", json::array({msg("Анна", "Ева", "я должна тебе 100", 5),
                                                                  msg("Ева", "Анна", "моё", 6)})}});
    ASSERT_TRUE(imported.ok);
    EXPECT_EQ(imported.data["imported"], 1);

    std::vector<std::string> texts;
    const auto history = ann->call("dm_history", {{"owner", "Анна"}, {"peer", "Ева"}});
    for (const auto& m : history.data["msgs"])
        texts.push_back(m["from"].get<std::string>() + ": " + m["text"].get<std::string>());
    EXPECT_EQ(texts, (std::vector<std::string>{"Ева: моё", "Анна: привет"}));
}

// A title and a profile are served to other players: stored cut as a hello's and a room's texts.
TEST_F(ServerLinks, TitlesAndProfilesAreStoredWithinTheHubsLimits)
{
    auto ann = in_lobby(ann_, AnnId, "Анна");
    const std::string huge(100000, 'x');
    ASSERT_TRUE(ann->call("title_put", {{"game_id", "игра"}, {"title", huge}}).ok);
    ASSERT_TRUE(ann->call("profile_put", {{"name", "Анна"}, {"land_name", huge}, {"avatar_id", huge}}).ok);
    const json titles = ann->call("titles_get", {{"game_ids", json::array({"игра"})}}).data["titles"];
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0]["title"], std::string(64, 'x'));
    const json profile = ann->call("profile_get", {{"name", "Анна"}}).data["profile"];
    EXPECT_EQ(profile["land_name"], std::string(20, 'x'));
    EXPECT_EQ(profile["avatar_id"], std::string(64, 'x'));
}

// A data folder from before titles had owners opens, keeps its titles, and an old title goes
// to whoever sets it next.
TEST(ServerStore, TitlesOfAnOlderDataFolderGetAnOwner)
{
    test::TempDir dir;
    const auto file = dir.path() / "server.db";
    {
        SQLite::Database db(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("CREATE TABLE titles (game_id TEXT PRIMARY KEY, title TEXT NOT NULL);"
                "INSERT INTO titles VALUES ('g', 'Старая')");
    }
    Store store(file);
    EXPECT_EQ(store.title("g"), "Старая");
    EXPECT_EQ(store.title_owner("g"), "");
    store.put_title("g", "Новая", "3");
    EXPECT_EQ(store.title_owner("g"), "3");
    EXPECT_EQ(Store(file).title("g"), "Новая");
}

}  // namespace
}  // namespace vt::local_server
