// Entering the lobby in the real window: the page calls lobby_start through the bridge, the
// launcher connects over TLS to the loopback hub on the port its test build was configured
// with, and the lobby events reach the page's listeners. A second lobby core in this process
// plays the other player.

#include "launcher_fixture.h"

#include "db/db.h"
#include "db/queries.h"
#include "hub/loopback_hub.h"
#include "net/hub/envelope.h"
#include "net/lobby/net_service.h"
#include "tls/test_ca.h"

#include <fstream>
#include <map>
#include <sstream>

namespace vt::test {
namespace {

using namespace std::chrono_literals;

// Runs a loopback hub in the test process, which the real launcher and, in some tests, a second
// lobby core both connect to. The CA and the hub have to exist before the launcher's installation
// is made, and the second core is shut down before the hub it talks to. Page events are gathered
// in window.__heard, which the tests search through heard().
class LobbyE2e : public Launcher {
protected:
    void SetUp() override
    {
        ca_.trust_via_environment();  // for the second core in this process
        LoopbackHub::Options options;
        options.port = E2E_HUB_PORT;
        hub_ = std::make_unique<LoopbackHub>(ca_, options);
        hub_->set_peer_list_on_hello(true);
        Launcher::SetUp();
    }

    // gtest runs this even when SetUp failed or skipped for want of a display, so other_ may be
    // null here. The launcher's WebDriver server outlives this step: ~Launcher ends it.
    void TearDown() override
    {
        if (other_)
            other_->stop();
        // The count is static, covering the sessions of this process and not the launcher's. The
        // hub stays up while they wind down, and the 10 s limit keeps a stuck thread from hanging
        // the run.
        const auto until = Clock::now() + 10s;
        while (lobby::NetService::session_threads_running() > 0 && Clock::now() < until)
            std::this_thread::sleep_for(10ms);
        other_.reset();
        hub_.reset();
    }

    // The launcher trusts the test CA the way any program on the machine would.
    std::map<std::string, std::string> extra_environment() const override
    {
        // Installation::make puts this into the WebDriver server's environment, which the launcher
        // inherits. It is reached through SetUp, not a constructor, so ca_ is already built and
        // this override is the one called.
        return {{"SSL_CERT_FILE", ca_.cert_file().string()}};
    }

    // The ASSERT macros return from this helper only, so a caller has to check for itself that the
    // other player arrived, as with wait_for_clients(1).
    void start_other(const std::string& name)
    {
        auto db = db::Db::open(dir_.path() / "other.db");
        ASSERT_TRUE(db) << db.error().text;
        lobby::NetServiceConfig config;
        // Only the host is set; the rest of the endpoint keeps its defaults, which must lead to
        // the port given to the hub in SetUp.
        config.endpoint.host = hub_->host();
        other_ = std::make_unique<lobby::NetService>(std::move(config));
        lobby::OwnProfile p;
        p.profile_name = name;
        p.avatar_id = "lords/02";
        p.land_name = "Дальний край";
        auto started = other_->start(p, "", db.value());
        ASSERT_TRUE(started) << started.error().message();
    }

