// The local trial server as a process on a free port, driven by lobby cores as the launcher
// drives its server: accounts over a restart of the server and of a launcher, a global line, a
// private message, a friend counted, a room started with both stand-in games, update runs
// against its release, and bad input.

#include "../cmds/harness.h"
#include "../net/lobby/event_recorder.h"

#include "db/queries.h"

#include "server_process.h"

#include "fs/temp_dir.h"
#include "game_standin/standin.h"
#include "hub/fast_timings.h"

#include <gmock/gmock.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vt::cmds {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// Runs the trial server as a child process in a temporary folder and drives it through launcher
// cores built in this process. The fixture picks a port, starts the server, then points
// SSL_CERT_FILE at the certificate the server made, so cores are created only after that. Commands
// go out through a Core and their answers are compared as text; what the server pushes to a player
// is awaited in that core's event recorder. Account ids depend on sign-up order in a fresh data
// folder, so the first account of a test is "1" and the second "2".
std::uint16_t free_port()
{
    boost::asio::io_context io;
    // Port 0 lets the system choose; the acceptor closes on return, which frees the number for the
    // server to bind.
    boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return a.local_endpoint().port();
}

using vt::test::ServerProcess;

CommandSettings settings_for(const std::string& host)
{
    CommandSettings s;
    s.account = {vt::account::api_base_for_host(host), 5s, 10s};
    s.hub_rpc_limit = 5s;
    // Updates come from the same address as accounts and the hub, so one server process answers
    // for all three.
    s.server_base = "https://" + host;
    s.update_public_key = VORMU_E2E_UPDATE_PUBKEY;  // what the end-to-end build trusts
    return s;
}

// One launcher: its lobby core, its events and its stand-in game.
struct Core {
    explicit Core(const std::string& host)
        : h(lobby::NetServiceConfig{hub::HubEndpoint{host, vt::test::fast_timings()}, events.sink(), nullptr},
            settings_for(host))
    {
        game = vt::test::install_standin(h.launcher);
        h.state->game_timings.bridge_pass = 30ms;
        h.state->game_timings.exit_watch = 30ms;
        // Events that commands emit, such as update:progress, land in the same recorder as the
        // lobby's own. The lambda holds its own sink and not the Core.
        h.env.emit = [sink = events.sink()](const std::string& name, const nlohmann::ordered_json& payload) {
            sink(name, payload);
        };
    }
    ~Core()
    {
        // The net stops first, while the recorder it reports to still exists: members are
        // destroyed only after this body ends.
        h.state->net.stop();
        vt::test::end_standins(game);
    }
    std::string text(const std::string& name, const json& args = json::object()) { return h.text(name, args); }
    // For commands that must succeed and return a value. A failure is recorded without ending the
    // test and gives a null json, so a following is_object() check fails too. A command whose
    // normal answer is null is checked with text() instead, where "null" and "error: ..." differ.
    json ok(const std::string& name, const json& args = json::object())
    {
        auto o = h.call(name, args);
        EXPECT_TRUE(o && *o) << name << ": " << (o && !*o ? o->error().text : "");
        return o && *o ? json::parse(o->value().dump()) : json();
    }
    // A failed read and a missing key both come back as an empty string.
    std::string stored_token()
    {
        auto row = h.state->db.with([](db::Connection& c) { return db::kv_get(c, "account_token"); });
        return row && row.value() ? *row.value() : "";
    }

    // Declared before h, whose initializer takes events.sink(); it is also destroyed after h.
    lobby::test::EventRecorder events;
    test::Harness h;
    fs::path game;
};

json sign_up(const std::string& login, const std::string& nick)
{
    return {{"login", login}, {"email", login + "@example.org"}, {"password", "пароль-" + login}, {"nick", nick}};
}

class LocalServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        setenv("no_proxy", "127.0.0.1,localhost", 1);
        // D-Bus clients fall back to a bus socket in this folder when the address variable is
        // unset; an empty temporary folder keeps the desktop session's bus out of the tests.
        setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
        start();
        // The server's own CA, made on its first start.
        setenv("SSL_CERT_FILE", (data_ / "ca.pem").c_str(), 1);
    }
    void TearDown() override
    {
        // Destroying a Core stops its net, yet session threads may still be winding down. The loop
        // polls a count shared by all cores for up to 10 seconds; running out of time does not
        // fail the test.
        cores_.clear();
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (lobby::NetService::session_threads_running() > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(5ms);
    }
    void start()
    {
        // The new object is built before the assignment destroys the old one, so a restart must
        // call server_->stop() first or both would want the same port and data folder.
        server_ = std::make_unique<ServerProcess>(data_, port_);
        // Waiting for this line means clients can connect once start() returns. A fatal failure
        // here leaves start() only, not its caller; during SetUp it also keeps the test body from
        // running.
        ASSERT_EQ(server_->first_line(), "listening on " + host() + "\n");
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    // Cores are held by pointer, so a reference returned earlier stays valid when the vector
    // grows.
    Core& core()
    {
        cores_.push_back(std::make_unique<Core>(host()));
        return *cores_.back();
    }
    // Both signed up and in the lobby, each seeing the other.
    std::pair<Core*, Core*> two_players()
    {
        Core& ann = core();
        Core& bob = core();
        EXPECT_EQ(ann.text("account_register", sign_up("ann", "Анна")), R"({"account_id":"1","nick":"Анна"})");
        EXPECT_EQ(bob.text("account_register", sign_up("bob", "Борис")), R"({"account_id":"2","nick":"Борис"})");
        EXPECT_TRUE(ann.ok("lobby_start", {{"nickname", "Анна"}}).is_object());
        EXPECT_TRUE(bob.ok("lobby_start", {{"nickname", "Борис"}}).is_object());
        // Both directions are awaited, since the tests go on to address each player by nick from
        // the other side.
        for (auto [who, other] : {std::pair{&ann, "Борис"}, std::pair{&bob, "Анна"}})
            EXPECT_TRUE(who->events.wait_latest("lobby:players", [&](const auto& players) {
                for (const auto& p : players)
                    if (p["name"] == other) return true;
                return false;
            })) << other;
        // The fixture keeps ownership; the pointers hold until TearDown clears cores_.
        return {&ann, &bob};
    }

    // Order matters here: data_ lies inside dir_, and destruction runs backwards, so the server
    // object goes before the folder it works in.
    vt::test::TempDir dir_;
    fs::path data_ = dir_.path() / "server";
    // Chosen once per test, so a restarted server is found at the address existing cores already
    // hold.
    std::uint16_t port_ = free_port();
    std::unique_ptr<ServerProcess> server_;
    std::vector<std::unique_ptr<Core>> cores_;
};

TEST_F(LocalServer, AccountsOutliveARestartOfTheServerAndOfTheLauncher)
{
    Core& ann = core();
    EXPECT_EQ(ann.text("account_register", sign_up("ann", "Анна")), R"({"account_id":"1","nick":"Анна"})");
    // Logins are compared without case: "ANN" collides with "ann" although the nick is new. The
    // next check does the same for a Cyrillic nick, "анна" against "Анна".
    EXPECT_EQ(ann.text("account_register", sign_up("ANN", "Другая")), "error: Логин уже занят");
    EXPECT_EQ(ann.text("account_register", sign_up("eve", "анна")), "error: Ник уже занят");
    EXPECT_EQ(ann.text("account_login", {{"identifier", "ann"}, {"password", "не тот"}}),
              "error: Неверный логин или пароль");
    EXPECT_EQ(ann.text("account_login", {{"identifier", "ann@example.org"}, {"password", "пароль-ann"}}),
              R"({"account_id":"1","nick":"Анна"})");
    const std::string token = ann.stored_token();
    ASSERT_EQ(token.size(), 64u);

    server_->stop();
    start();
    EXPECT_EQ(ann.text("account_cached"), R"({"account_id":"1","nick":"Анна"})");
    // A launcher started afresh finds the same token in its database.
    Core& again = core();
    // The token is planted instead of signing in, so account_cached can succeed only if the
    // restarted server still knows it.
    ASSERT_TRUE(again.h.state->db.with([&](db::Connection& c) { return db::kv_set(c, "account_token", token); }));
    EXPECT_EQ(again.text("account_cached"), R"({"account_id":"1","nick":"Анна"})");
    EXPECT_TRUE(again.ok("lobby_start", {{"nickname", "Анна"}}).is_object());

    // Neither the password nor the token is in the server's files.
    std::ostringstream files;
    for (const auto& e : fs::directory_iterator(data_))
        files << std::ifstream(e.path(), std::ios::binary).rdbuf();
    EXPECT_EQ(files.str().find("пароль-ann"), std::string::npos);
    EXPECT_EQ(files.str().find(token), std::string::npos);

    // Both cores hold the same token, so one logging out ends the session of the other.
    EXPECT_EQ(ann.text("account_logout"), "null");
    EXPECT_EQ(again.text("account_cached"), "null");  // the server forgot the token
    EXPECT_EQ(again.stored_token(), "");
}

TEST_F(LocalServer, TwoPlayersChatWriteAndCountFriends)
{
    auto [ann, bob] = two_players();
    EXPECT_EQ(ann->text("lobby_send_chat", {{"text", "привет всем"}}), "null");
    EXPECT_TRUE(bob->events.wait_for("lobby:chat", [](const auto& l) { return l["text"] == "привет всем"; }));

    EXPECT_TRUE(ann->ok("lobby_send_private", {{"toName", "Борис"}, {"text", "тайна"}}).is_object());
    auto heard = bob->events.wait_for("lobby:private", [](const auto& m) { return m["text"] == "тайна"; });
    ASSERT_TRUE(heard);
    EXPECT_EQ((*heard)["peer"], "Анна");
    auto history = bob->ok("get_private_history", {{"owner", "Борис"}, {"peer", "Анна"}});
    ASSERT_EQ(history.size(), 1u) << history.dump();
    EXPECT_EQ(history[0]["text"], "тайна");

    EXPECT_EQ(ann->text("set_relation", {{"owner", "Анна"}, {"peer", "Борис"}, {"kind", "friend"}, {"on", true}}), "null");
    // The count is of players who marked Boris as a friend: Anna did, he marked nobody, and the
    // answer is 1.
    EXPECT_EQ(bob->text("get_friend_count", {{"peer", "Борис"}}), "1");
    EXPECT_EQ(ann->text("put_note", {{"owner", "Анна"}, {"peer", "Борис"}, {"text", "надёжный"}}), "null");
    EXPECT_EQ(ann->text("get_note", {{"owner", "Анна"}, {"peer", "Борис"}}), R"("надёжный")");
    // Another player's data is not Boris's to read or change.
    EXPECT_EQ(bob->text("get_note", {{"owner", "Анна"}, {"peer", "Борис"}}), "error: нет доступа");

    EXPECT_EQ(ann->text("account_rename", {{"nick", "Борис"}}), "error: Ник уже занят");
    // The rename comes last because the checks above name this player as "Анна". The account id
    // stays 1.
    EXPECT_EQ(ann->text("account_rename", {{"nick", "Аня"}}), R"({"account_id":"1","nick":"Аня"})");
    EXPECT_TRUE(bob->events.wait_for("lobby:nick_changed"));
}

TEST_F(LocalServer, ARoomStartedWithBothStandInGames)
{
    auto [host, member] = two_players();
    const std::string room = host->ok("lobby_create_room", {{"title", "Битва"}, {"maxPlayers", 2}});
    ASSERT_TRUE(member->events.wait_latest("lobby:rooms", [](const auto& r) { return r.size() == 1; }));
    EXPECT_EQ(member->text("lobby_join_room", {{"roomId", room}}), "null");
    // The launch waits until the host itself sees two members, so the game starts with both.
    ASSERT_TRUE(host->events.wait_latest(
        "lobby:rooms", [](const auto& r) { return r.size() == 1 && r[0]["members"].size() == 2; }));
    EXPECT_EQ(host->text("lobby_launch_game", {{"roomId", room}}), "null");
    auto started = member->events.wait_for("lobby:room_started");
    ASSERT_TRUE(started);
    // The seed and members are passed on from the event unchanged, which is why the two games can
    // be compared by seed below.
    EXPECT_EQ(member->text("lobby_spawn_vormu_client", {{"hostIp", "127.0.0.1"},
                                                        {"roomId", room},
                                                        {"seed", (*started)["seed"]},
                                                        {"members", (*started)["members"]}}),
              "null");
    auto host_game = vt::test::wait_record(host->game, "host");
    auto member_game = vt::test::wait_record(member->game, "client");
    ASSERT_TRUE(host_game && member_game);
    EXPECT_EQ(member_game->session_value("seed"), host_game->session_value("seed"));
    EXPECT_EQ(host_game->session_value("me"), "0");
    EXPECT_EQ(member_game->session_value("me"), "1");
}

// Read as binary so that files compare byte for byte. A missing file reads as an empty string.
std::string read_file(const fs::path& file)
{
    std::ostringstream out;
    out << std::ifstream(file, std::ios::binary).rdbuf();
    return out.str();
}

// A demo install as scripts/run.sh makes it (the release's game files) is current; a changed
// game file is fetched again, and only it.
TEST_F(LocalServer, UpdateRunsAgainstTheRelease)
{
    Core& c = core();
    const fs::path release = data_ / "release";
    fs::copy(release / "files", c.h.launcher, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    c.h.executable = LAUNCHER_E2E_BINARY;  // what the release's launcher.exe was made from
    const std::string version = json::parse(read_file(release / "manifest.json"))["version"];
    // Lists the files fetched, taking the download event with zero bytes done as the start of each
    // one.
    auto downloads = [&] {
        std::vector<std::string> files;
        for (const auto& p : c.events.payloads("update:progress"))
            if (p["phase"] == "download" && p["bytes_done"] == 0)
                files.push_back(p["file"]);
        return files;
    };

    EXPECT_EQ(c.text("check_and_update"), json(version).dump());
    EXPECT_THAT(downloads(), testing::IsEmpty());
    EXPECT_EQ(read_file(c.h.launcher / ".applied_manifest"), version);

    const std::string map = "code/Wex/maps/Долина рек.map";
    // The temporary stream closes at the end of the statement, so the change is on disk before the
    // update runs.
    std::ofstream(c.h.launcher / map) << "changed";
    // Without this, downloads() would count events of the first run as well.
    c.events.clear();
    EXPECT_EQ(c.text("check_and_update"), json(version).dump());
    // Progress events name files with backslashes, while the path on disk uses forward slashes.
    EXPECT_THAT(downloads(), testing::ElementsAre("code\\Wex\\maps\\Долина рек.map"));
    EXPECT_EQ(read_file(c.h.launcher / map), read_file(release / "files" / map));
    EXPECT_EQ(c.text("check_updates_available"), R"({"launcher":false,"files":false,"force":false})");
}

// Raw bytes at the server: each bad request gets its refusal and the server stays up.
TEST_F(LocalServer, BadRequestsAreRefusedAndTheServerStaysUp)
{
    namespace http = boost::beast::http;
    // Each call opens its own TLS connection and returns the status and body as one string, such
    // as "404 not found". The target is sent exactly as written, so dots and percent escapes reach
    // the server unresolved.
    auto post = [&](const std::string& target, const std::string& body, http::verb verb = http::verb::post) {
        boost::asio::io_context io;
        boost::asio::ssl::context tls(boost::asio::ssl::context::tls_client);
        tls.load_verify_file((data_ / "ca.pem").string());
        tls.set_verify_mode(boost::asio::ssl::verify_peer);
        boost::beast::ssl_stream<boost::beast::tcp_stream> s(io, tls);
        boost::asio::ip::tcp::resolver r(io);
        boost::beast::get_lowest_layer(s).connect(r.resolve("127.0.0.1", std::to_string(port_)));
        s.handshake(boost::asio::ssl::stream_base::client);
        http::request<http::string_body> req{verb, target, 11};
        req.set(http::field::host, "127.0.0.1");
        req.body() = body;
        // Sets the content length from the body, so it has to come after the body is assigned.
        req.prepare_payload();
        http::write(s, req);
        boost::beast::flat_buffer buf;
        http::response<http::string_body> res;
        http::read(s, buf, res);
        return std::to_string(res.result_int()) + " " + res.body();
    };
    const std::string bad = R"(401 {"error":"Неверный логин или пароль"})";
    struct Case {
        std::string target, body, want;
    };
    // Text that is not JSON, or JSON that is not an object, gives 400; an object with fields of
    // the wrong type is answered like a wrong password. In the register rows the first password
    // has exactly 8 characters, so the login " x" is what is refused; the second has 7 and fails
    // on length.
    for (const auto& c : std::vector<Case>{
             {"/api/login", "{not json", R"(400 {"error":"Неверный запрос"})"},
             {"/api/login", R"([1,2])", R"(400 {"error":"Неверный запрос"})"},
             {"/api/login", R"({"identifier":5,"password":null})", bad},
             {"/api/register", R"({"login":" x","email":"","password":"12345678","nick":""})",
              R"(400 {"error":"Логин: от 1 до 32 знаков, без пробелов по краям"})"},
             {"/api/register", R"({"login":"x","email":"","password":"1234567","nick":""})",
              R"(400 {"error":"Пароль: минимум 8 символов"})"},
             {"/api/auth", R"({"token":"nope"})", R"(401 {"error":"Сессия истекла, войди снова"})"},
             {"/api/../etc", "{}", R"(404 {"error":"Неверный запрос"})"},
         })
        EXPECT_EQ(post(c.target, c.body), c.want) << c.target << " " << c.body;
    EXPECT_EQ(post("/api/login", "{}", http::verb::get), R"(405 {"error":"Неверный запрос"})");

    // Nothing under /updates leaves the release folder.
    fs::create_symlink(data_ / "server.key", data_ / "release" / "files" / "key");
    // %2F decodes to a slash and %2e to a dot, so these are the same climb in other spellings.
    // "key" has a plain name but links outside the release. A folder is answered like a missing
    // file, while a broken escape (%zz) or a zero byte (%00) gives 400.
    for (const auto& c : std::vector<Case>{
             {"/updates/files/../../server.key", "", "404 not found"},
             {"/updates/..%2Fserver.key", "", "404 not found"},
             {"/updates/%2e%2e/%2e%2e/server.key", "", "404 not found"},
             {"/updates/files/key", "", "404 not found"},
             {"/updates/files", "", "404 not found"},
             {"/updates/files/none", "", "404 not found"},
             {"/updates/%zz", "", "400 bad request"},
             {"/updates/files%00x", "", "400 bad request"},
         })
        EXPECT_EQ(post(c.target, c.body, http::verb::get), c.want) << c.target;
    EXPECT_EQ(post("/updates/manifest.json", "", http::verb::post), "405 method not allowed");
    // The query string does not affect which file is served.
    EXPECT_THAT(post("/updates/manifest.json?x=1", "", http::verb::get), testing::StartsWith("200 {\"version\":\"demo-"));

    // A hub link with a token nobody was given is refused at its sign-in.
    Core& eve = core();
    ASSERT_TRUE(eve.h.state->db.with([&](db::Connection& c) { return db::kv_set(c, "account_token", "bogus"); }));
    EXPECT_THAT(eve.text("lobby_start", {{"nickname", "Ева"}}), testing::HasSubstr("Сессия истекла, войди снова"));

    Core& ann = core();
    // Ordinary sign-up still works after all the refusals, and id 1 shows that the refused
    // registrations created no account.
    EXPECT_EQ(ann.text("account_register", sign_up("ann", "Анна")), R"({"account_id":"1","nick":"Анна"})");
    EXPECT_EQ(WEXITSTATUS(server_->stop()), 0);
}

}  // namespace
}  // namespace vt::cmds
