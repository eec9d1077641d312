// A network game between two launchers in real windows: both enter the lobby of the loopback
// hub on the end-to-end build's port, one hosts a room the other joins, the host's page starts
// the game, the member's page follows the room_started event, and room chat flows between the
// lobby and both stand-in games through their chat bridges.

#include "launcher_fixture.h"

#include "game_standin/standin.h"
#include "hub/loopback_hub.h"
#include "tls/test_ca.h"

namespace vt::test {
namespace {

using namespace std::chrono_literals;

class GameE2e : public Launcher {
protected:
    void SetUp() override
    {
        LoopbackHub::Options options;
        options.port = E2E_HUB_PORT;
        hub_ = std::make_unique<LoopbackHub>(ca_, options);
        hub_->set_peer_list_on_hello(true);
        Launcher::SetUp();
    }

    void TearDown() override
    {
        // gtest runs TearDown after a fatal failure too, so games left by a test that stopped
        // halfway are ended here, before the hub they chat through goes.
        for (const auto& game : games_)
            end_standins(game);
        hub_.reset();
    }

    std::map<std::string, std::string> extra_environment() const override
    {
        return {{"SSL_CERT_FILE", ca_.cert_file().string()}, {"VT_STANDIN_LIFETIME_MS", "60000"}};
    }

    // Returns a copy: a reference into games_ would dangle once the next installation makes the
    // vector grow.
    fs::path with_game(const fs::path& launcher_dir)
    {
        games_.push_back(install_standin(launcher_dir));
        return games_.back();
    }

    // Records every event of these names in window.__heard, a chat list line by line.
    static void listen(WebDriverSession& page, const std::vector<std::string>& names)
    {
        // The list is made before the listeners that push into it, and Promise.all holds the
        // answer back until each name is registered, so events caused after this call are not
        // missed. A chat payload [a, b] becomes two entries, while a room list stays one entry
        // whose p is the whole array. A second call on the same page empties the list.
        ASSERT_EQ(call(page, "(window.__heard = [], Promise.all(" + json(names).dump() +
                                 ".map((n) => window.vormu.listen(n, (e) => (n === 'lobby:chat' && Array.isArray(e.payload) ? e.payload : "
                                 "[e.payload]).forEach((p) => window.__heard.push([n, p])))))"
                                 ").then(() => true)"),
                  json({{"ok", true}}));
    }
    static std::string heard(const std::string& name, const std::string& test)
    {
        // Looks through all that was recorded so far, so an event that came before the wait began
        // still counts. The test is pasted in as raw JavaScript and sees the payload as p.
        return "window.__heard.some(([n, p]) => n === " + json(name).dump() + " && (" + test + "))";
    }