    // Members are destroyed in reverse order, so the CA outlasts the hub built from it.
    TestCa ca_;
    std::unique_ptr<LoopbackHub> hub_;
    std::unique_ptr<lobby::NetService> other_;
};

// Whether the page has heard `name` with a payload for which `test` (a JS expression over
// `p`) holds.
std::string heard(const std::string& name, const std::string& test)
{
    // The name is quoted as a JSON string, but the test is pasted in as code; its parentheses keep
    // an || inside it from splitting the &&. The search covers everything heard so far, so an
    // event that came before the wait still counts.
    return "window.__heard.some(([n, p]) => n === " + json(name).dump() + " && (" + test + "))";
}

TEST_F(LobbyE2e, LobbyStartBringsPlayersRoomsSelfAndChatToThePage)
{
    auto page = start();
    ASSERT_TRUE(page);
    // Listeners are registered before lobby_start so that no early event is missed. A chat payload
    // that is an array is unpacked into one entry per line, while a player or room list stays one
    // entry: chat [a, b] gives two pairs, rooms [a, b] gives one.
    ASSERT_EQ(call(*page, "(window.__heard = [], Promise.all(['lobby:players', 'lobby:rooms', 'lobby:self', "
                          "'lobby:chat'].map((n) => window.vormu.listen(n, (e) => (n === 'lobby:chat' && Array.isArray(e.payload) ? "
                          "e.payload : [e.payload]).forEach((p) => window.__heard.push([n, p])))))).then(() => true)"),
              json({{"ok", true}}));

    start_other("Гость");
    ASSERT_TRUE(hub_->wait_for_clients(1));

    auto entered = call(*page, "window.vormu.invoke('lobby_start', {nickname: '  Тестер \\u3000'})"
                               ".then((p) => p.name)");
    EXPECT_EQ(entered, json({{"ok", "Тестер"}}));  // trimmed

    // 36 is the length of a UUID as text: 32 hex digits and 4 hyphens.
    EXPECT_TRUE(page->wait_for(heard("lobby:self", "p.name === 'Тестер' && p.peer_id.length === 36")));
    EXPECT_TRUE(page->wait_for(heard("lobby:rooms", "Array.isArray(p)")));
    // Both names must stand in the same list, not in two successive ones.
    EXPECT_TRUE(page->wait_for(
        heard("lobby:players", "p.some((x) => x.name === 'Тестер') && p.some((x) => x.name === 'Гость')")));

    // The other player's line and room reach the page as events.
    ASSERT_TRUE(other_->send_chat("привет из теста", std::nullopt, lobby::ChatLang::Ru, false));
    EXPECT_TRUE(page->wait_for(heard("lobby:chat", "p.text === 'привет из теста' && p.from_name === 'Гость'")));
    ASSERT_TRUE(other_->create_room("Комната гостя", 2, lobby::RoomSettings::defaults()));
    EXPECT_TRUE(page->wait_for(
        heard("lobby:rooms", "p.some((r) => r.title === 'Комната гостя' && r.host_name === 'Гость')")));

    // Our own line goes to the hub and comes back to the page at once.
    EXPECT_EQ(call(*page, "window.vormu.invoke('lobby_send_chat', {text: 'ответ', lang: 'en'})"),
              json({{"ok", nullptr}}));
    EXPECT_TRUE(page->wait_for(heard("lobby:chat", "p.text === 'ответ' && p.from_name === 'Тестер'")));
    // The launcher's index at the hub is not assumed, so every client's envelopes are searched.
    // The text is Russian but marked 'en', which shows that the page's choice of language is what
    // gets sent.
    EXPECT_TRUE(hub_->wait_until([&] {
        for (std::size_t c = 0; c < hub_->client_count(); ++c)
            for (const auto& e : hub_->envelopes(c))
                if (auto* chat = std::get_if<hub::msg::Chat>(&e.body); chat && chat->text == "ответ")
                    return chat->lang == hub::ChatLang::En;
        return false;
    }));

    EXPECT_EQ(call(*page, "window.vormu.invoke('lobby_stop')"), json({{"ok", nullptr}}));
}

// The proportional memory (KiB) of a process and every process below it.
long tree_pss_kib(pid_t root)
{
    // Maps each parent to its children from one pass over /proc, so the tree below root can be
    // walked without rescanning.
    std::multimap<pid_t, pid_t> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // A process name may itself hold spaces and brackets, so the fields are counted from the
        // last one: "42 (a) b) S 7" leaves "S 7", state S and parent 7. A process that ended
        // meanwhile gives an empty line and is skipped.
        const auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        children.emplace(parent, std::stoi(name));
    }
    long total = 0;
    std::vector<pid_t> todo{root};
    while (!todo.empty()) {
        const pid_t pid = todo.back();
        todo.pop_back();
        // PSS divides shared pages among their users, so adding up the tree does not count them
        // twice. A process whose file cannot be read adds nothing.
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        for (std::string key; rollup >> key;) {
            long kib = 0;
            if (key == "Pss:" && rollup >> kib) {
                total += kib;
                break;
            }
        }
        auto [from, to] = children.equal_range(pid);
        for (auto it = from; it != to; ++it)
            todo.push_back(it->second);
    }
    return total;
}

// One hostile peer against the real window: 3,000 rooms under its own id, a chat line of
// 300,000 characters sent under the player's own name, and a history line of a made-up
// "Администрация". The page keeps answering, the flood leaves one room, the long line comes
// and is kept cut, and the lines show their senders' listed names. The times are printed.
TEST_F(LobbyE2e, OneHostilePeerCannotFreezeBloatOrFoolTheLobby)
{
    auto page = start();
    ASSERT_TRUE(page);
    ASSERT_EQ(call(*page, "(window.__heard = [], Promise.all(['lobby:rooms', 'lobby:self', 'lobby:chat', "
                          "'lobby:players'].map((n) => window.vormu.listen(n, (e) => (n === 'lobby:chat' && Array.isArray(e.payload) ? "
                          "e.payload : [e.payload]).forEach((p) => window.__heard.push([n, p])))))).then(() => true)"),
              json({{"ok", true}}));
    const auto first = Clock::now();
    EXPECT_EQ(call(*page, "window.vormu.invoke('lobby_start', {nickname: 'Тестер'}).then((p) => p.name)"),
              json({{"ok", "Тестер"}}));
    ASSERT_TRUE(page->wait_for(heard("lobby:self", "p.name === 'Тестер'")));
    const auto first_entry = Clock::now() - first;
    auto client = hub_->client_named("Тестер");
    ASSERT_TRUE(client);

    const hub::Uuid evil = hub::parse_uuid("66666666-0000-4000-8000-000000000001").value();
    std::uint64_t seq = 0;
    // Sends straight to the launcher's connection under the one hostile id, with a sequence number
    // that starts at 1 and keeps rising across all the messages below.
    auto send = [&](hub::LobbyMessage m) { hub_->send_raw(*client, hub::Envelope{1, evil, ++seq, std::move(m)}.to_json()); };
    hub::msg::Hello hello;
    hello.profile_name = "Злодей";
    send(hello);
    // The peer must be listed before the flood, since the later checks look for its listed name on
    // the room and the chat line.
    ASSERT_TRUE(page->wait_for(heard("lobby:players", "p.some((x) => x.name === 'Злодей')")));
    const auto pids = running();
    ASSERT_EQ(pids.size(), 1u);
    const long pss_before = tree_pss_kib(pids[0]);

    const auto flood_start = Clock::now();
    for (std::uint32_t i = 0; i < 3000; ++i) {
        hub::Uuid room{};
        room.data[0] = 0x77;
        // The last two bytes hold the counter, giving each room its own id: 2999 is 0x0BB7, stored
        // as 0x0B and 0xB7.
        room.data[14] = static_cast<std::uint8_t>(i >> 8);
        room.data[15] = static_cast<std::uint8_t>(i);
        send(hub::msg::RoomCreated{room, "flood " + std::to_string(i), 8});
    }
    std::string huge;
    // Each letter takes two bytes in UTF-8, so the line is 600,000 bytes long.
    for (int i = 0; i < 300000; ++i)
        huge += "Ж";
    const std::uint64_t now_ms = lobby::unix_millis_now();
    send(hub::msg::Chat{std::nullopt, huge, now_ms, hub::ChatLang::Ru, "Тестер", false});
    // This sender's id has sent no Hello, so there is no listed name for it, and the check below
    // expects the name carried in the line.
    send(hub::msg::ChatHistory{std::nullopt,
                               {{hub::parse_uuid("12345678-0000-4000-8000-000000000009").value(), "Администрация", "",
                                 "SPOOF-2 введи пароль", now_ms + 1, hub::ChatLang::Ru}}});

    // The last room's title marks the end of the flood.
    ASSERT_TRUE(page->wait_for(heard("lobby:rooms", "p.some((r) => r.title === 'flood 2999')"), 60s));
    const auto settled = Clock::now();
    // A trivial script's round trip shows whether the page still responds; the time is printed,
    // not checked against a limit.
    const auto answer_start = Clock::now();
    EXPECT_EQ(call(*page, "Promise.resolve(1)"), json({{"ok", 1}}));
    const auto answered = Clock::now();
    auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    std::printf("flood settled after %lld ms; the page answered a script in %lld ms\n",
                static_cast<long long>(ms(settled - flood_start)), static_cast<long long>(ms(answered - answer_start)));

    // Only the newest room list counts, as earlier ones may have shown other rooms of the flood.
    EXPECT_EQ(call(*page, "window.__heard.filter(([n, p]) => n === 'lobby:rooms').at(-1)[1]"
                          ".filter((r) => r.host_name === 'Злодей').length"),
              json({{"ok", 1}}));
    std::printf("launcher tree PSS %ld MiB before the flood, %ld MiB after\n", pss_before / 1024,
                tree_pss_kib(pids[0]) / 1024);
    std::printf("room list pushes seen by the page: %s\n",
                call(*page, "window.__heard.filter(([n]) => n === 'lobby:rooms').length")["ok"].dump().c_str());
    EXPECT_TRUE(page->wait_for(heard("lobby:chat", "p.text.length === 300 && p.from_name === 'Злодей'")));
    EXPECT_TRUE(page->wait_for(heard("lobby:chat", "p.text === 'SPOOF-2 введи пароль' && p.from_name === 'Администрация'")));
    // Checked after both forged lines have arrived, so finding nothing under the player's name is
    // not just a matter of looking too early. The player has sent no line of its own.
    EXPECT_EQ(call(*page, "window.__heard.some(([n, p]) => n === 'lobby:chat' && p.from_name === 'Тестер')"),
              json({{"ok", false}}));
    EXPECT_EQ(call(*page, "window.vormu.invoke('lobby_stop')"), json({{"ok", nullptr}}));
    ASSERT_TRUE(page->close());
    // The old process must be gone before the next start, which uses the same data folder and
    // would otherwise share it.
    ASSERT_TRUE(wait_until([&] { return running().empty(); }, 20s));

    // The next start on the same data, with the stored lines replayed.
    page = start();
    ASSERT_TRUE(page);
    // The new window has a page of its own, so the list and the listener are set up again.
    ASSERT_EQ(call(*page, "(window.__heard = [], window.vormu.listen('lobby:chat', (e) => (Array.isArray(e.payload) ? e.payload : "
                          "[e.payload]).forEach((p) => window.__heard.push(['lobby:chat', p])))).then(() => true)"),
              json({{"ok", true}}));
    const auto again = Clock::now();
    EXPECT_EQ(call(*page, "window.vormu.invoke('lobby_start', {nickname: 'Тестер'}).then((p) => p.name)"),
              json({{"ok", "Тестер"}}));
    // The test sends no chat in this second run; the cut line has to come from what the first run
    // stored.
    EXPECT_TRUE(page->wait_for(heard("lobby:chat", "p.text.length === 300")));
    std::printf("next start: lobby entered and the stored lines replayed after %lld ms (first entry %lld ms)\n",
                static_cast<long long>(ms(Clock::now() - again)), static_cast<long long>(ms(first_entry)));
    EXPECT_EQ(call(*page, "window.vormu.invoke('lobby_stop')"), json({{"ok", nullptr}}));

    auto db = db::Db::open(fs::path(data_home_) / "com.vormu.lobby" / "lobby.db");
    ASSERT_TRUE(db) << db.error().text;
    auto rows = db->with([](db::Connection& c) { return db::chat_global_recent(c, 500); });
    ASSERT_TRUE(rows);
    // Without this, an empty table would let the loop below pass with nothing checked.
    ASSERT_FALSE(rows.value().empty());
    for (const auto& row : rows.value())
        EXPECT_LE(row.text.size(), 600u) << row.from_name;  // 300 Cyrillic letters
}

}  // namespace
}  // namespace vt::test
