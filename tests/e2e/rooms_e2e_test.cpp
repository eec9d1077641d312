// Rooms in real windows, driven by clicks: a host creates a network room in the create dialog,
// a member double-clicks its row in the rooms list, the host sets the turn timer and presses
// "Старт", the member's page starts its client on the room's start; both stand-in games show
// in their records what the pages sent. A second host continues an autosave of its game folder
// from the load dialog, and both pages show the loaded room with its settings read-only. A room
// of another host that comes, changes and goes paints the rooms panel and nothing around it.

#include "players_fixture.h"

#include "net/hub/envelope.h"
#include "x11_probe.h"

namespace vt::test {
namespace {

using namespace std::chrono_literals;

class RoomsE2e : public Players {
protected:
    static void wait(WebDriverSession& page, const std::string& condition, std::chrono::milliseconds deadline = 20s)
    {
        auto r = page.wait_for(condition, deadline);
        ASSERT_TRUE(r) << r.error().text;
    }

    // Both players signed in at once (each launcher takes its time over its first page), the
    // member with the stretched full screen as its display mode.
    void sign_in_both(Player& host, Player& member)
    {
        std::thread second([&] {
            sign_in(member, [](WebDriverSession& page) {
                ASSERT_TRUE(page.execute("localStorage.setItem('displayMode', '2');"));
            });
        });
        sign_in(host);
        second.join();
    }

    // The member joins the only listed room by a double click on its row: two real clicks,
    // then the double click itself as a DOM event, which WebKitWebDriver's synthesized mouse
    // never makes (each of its clicks counts as a first one).
    void join_by_double_click(Player& member, const std::string& room)
    {
        const std::string row = ".games-list .game-row:not(.game-row-empty)";
        wait(*member.page, present(row));
        click(*member.page, row);
        click(*member.page, row);
        ASSERT_TRUE(member.page->execute(
            "arguments[0] = document.querySelector(arguments[0]);"
            " arguments[0].dispatchEvent(new MouseEvent('dblclick', {bubbles: true, cancelable: true, detail: 2, view: window}));",
            json::array({row})));
        wait(*member.page, present(".room-screen[data-room-id='" + room + "']"));
    }

    static std::string shown_room(WebDriverSession& page)
    {
        wait(page, present(".room-screen[data-room-id]"));
        const json id = call(page, "Promise.resolve(document.querySelector('.room-screen').dataset.roomId)")["ok"];
        return id.is_string() ? id.get<std::string>() : "";
    }