    // Declared before hub_, which is built from it, and so destroyed after it.
    TestCa ca_;
    std::unique_ptr<LoopbackHub> hub_;
    std::vector<fs::path> games_;
};

TEST_F(GameE2e, HostStartsMemberFollowsAndRoomChatReachesBothGames)
{
    const fs::path host_game = with_game(launcher_dir_);
    Installation second = add_installation("second");
    ASSERT_TRUE(second.server);
    const fs::path member_game = with_game(second.launcher_dir);

    auto host = start();
    auto member = second.start();
    ASSERT_TRUE(host && member);
    listen(*host, {"lobby:rooms", "lobby:chat"});
    listen(*member, {"lobby:rooms", "lobby:chat", "lobby:room_started"});

    EXPECT_TRUE(call(*host, "window.vormu.invoke('lobby_start', {nickname: 'Хозяин'})")["ok"].is_object());
    EXPECT_TRUE(call(*member, "window.vormu.invoke('lobby_start', {nickname: 'Гость'})")["ok"].is_object());
    // An error answer has no "ok"; converting the resulting null to a string throws, which fails
    // the test here.
    const std::string room =
        call(*host, "window.vormu.invoke('lobby_create_room', {title: 'Сеть', maxPlayers: 2})")["ok"];
    ASSERT_TRUE(member->wait_for(heard("lobby:rooms", "p.some((r) => r.room_id === " + json(room).dump() + ")")));
    EXPECT_EQ(call(*member, "window.vormu.invoke('lobby_join_room', {roomId: " + json(room).dump() + "})"),
              json({{"ok", nullptr}}));
    // The game is started only once the host's own page has seen both members.
    ASSERT_TRUE(host->wait_for(heard("lobby:rooms", "p.some((r) => r.members.length === 2)")));

    EXPECT_EQ(call(*host, "window.vormu.invoke('lobby_launch_game', {roomId: " + json(room).dump() + "})"),
              json({{"ok", nullptr}}));
    ASSERT_TRUE(member->wait_for(heard("lobby:room_started", "p.room_id === " + json(room).dump())));
    // Does the page's part by hand: find gives the [name, payload] pair, [1] takes the payload,
    // and its snake_case fields go back as camelCase arguments.
    EXPECT_EQ(call(*member, "(() => { const p = window.__heard.find(([n]) => n === 'lobby:room_started')[1];"
                            " return window.vormu.invoke('lobby_spawn_vormu_client', {hostIp: p.host_ip,"
                            " roomId: p.room_id, seed: p.seed, members: p.members}); })()"),
              json({{"ok", nullptr}}));

    auto host_rec = wait_record(host_game, "host");
    auto member_rec = wait_record(member_game, "client");
    ASSERT_TRUE(host_rec && member_rec);
    EXPECT_EQ(host_rec->args, (std::vector<std::string>{"qlobby", room, "sid=" + room, "disp=0"}));
    EXPECT_EQ(member_rec->args, (std::vector<std::string>{"qclobby", room, "sid=" + room, "disp=0"}));
    // The member's seed travelled through the event and its page, so equality shows it arrived
    // unchanged.
    EXPECT_EQ(host_rec->session_value("seed"), member_rec->session_value("seed"));
    // "me" is the reader's index among the [player.N] sections: 0 for the host, 1 for the member.
    EXPECT_EQ(host_rec->session_value("me"), "0");
    EXPECT_EQ(member_rec->session_value("me"), "1");
    for (const auto* r : {&*host_rec, &*member_rec}) {
        const std::string text = r->session_text();
        EXPECT_LT(text.find("[player.0]\nname=Хозяин\n"), text.find("[player.1]\nname=Гость\n"));
    }

    // The member's room line reaches the host's game as "peer" and its own as "me".
    EXPECT_EQ(call(*member, "window.vormu.invoke('lobby_send_chat', {text: 'в бой', roomId: " + json(room).dump() +
                                "})"),
              json({{"ok", nullptr}}));
    auto input_has = [](const fs::path& game, const std::string& role, const std::string& tail) {
        // Reads the whole file again at each try. The tabs and the final newline in the searched
        // text keep a half-written line from matching.
        return ::vt::test::wait_until([&] { return read_file(game / "save" / ("chat_in_" + role + ".txt")).find(tail) != std::string::npos; });
    };
    EXPECT_TRUE(input_has(host_game, "host", "\tpeer\tГость\tв бой\n"));
    EXPECT_TRUE(input_has(member_game, "client", "\tme\tГость\tв бой\n"));

    // A line of the host's game reaches the member's page.
    standin_chat(host_game, "host", "ход сделан");
    // The sender's name is checked too: a line typed in the game carries the host's lobby
    // nickname.
    EXPECT_TRUE(member->wait_for(heard("lobby:chat", "p.text === 'ход сделан' && p.from_name === 'Хозяин'")));
    EXPECT_TRUE(host->wait_for(heard("lobby:chat", "p.text === 'ход сделан'")));

    standin_exit(host_game, "host");
    standin_exit(member_game, "client");
    EXPECT_EQ(call(*host, "window.vormu.invoke('lobby_stop')"), json({{"ok", nullptr}}));
    EXPECT_EQ(call(*member, "window.vormu.invoke('lobby_stop')"), json({{"ok", nullptr}}));
}

}  // namespace
}  // namespace vt::test