    static bool shows(WebDriverSession& page, const std::string& selector, const std::string& text)
    {
        const auto texts = pixel_texts(page, selector);
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
};

// Without the GL compositor what a change paints is what it costs, twice: in the web process
// and in the window. A room's row is the rooms panel's business: whatever of the screen is drawn
// over the panel while another host's room opens, is set up and closes lies within it.
TEST_F(RoomsE2e, ARoomThatComesChangesAndGoesPaintsTheRoomsPanelAlone)
{
    Player& watcher = add_player("watcher", "Зритель");
    sign_in(watcher);
    ASSERT_FALSE(HasFatalFailure());
    auto client = hub_->client_named("Зритель");
    ASSERT_TRUE(client);
    const hub::Uuid host = hub::parse_uuid("77777777-0000-4000-8000-000000000001").value();
    const hub::Uuid room = hub::parse_uuid("77777777-0000-4000-8000-0000000000aa").value();
    std::uint64_t seq = 0;
    auto send = [&](hub::LobbyMessage m) { hub_->send_raw(*client, hub::Envelope{1, host, ++seq, std::move(m)}.to_json()); };
    hub::msg::Hello hello;
    hello.profile_name = "Хозяин";
    send(hello);
    wait(*watcher.page, "document.querySelectorAll('.players-list .player-name').length === 2");
    const json panel = call(*watcher.page, "Promise.resolve((() => { const r = document.querySelector('.games').getBoundingClientRect();"
                                           " return [window.screenX + r.left, window.screenY + r.top, r.width, r.height]; })())")["ok"];
    ASSERT_TRUE(panel.is_array()) << panel.dump();
    const double px = panel[0], py = panel[1], pw = panel[2], ph = panel[3];

    X11DamageWatch watch;
    ASSERT_TRUE(watch.ok());
    std::this_thread::sleep_for(1s);
    (void)watch.take();  // what the sign-in left to draw
    const std::string rows = "document.querySelectorAll('.games-list .game-row:not(.game-row-empty)').length";
    std::vector<X11Rect> drawn;
    auto step = [&](hub::LobbyMessage m, const std::string& shown) {
        send(std::move(m));
        wait(*watcher.page, shown);
        std::this_thread::sleep_for(500ms);
        for (const auto& r : watch.take())
            drawn.push_back(r);
    };
    step(hub::msg::RoomCreated{room, "Вечерняя", 4}, rows + " === 1");
    hub::RoomSettings settings = hub::RoomSettings::defaults();
    settings.map_water = 3;
    step(hub::msg::RoomSettingsUpdated{room, settings}, "true");
    step(hub::msg::RoomClosed{room}, rows + " === 0");

    int over_panel = 0;
    for (const auto& r : drawn) {
        const bool meets = r.x < px + pw && r.x + r.width > px && r.y < py + ph && r.y + r.height > py;
        if (!meets)
            continue;
        ++over_panel;
        EXPECT_TRUE(r.x >= px - 1 && r.y >= py - 1 && r.x + r.width <= px + pw + 1 && r.y + r.height <= py + ph + 1)
            << r.width << "x" << r.height << "+" << r.x << "+" << r.y << " drawn over the panel at " << panel.dump();
    }
    EXPECT_GT(over_panel, 0);  // the room was drawn at all
}

TEST_F(RoomsE2e, HostCreatesMemberJoinsHostStartsBothGamesRun)
{
    Player& host = add_player("host", "Хозяин");
    Player& member = add_player("guest", "Гость");
    sign_in_both(host, member);
    ASSERT_FALSE(HasFatalFailure());

    click(*host.page, ".actions button[aria-label='Новая игра']");
    wait(*host.page, present(".create-room input"));
    click(*host.page, ".create-room button[aria-label='Создать']");
    const std::string room = shown_room(*host.page);
    ASSERT_EQ(room.size(), 36u);

    join_by_double_click(member, room);
    ASSERT_FALSE(HasFatalFailure());
    wait(*host.page, present("button[aria-label='Старт']:not(:disabled)"));

    // One step up from no timer is the fast preset; the screen shows it once the hub has it.
    click(*host.page, "button[aria-label='Таймер: больше']");
    EXPECT_TRUE(wait_until([&] { return shows(*host.page, ".room-row-timer .room-value-box", "Быстрые"); }, 20s))
        << testing::PrintToString(pixel_texts(*host.page, ".room-row .room-value-box"));
    EXPECT_TRUE(wait_until([&] { return shows(*member.page, ".room-row-timer2 .room-value-box", "5 / +1 / +2 мин"); }, 20s))
        << testing::PrintToString(pixel_texts(*member.page, ".room-row .room-value-box"));
    keep_screenshot(*host.page, "rooms_host.png");
    keep_screenshot(*member.page, "rooms_member.png");

    click(*host.page, "button[aria-label='Старт']");
    auto host_rec = wait_record(host.game_dir, "host", 30s);
    auto member_rec = wait_record(member.game_dir, "client", 30s);
    ASSERT_TRUE(host_rec && member_rec);

    EXPECT_EQ(host_rec->args, (std::vector<std::string>{"qlobby", room, "sid=" + room, "disp=0"}));
    EXPECT_EQ(member_rec->args, (std::vector<std::string>{"qclobby", room, "sid=" + room, "disp=2"}));
    EXPECT_NE(host_rec->session_value("seed"), "<none>");
    EXPECT_EQ(host_rec->session_value("seed"), member_rec->session_value("seed"));
    EXPECT_EQ(host_rec->session_value("me"), "0");
    EXPECT_EQ(member_rec->session_value("me"), "1");
    for (const auto* r : {&*host_rec, &*member_rec}) {
        const std::string text = r->session_text();
        const auto first = text.find("[player.0]\nname=Хозяин\n");
        EXPECT_NE(first, std::string::npos) << text;
        EXPECT_LT(first, text.find("[player.1]\nname=Гость\n")) << text;
        // The page's own defaults and the preset it sent, not the record's absent-key values.
        for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
                 {"map_forest", "3"}, {"map_neutrals", "4"}, {"fog", "1"}, {"turn_clock_base_sec", "300"},
                 {"turn_clock_turn_sec", "60"}, {"turn_clock_battle_sec", "120"}})
            EXPECT_EQ(r->session_value(key), value) << key;
    }
}

TEST_F(RoomsE2e, HostContinuesAnAutosaveMemberJoinsBothSeeTheLoadedRoomReadOnly)
{
    Player& host = add_player("host", "Хозяин");
    Player& member = add_player("guest", "Гость");
    // The host's game folder holds one network game of these two with its host's save of turn
    // 7; the game writes its meta in Windows-1251 ("Хозяин", "Гость").
    const fs::path save = host.game_dir / "save" / "auto_lan" / "e2e-game";
    fs::create_directories(save);
    write_file(save / "meta.json",
               "{\"game_id\":\"e2e-game\",\"created_unix\":1700000000,\"updated_unix\":1700003600,\"last_turn\":7,"
               "\"my_role\":\"host\",\"players\":[{\"slot\":0,\"name\":\"\xD5\xEE\xE7\xFF\xE8\xED\",\"avatar\":1},"
               "{\"slot\":1,\"name\":\"\xC3\xEE\xF1\xF2\xFC\",\"avatar\":2}]}");
    write_file(save / "turn_7_host.lan", "turn");
    write_file(save / "map_7_host.lan", "map");
    sign_in_both(host, member);
    ASSERT_FALSE(HasFatalFailure());

    click(*host.page, ".actions button[aria-label='Загрузить игру']");
    wait(*host.page, present(".load-game-head"));
    click(*host.page, ".load-game-head");
    wait(*host.page, present("button[aria-label='Загрузить ход 7']:not(:disabled)"));
    click(*host.page, "button[aria-label='Загрузить ход 7']");
    // A network turn is named first; the preset title is accepted as it stands.
    wait(*host.page, present(".room-subdialog-backdrop .create-room input"));
    click(*host.page, ".room-subdialog-backdrop button[aria-label='Загрузить']");
    const std::string room = shown_room(*host.page);
    ASSERT_EQ(room.size(), 36u);
    wait(*host.page, "!document.querySelector('.load-dialog')");

    join_by_double_click(member, room);
    ASSERT_FALSE(HasFatalFailure());

    for (Player* p : {&host, &member}) {
        WebDriverSession& page = *p->page;
        EXPECT_TRUE(wait_until([&] { return shows(page, ".room-loaded-badge", "Загружено из сейва, ход 7"); }, 20s))
            << p->login << ": " << testing::PrintToString(pixel_texts(page, ".room-header-text"));
        // The room carries the title the naming dialog offered for the newest turn.
        EXPECT_EQ(pixel_texts(page, ".room-title"), std::vector<std::string>{"Продолжение: Хозяин vs Гость, ход 7"})
            << p->login;
        // Two members, each with the difficulty the save keeps, and nothing to change.
        EXPECT_TRUE(wait_until(
            [&] {
                const auto lines = pixel_texts(page, ".room-member-text");
                return std::count_if(lines.begin(), lines.end(), [](const std::string& t) {
                           return t.find("Сложность: из сейва") != std::string::npos;
                       }) == 2;
            },
            20s))
            << p->login << ": " << testing::PrintToString(pixel_texts(page, ".room-member-text"));
        EXPECT_EQ(call(page, "Promise.resolve([document.querySelectorAll('.room-summary .room-arrow').length,"
                             " document.querySelectorAll('.room-member .room-arrow').length,"
                             " Array.from(document.querySelectorAll('.room-switch')).every((b) => b.disabled)])"),
                  json({{"ok", json::array({0, 0, true})}}))
            << p->login;
    }
    // Only the host may start it.
    EXPECT_TRUE(host.page->wait_for(present("button[aria-label='Старт']:not(:disabled)")));
    EXPECT_FALSE(call(*member.page, "Promise.resolve(!!document.querySelector(\"button[aria-label='Старт']\"))")["ok"]);
    keep_screenshot(*host.page, "rooms_loaded_host.png");
    keep_screenshot(*member.page, "rooms_loaded_member.png");
}

}  // namespace
}  // namespace vt::test
