// The game commands through the dispatcher, with the stand-in game in each core's own
// installation and two lobby cores in one process against the loopback hub over TLS.

#include "harness.h"

#include "../net/lobby/event_recorder.h"

#include "db/queries.h"
#include "game/chat_spool.h"
#include "net/hub/uuid.h"
#include "platform/audio_labels.h"
#include "platform/process.h"

#include "game_standin/standin.h"
#include "hub/fast_timings.h"
#include "hub/loopback_hub.h"
#include "tls/test_ca.h"

#include <SQLiteCpp/Statement.h>

#include <unistd.h>

#include <thread>

namespace vt::cmds {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using vt::test::LoopbackHub;

// One launcher: its folder with the stand-in game, its database, its lobby core and bridge.
struct Core {
    explicit Core(LoopbackHub& hub)
        : h(lobby::NetServiceConfig{hub::HubEndpoint{hub.host(), vt::test::fast_timings()}, events.sink(), nullptr})
    {
        game = vt::test::install_standin(h.launcher);
        // The background passes are shortened to tens of milliseconds so that tests can wait for
        // their effects. Waits further down are sized to these values.
        h.state->game_timings.bridge_pass = 30ms;
        h.state->game_timings.exit_watch = 30ms;
        h.state->game_timings.upload_pass = 60ms;
    }
    ~Core()
    {
        h.state->net.stop();
        vt::test::end_standins(game);
    }

    // Runs a command that is expected to succeed and returns its value. A failure is recorded with
    // the command's name and error text, and a null json is returned so that the caller can go on.
    json ok(const std::string& name, const json& args = json::object())
    {
        auto o = h.call(name, args);
        EXPECT_TRUE(o && *o) << name << ": " << (o && !*o ? o->error().text : "");
        // The value goes through text, so callers get a plain json whatever JSON type the outcome
        // holds.
        return o && *o ? json::parse(o->value().dump()) : json();
    }
    std::string title_of(const std::string& game_id)
    {
        auto all = h.state->db.with([](db::Connection& c) { return db::game_titles_all(c); });
        auto it = all->find(game_id);
        return it == all->end() ? "<none>" : it->second;
    }
    // Returns the lines the launcher has written for one game, without their first field, which
    // ends at the first tab. For example "7\tme\tDev\thi\n" gives "me\tDev\thi". Text after the
    // last line feed is an unfinished line and is left out.
    std::vector<std::string> input_lines(std::string_view role) const
    {
        std::vector<std::string> out;
        const std::string text = vt::test::read_file(game::chat_spool::input_file(game, role));
        std::size_t at = 0;
        for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
            out.push_back(text.substr(text.find('\t', at) + 1, nl - text.find('\t', at) - 1));
        return out;
    }

    // The order of these members matters: `h` is built with a sink taken from `events`, so
    // `events` must be constructed before it and destroyed after it.
    lobby::test::EventRecorder events;
    test::Harness h;
    fs::path game;
};

// The solo save "solo-1", whose newest solo turn is 4.
void write_solo_save(const fs::path& game)
{
    const fs::path save = game / "save" / "auto_lan" / "solo-1";
    fs::create_directories(save);
    // These values differ from those a new solo game gets, so a test can tell that a continued
    // game took them from the save.
    vt::test::write_file(save / "meta.json", R"({"game_id":"solo-1","my_role":"solo","solo_bot":2,"ai_players":3,)"
                                             R"("ai_difficulty":4,"turn_clock_turn_sec":45})");
    for (const char* f : {"turn_3_solo.lan", "map_3_solo.lan", "turn_4_solo.lan", "map_4_solo.lan"})
        vt::test::write_file(save / f, "x");
}

// The player fields shared by launch_solo and both local test commands. Callers add the settings
// or the save they want to start from.
json own_player(const std::string& name)
{
    return {{"selfName", name}, {"selfLand", "Земля"}, {"selfC1", 1}, {"selfC2", 2}, {"selfSign", 3}, {"selfAvatar", 4}};
}

// launch_solo continuing the newest turn of "solo-1" in place.
json continue_solo_save()
{
    json args = own_player("Соло");
    // With empty settings, the bot, difficulty and clock values of the started game have to come
    // from the save's meta.json.
    args["settings"] = json::object();
    args["loadGameId"] = "solo-1";
    args["loadTurn"] = 4;
    return args;
}

// Refused since the game of that folder still runs, with its log line.
void expect_game_still_open(Core& c, const json& args)
{
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(c.h.text("launch_solo", args), "error: Игра ещё открыта. Закрой её и нажми снова.");
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                  "[cmds] launch_solo отказ: продолжение в той же папке solo-1, Vormu.exe ещё запущен"),
              std::string::npos);
}

// Two launchers and one hub in a single process. The cores are built with the fixture but stay
// offline until a test calls lobby_start, so tests that need no network use host_ alone and leave
// the hub idle.
class GameCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test authority must be trusted before the first TLS connection, which happens no
        // earlier than the first lobby_start.
        ca_.trust_via_environment();
        hub_.set_peer_list_on_hello(true);  // as the real hub: a newcomer learns who is there
    }
    void TearDown() override
    {
        // The cores are destroyed here and not left to the member destructors, so that the wait
        // below runs while the hub and the certificates still exist.
        host_.reset();
        member_.reset();
        const auto until = std::chrono::steady_clock::now() + 10s;
        // Session threads may still be finishing after their service has stopped. The count is
        // shared by the whole process, so it covers both cores; the wait ends after ten seconds at
        // the latest.
        while (lobby::NetService::session_threads_running() > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(5ms);
    }

    // Both cores in the lobby, the host with a room the member has joined.
    std::string room_with_two(const std::string& title = "Битва")
    {
        // The host connects first, and the tests then take hub client 0 for the host and client 1
        // for the member. EXPECT is used because ASSERT cannot be used in a function that returns
        // a value.
        EXPECT_TRUE(host_->ok("lobby_start", {{"nickname", "Хозяин"}}).is_object());
        EXPECT_TRUE(member_->ok("lobby_start", {{"nickname", "Гость"}}).is_object());
        EXPECT_TRUE(hub_.wait_for_clients(2));
        const std::string room = host_->ok("lobby_create_room", {{"title", title}, {"maxPlayers", 2}});
        // Creating the room answers to the host at once, so the member waits until the hub has
        // brought it the room list before joining.
        EXPECT_TRUE(member_->events.wait_latest("lobby:rooms", [](const auto& r) { return r.size() == 1; }));
        EXPECT_EQ(member_->h.text("lobby_join_room", {{"roomId", room}}), "null");
        // Returns only when the host's own list shows both members; a start before that could seat
        // the host alone.
        EXPECT_TRUE(host_->events.wait_latest(
            "lobby:rooms", [](const auto& r) { return r.size() == 1 && r[0]["members"].size() == 2; }));
        return room;
    }

    // Returns the raw text of the frames the hub recorded for one client, in order, so that tests
    // can check the exact wording on the wire. Frames that did not parse have no envelope and are
    // skipped.
    std::vector<std::string> frames_of(LoopbackHub::ClientId client, hub::Kind kind)
    {
        std::vector<std::string> out;
        for (const auto& f : hub_.frames(client))
            if (f.envelope && f.envelope->body.kind() == kind)
                out.push_back(f.text);
        return out;
    }

    // Declaration order matters here too: the hub needs the certificates, and the cores need the
    // hub's host and port.
    vt::test::TestCa ca_;
    LoopbackHub hub_{ca_};
    std::unique_ptr<Core> host_ = std::make_unique<Core>(hub_);
    std::unique_ptr<Core> member_ = std::make_unique<Core>(hub_);
};

// Follows one network game from the room to its end. The steps build on each other: the member's
// start uses the seed and members from the event the host's start caused, and the chat steps need
// both games running.
TEST_F(GameCommands, NetworkGameHostAndMemberWithTheChatBridge)
{
    const std::string room = room_with_two();
    EXPECT_EQ(member_->h.text("lobby_launch_game", {{"roomId", room}}), "error: not the room host");
    // The refusal must come before anything is written, so no session file may be left in the
    // member's game folder.
    EXPECT_FALSE(fs::exists(member_->game / "mp_session.ini"));

    EXPECT_EQ(host_->h.text("lobby_launch_game", {{"roomId", room}, {"dispMode", 2}}), "null");
    auto started = member_->events.wait_for("lobby:room_started");
    ASSERT_TRUE(started);
    EXPECT_EQ((*started)["room_id"], room);
    // The page passes on what the event told it. hostIp is arbitrary text here, and the checks on
    // the arguments below show that it is not used when a room id is given.
    EXPECT_EQ(member_->h.text("lobby_spawn_vormu_client", {{"hostIp", "any text"},
                                                          {"roomId", room},
                                                          {"seed", (*started)["seed"]},
                                                          {"members", (*started)["members"]}}),
              "null");

    auto host_game = vt::test::wait_record(host_->game, "host");
    auto member_game = vt::test::wait_record(member_->game, "client");
    ASSERT_TRUE(host_game && member_game);
    // dispMode 2 becomes "disp=2", while the member passed none and gets "disp=0".
    EXPECT_EQ(host_game->args, (std::vector<std::string>{"qlobby", room, "sid=" + room, "disp=2"}));
    EXPECT_EQ(member_game->args, (std::vector<std::string>{"qclobby", room, "sid=" + room, "disp=0"}));
    // The process reports its folder with symbolic links resolved, so the expected path has to be
    // resolved as well.
    EXPECT_EQ(fs::path(host_game->cwd), fs::canonical(host_->game));
    // The entry has the form NAME=value and the record holds just the value, so the name and the
    // equals sign are cut off.
    EXPECT_EQ(host_game->pulse_prop, platform::game_audio_env_entry().substr(std::string("PULSE_PROP=").size()));
    // Nothing beyond stdin, stdout and stderr may be inherited. Otherwise the game would keep the
    // launcher's sockets and files open after the launcher has closed them.
    for (int fd : member_game->fds)
        EXPECT_LE(fd, 2);

    // One seed and seat order, each its own seat.
    EXPECT_EQ(host_game->session_value("seed"), std::to_string((*started)["seed"].get<std::uint32_t>()));
    EXPECT_EQ(member_game->session_value("seed"), host_game->session_value("seed"));
    // Both session files list the same players in the same order, so `me` is what tells the two
    // games apart: seat 0 is the host, seat 1 the member.
    EXPECT_EQ(host_game->session_value("me"), "0");
    EXPECT_EQ(member_game->session_value("me"), "1");
    for (const auto* rec : {&*host_game, &*member_game}) {
        const std::string text = rec->session_text();
        EXPECT_LT(text.find("name=Хозяин"), text.find("name=Гость"));
        EXPECT_EQ(rec->session_value("game_id"), room);
    }
    EXPECT_EQ(host_->title_of(room), "Битва");
    EXPECT_EQ(member_->title_of(room), "Битва");
    // The command's answer does not mean that the hub already has the title request, so the frames
    // are waited for.
    ASSERT_TRUE(hub_.wait_until([&] { return frames_of(1, hub::Kind::Rpc).size() >= 2; }));
    EXPECT_NE(frames_of(0, hub::Kind::Rpc).back().find(R"("method":"title_put","params":{"game_id":")" + room +
                                                       R"(","title":"Битва"})"),
              std::string::npos);
    // The start is announced once, although two games are launched for it.
    EXPECT_EQ(frames_of(0, hub::Kind::RoomStarted).size(), 1u);
    // The room's settings are kept beside its autosaves; lobby_create_room_from_save reads a file
    // of this name when a room is made from a save.
    EXPECT_TRUE(fs::exists(host_->game / "save" / "auto_lan" / room / "room_settings.json"));

    // The member's room line reaches the host's game as "peer" and its own as "me".
    EXPECT_EQ(member_->h.text("lobby_send_chat", {{"text", "вперёд"}, {"roomId", room}}), "null");
    ASSERT_TRUE(vt::test::wait_until([&] { return !host_->input_lines("host").empty(); }));
    EXPECT_EQ(host_->input_lines("host"), (std::vector<std::string>{"peer\tГость\tвперёд"}));
    EXPECT_EQ(member_->input_lines("client"), (std::vector<std::string>{"me\tГость\tвперёд"}));

    // A line of the host's game goes to the room marked as the game's, and is not mirrored back.
    vt::test::standin_chat(host_->game, "host", "  из игры ");
    // The game wrote the text with spaces around it, and it arrives trimmed.
    auto heard = member_->events.wait_for("lobby:chat", [](const auto& l) { return l["text"] == "из игры"; });
    ASSERT_TRUE(heard);
    EXPECT_EQ((*heard)["from_name"], "Хозяин");
    EXPECT_TRUE(host_->events.wait_for("lobby:chat", [](const auto& l) { return l["text"] == "из игры"; }));
    const auto chats = frames_of(0, hub::Kind::Chat);
    ASSERT_FALSE(chats.empty());
    // The mark tells a line typed in a game from one typed on the page. The checks below show that
    // a marked line is not written into either game's input.
    EXPECT_NE(chats.back().find(R"("from_game":true)"), std::string::npos) << chats.back();
    // A line that must not appear can only be waited out: 100 ms covers three bridge passes of 30
    // ms.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(member_->input_lines("client").size(), 1u);
    EXPECT_EQ(host_->input_lines("host").size(), 1u);

    // The host's game ends: the log upload notices, the bridge task reads once more and closes.
    EXPECT_TRUE(host_->h.state->chat_bridge->holds(1));
    // Written right before the exit, so the line is heard only if the bridge reads the file once
    // more after the game has ended.
    vt::test::standin_chat(host_->game, "host", "последнее");
    vt::test::standin_exit(host_->game, "host");
    EXPECT_TRUE(member_->events.wait_for("lobby:chat", [](const auto& l) { return l["text"] == "последнее"; }));
    EXPECT_TRUE(vt::test::wait_until([&] { return !host_->h.state->chat_bridge->holds(1); }));
    // The end of the host's game closes the host's bridge and leaves the member's open, as the
    // member's game still runs.
    EXPECT_TRUE(member_->h.state->chat_bridge->holds(1));

    // With the lobby stopped, a game line is logged and dropped.
    EXPECT_EQ(member_->h.text("lobby_stop"), "null");
    ::testing::internal::CaptureStderr();
    vt::test::standin_chat(member_->game, "client", "в пустоту");
    std::string log;
    // Reading the captured text also ends the capture, so a new one is begun on each round until
    // the line is found. The pieces are added up in `log`, since the line may arrive in any round.
    vt::test::wait_until([&] {
        std::this_thread::sleep_for(50ms);
        log += ::testing::internal::GetCapturedStderr();
        const bool found = log.find("[chat_spool] send_chat failed: net service not running") != std::string::npos;
        if (!found)
            ::testing::internal::CaptureStderr();
        return found;
    });
    EXPECT_NE(log.find("[chat_spool] send_chat failed: net service not running — call lobby_start first"),
              std::string::npos);
}

TEST_F(GameCommands, StartsCheckTheGameFirst)
{
    // Only the program file is removed; the lobby and the room work without it, so the refusal
    // comes from the start itself.
    fs::remove(host_->game / "Vormu.exe");
    const std::string room = room_with_two("   ");
    const std::string missing = "error: Не удалось найти игру: файл не существует по пути\n  " +
                                (host_->game / "Vormu.exe").string() +
                                "\nЛаунчер ищет Vormu.exe в папке code\\Wex рядом с собой. Распакуйте ВЕСЬ пакет "
                                "целиком и запускайте лаунчер из его папки (рядом должна лежать папка code\\ с "
                                "Wex\\Vormu.exe внутри).";
    EXPECT_EQ(host_->h.text("lobby_launch_game", {{"roomId", room}}), missing);
    // The game file is checked before the title is stored, so a refused start leaves no row
    // behind.
    EXPECT_EQ(host_->title_of(room), "<none>");
    EXPECT_EQ(host_->h.text("launch_vormu", {{"role", "host"}}), missing);

    // A blank title stores no row and still goes to the hub.
    vt::test::install_standin(host_->h.launcher);
    EXPECT_EQ(host_->h.text("lobby_launch_game", {{"roomId", room}}), "null");
    EXPECT_TRUE(vt::test::wait_record(host_->game, "host"));  // so that the test can end it
    EXPECT_EQ(host_->title_of(room), "<none>");
    // Goes through all request frames of the host, because title_put need not be the last one. The
    // title is expected with its three spaces, untrimmed.
    ASSERT_TRUE(hub_.wait_until([&] {
        for (const auto& f : frames_of(0, hub::Kind::Rpc))
            if (f.find(R"("title_put","params":{"game_id":")" + room + R"(","title":"   "})") != std::string::npos)
                return true;
        return false;
    }));
}

TEST_F(GameCommands, LaunchVormuAndTheRefusedStarts)
{
    Core& c = *host_;
    // launch_vormu does not take the solo role; a solo game starts through launch_solo.
    EXPECT_EQ(c.h.text("launch_vormu", {{"role", "solo"}}), "error: unknown role: solo");
    EXPECT_EQ(c.h.text("launch_vormu", {{"role", "client"}, {"hostIp", "10.1.2.3"}, {"dispMode", 1}}), "null");
    auto rec = vt::test::wait_record(c.game, "client");
    ASSERT_TRUE(rec);
    // Without a room, the host address stands where a network game has its room id, and no session
    // file is written.
    EXPECT_EQ(rec->args, (std::vector<std::string>{"qclobby", "10.1.2.3", "disp=1"}));
    EXPECT_FALSE(fs::exists(c.game / "mp_session.ini"));
    vt::test::standin_exit(c.game, "client");
    ASSERT_TRUE(vt::test::wait_standin_gone(*rec));  // a running program's file cannot be rewritten

    const fs::path exe = c.game / "Vormu.exe";
    // One way to spoil the program file, and the text the player should then read.
    struct Case {
        const char* what;
        void (*make)(const fs::path&);
        std::string want;
    };
    // The system refuses these starts with three different errors: no permission, not an
    // executable format, and no such file. The last one appears although the script itself exists,
    // because its interpreter is missing. Each is shown under the Windows code for the same
    // situation: 5, 193 and 2.
    const Case cases[] = {
        {"no x bit", [](const fs::path& p) { fs::permissions(p, fs::perms(0644)); },
         "Windows не дала запустить игру: отказано в доступе (код 5). Обычно это антивирус: добавь папку игры в его "
         "исключения."},
        {"junk bytes", [](const fs::path& p) { vt::test::write_file(p, "MZ\x90junk"); fs::permissions(p, fs::perms(0755)); },
         "Файл игры повреждён (код 193). Перезапусти лаунчер, он скачает его заново."},
        {"missing interpreter",
         [](const fs::path& p) { vt::test::write_file(p, "#!/no/such/wine\n"); fs::permissions(p, fs::perms(0755)); },
         "Файл игры пропал (код 2), часто его забирает антивирус. Проверь карантин и перезапусти лаунчер."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // The cases change the same file one after another. The first takes its execute permission
        // away, and the next two write new content and restore the permission.
        k.make(exe);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(c.h.text("launch_vormu", {{"role", "host"}}), "error: " + k.want);
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("[spawn] Vormu.exe [\"qlobby\", \"disp=0\"] не запустился: "),
                  std::string::npos);
    }
    // Held open for writing by another program.
    fs::remove(exe);
    vt::test::install_standin(c.h.launcher);
    // Linux refuses to run a file that is open for writing, and that error is shown as code 32.
    // The descriptor must stay open until the command has answered.
    const int writer = ::open(exe.c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_EQ(c.h.text("launch_vormu", {{"role", "host"}}),
              "error: Файл игры занят другой программой (код 32). Подожди минуту и попробуй снова.");
    ::close(writer);
}

// Three solo starts share one folder: a new game, the newest turn continued in place, and an older
// turn branched off. Between them the game is ended and the old record removed, so that each check
// reads its own start.
TEST_F(GameCommands, SoloNewInPlaceAndBranched)
{
    Core& c = *host_;
    // Most of these values must not reach the game unchanged: 10 AI players become 7, solo_bot 1
    // becomes 0, difficulty 9 becomes -1 and four players become one. The load_save entry is
    // ignored, so load_game_id stays empty and load_turn is -1.
    json settings = {{"map_size_index", 3}, {"ai_players", 10}, {"solo_bot", 1}, {"ai_difficulty", 9},
                     {"max_players", 4}, {"load_save", {{"game_id", "x"}, {"turn", 1}, {"continue_branch", false}}}};
    // A blank name is replaced by the default "Игрок", while the land is passed on as given.
    json args = own_player("  ");
    args["settings"] = settings;
    args["title"] = "не записывается";
    const std::string sid = c.ok("launch_solo", args);
    auto rec = vt::test::wait_record(c.game, "solo");
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->args, (std::vector<std::string>{"qsolo", "sid=" + sid, "disp=0"}));
    const std::pair<const char*, const char*> written[] = {
        {"game_id", sid.c_str()}, {"load_game_id", ""}, {"load_turn", "-1"}, {"players", "1"}, {"solo", "1"},
        {"ai_players", "7"},      {"solo_bot", "0"},    {"ai_difficulty", "-1"}, {"name", "Игрок"}, {"land", "Земля"},
    };
    for (auto [key, want] : written)
        EXPECT_EQ(rec->session_value(key), want) << key;
    // The title argument given above is not stored for a solo game.
    EXPECT_EQ(c.title_of(sid), "<none>");
    vt::test::standin_exit(c.game, "solo");
    // The process must be gone, not merely told to exit, before the next starts: a game still
    // running in this folder is a reason to refuse.
    ASSERT_TRUE(vt::test::wait_standin_gone(*rec));

    // A solo save whose newest solo turn is 4, titled locally.
    write_solo_save(c.game);
    (void)c.h.state->db.with([](db::Connection& conn) {
        // The row is inserted directly so that the branch at the end has a title to take over.
        SQLite::Statement st(conn, "INSERT INTO game_titles (game_id, title, created_unix) VALUES ('solo-1', 'Старая', 1)");
        st.exec();
    });

    // The newest turn continues in place: refused while that game runs, then allowed.
    vt::test::standin_command(c.game, "other", {{"op", "none"}});
    // The game is started directly, not through a command, so the refusal has to find the running
    // program itself and cannot rely on what the launcher started.
    auto running = platform::start_process(platform::ProcessStart(c.game / "Vormu.exe", {"keep"}, c.game));
    ASSERT_TRUE(running);
    ASSERT_TRUE(vt::test::wait_record(c.game, "other"));
    args = continue_solo_save();
    expect_game_still_open(c, args);
    vt::test::standin_exit(c.game, "other");
    ASSERT_TRUE(vt::test::wait_until([&] { return running->ended(); }));
    // The record of the first solo game is still on disk. Without removing it, wait_record could
    // return it at once, before the new game has written its own.
    fs::remove(vt::test::record_path(c.game, "solo"));
    const std::string in_place = c.ok("launch_solo", args);
    rec = vt::test::wait_record(c.game, "solo");
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->session_value("game_id"), "solo-1");
    EXPECT_EQ(rec->session_value("load_turn"), "4");
    // The settings argument was empty, so these values come from the save's meta.json.
    EXPECT_EQ(rec->session_value("solo_bot"), "2");
    EXPECT_EQ(rec->session_value("ai_difficulty"), "4");
    EXPECT_EQ(rec->session_value("ai_players"), "3");  // the save's, within map 2's limit of 4
    EXPECT_EQ(rec->session_value("turn_clock_turn_sec"), "45");
    EXPECT_EQ(c.title_of(in_place), "<none>");
    vt::test::standin_exit(c.game, "solo");
    ASSERT_TRUE(vt::test::wait_standin_gone(*rec));

    // An older turn branches off under the session id and takes the old game's title.
    fs::remove(vt::test::record_path(c.game, "solo"));
    // Turn 4 is on disk, so loading turn 3 would overwrite a later turn if it continued in place;
    // it gets a folder of its own instead.
    args["loadTurn"] = 3;
    const std::string branched = c.ok("launch_solo", args);
    rec = vt::test::wait_record(c.game, "solo");
    ASSERT_TRUE(rec);
    // The new game is saved under the session id, and load_game_id tells it where to read the old
    // turn from.
    EXPECT_EQ(rec->session_value("game_id"), branched);
    EXPECT_EQ(rec->session_value("load_game_id"), "solo-1");
    EXPECT_EQ(c.title_of(branched), "Старая");

    // An id is used as a folder name, so one that leads out of the save folder is refused.
    args["loadGameId"] = "../x";
    EXPECT_EQ(c.h.text("launch_solo", args), "error: invalid load_game_id: ../x");
}

// The same refusal while a game that Wine runs is open (its image is the interpreter, its name
// Vormu.exe), also once an update has replaced its file; allowed after it has ended.
TEST_F(GameCommands, SoloInPlaceWaitsForAGameThatWineRuns)
{
    Core& c = *host_;
    vt::test::install_script_standin(c.h.launcher);
    write_solo_save(c.game);
    json args = continue_solo_save();

    auto running = platform::start_process(platform::ProcessStart(c.game / "Vormu.exe", {"keep"}, c.game));
    ASSERT_TRUE(running);
    ASSERT_TRUE(vt::test::wait_record(c.game, "other"));
    // The same process runs through both rounds and its file is replaced only in the second. From
    // then on the file at that path is no longer the one the process was started from, so
    // comparing files would not find it.
    for (bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "file replaced" : "file as started");
        if (replaced)
            vt::test::replace_game_file(c.game);
        expect_game_still_open(c, args);
    }
    vt::test::standin_exit(c.game, "other");
    ASSERT_TRUE(vt::test::wait_until([&] { return running->ended(); }));

    // With the process ended, the same arguments are accepted, so the refusals above came from the
    // running game and not from the save.
    c.ok("launch_solo", args);
    auto rec = vt::test::wait_record(c.game, "solo");
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->session_value("game_id"), "solo-1");
}

TEST_F(GameCommands, LocalTestStartsBothInstancesFourSecondsApart)
{
    Core& c = *host_;
    json args = own_player("Dev");
    // The blank opponent name is replaced by "Тест", while the land given with it is kept.
    args["oppName"] = " ";
    args["oppLand"] = "Там";
    args["settings"] = {{"max_players", 5}};
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(c.h.text("launch_local_test", args), "null");
    // The command answers only after the second game has been started, so the whole gap shows in
    // its running time.
    EXPECT_GE(std::chrono::steady_clock::now() - before, 4s);

    auto host = vt::test::wait_record(c.game, "host");
    auto client = vt::test::wait_record(c.game, "client");
    ASSERT_TRUE(host && client);
    // Both games get the same session id, made by the command, so it is read from one record and
    // expected in the other.
    const std::string sid = host->args.at(1);
    EXPECT_EQ(host->args, (std::vector<std::string>{"qlobby", sid, "me=0", "disp=0"}));
    EXPECT_EQ(client->args, (std::vector<std::string>{"qclobby", sid, "me=1", "disp=0"}));
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    // Start times are in clock ticks, so they are divided by the ticks per second. At 100 ticks a
    // second, 395 ticks give 3.95; the bound lies a little under four seconds to allow for
    // rounding.
    EXPECT_GE((std::stod(client->start_time) - std::stod(host->start_time)) / ticks, 3.95);
    // Both games run in one folder and read one session file, which names seat 0. The client
    // therefore learns its real seat from "me=1" among its arguments.
    EXPECT_EQ(client->session_value("me"), "0");
    // max_players was 5, but a local test has two players.
    EXPECT_EQ(client->session_value("players"), "2");
    const std::string ini = client->session_text();
    EXPECT_NE(ini.find("[player.1]\nname=Тест\nland=Там\n"), std::string::npos);

    // The page talks to both games, and hears what each writes.
    EXPECT_EQ(c.h.text("game_chat_local_room", {{"fromName", "Dev"}, {"text", "обоим"}}), "null");
    // The page's user plays the host, so the same line is "me" in the host's game and "peer" in
    // the client's.
    EXPECT_EQ(c.input_lines("host"), (std::vector<std::string>{"me\tDev\tобоим"}));
    EXPECT_EQ(c.input_lines("client"), (std::vector<std::string>{"peer\tDev\tобоим"}));
    EXPECT_EQ(c.h.text("game_chat_letter", {{"fromName", "Друг"}}), "null");
    // The line for a letter names the sender and leaves the text field empty.
    EXPECT_EQ(c.input_lines("host").back(), "dm\tДруг\t");
    vt::test::standin_chat(c.game, "client", "от клиента");
    auto line = c.events.wait_for("lobby:local_game_chat");
    ASSERT_TRUE(line);
    EXPECT_EQ((*line)["role"], "client");
    EXPECT_EQ((*line)["text"], "от клиента");

    // The watcher sees the host's end; the bridge closes after one more pass.
    vt::test::standin_chat(c.game, "host", "прощай");
    vt::test::standin_exit(c.game, "host");
    EXPECT_TRUE(c.events.wait_for("lobby:local_game_chat", [](const auto& l) { return l["text"] == "прощай"; }));
    EXPECT_TRUE(vt::test::wait_until([&] { return !c.h.state->chat_bridge->holds(1); }));
    // Once the bridge is closed, the command still answers null but writes nothing. The host's
    // file keeps its two earlier lines, the chat line and the letter.
    EXPECT_EQ(c.h.text("game_chat_local_room", {{"fromName", "Dev"}, {"text", "поздно"}}), "null");
    EXPECT_EQ(c.input_lines("host").size(), 2u);
}

TEST_F(GameCommands, LocalTestFromASave)
{
    Core& c = *host_;
    // The previous test measures the four-second gap; here it is cut to 50 ms, as only the session
    // matters.
    c.h.state->game_timings.local_test_gap = 50ms;
    json args = own_player("");
    args["gameId"] = "net-1";
    args["turn"] = 6;
    args["continueBranch"] = false;
    // The save is looked for before anything starts, and the error names the folder that was
    // expected.
    EXPECT_EQ(c.h.text("launch_local_test_load", args),
              "error: нет автосейва: " + (c.game / "save" / "auto_lan" / "net-1").string());
    // The id is refused for its form, although the path would lead back into the save folder.
    args["gameId"] = "a/../b";
    EXPECT_EQ(c.h.text("launch_local_test_load", args), "error: invalid game_id: a/../b");

    const fs::path save = c.game / "save" / "auto_lan" / "net-1";
    fs::create_directories(save);
    vt::test::write_file(save / "meta.json", R"({"game_id":"net-1","turn_clock_base_sec":30,"ai_players":5})");
    args["gameId"] = "net-1";
    EXPECT_EQ(c.h.text("launch_local_test_load", args), "null");
    auto client = vt::test::wait_record(c.game, "client");
    ASSERT_TRUE(client && vt::test::wait_record(c.game, "host"));
    const std::string sid = client->args.at(1);
    // The clock comes from the save. The meta names no map size, so index 0 is written, and the
    // save's five AI players are cut to one. Even with continueBranch false the game is written
    // under a new id, and net-1 is only loaded from.
    const std::pair<const char*, std::string> written[] = {
        {"game_id", sid}, {"load_game_id", "net-1"}, {"load_turn", "6"}, {"map_size_index", "0"},
        {"turn_clock_base_sec", "30"}, {"ai_players", "1"}, {"name", "Игрок"}, {"land", "Земля"},
    };
    for (const auto& [key, want] : written)
        EXPECT_EQ(client->session_value(key), want) << key;
    // No opponent was given, so both the name and the land are defaults.
    EXPECT_NE(client->session_text().find("name=Тест\nland=Полигон\n"), std::string::npos);
}

TEST_F(GameCommands, AutosaveListTitlesDeletesAndRoomsFromSaves)
{
    Core& c = *host_;
    const fs::path root = c.game / "save" / "auto_lan";
    // The save folder does not exist yet, which gives an empty list and not an error.
    EXPECT_EQ(c.h.text("list_autosaves"), "[]");

    // The ids say where a title will come from: a local row, the hub, or neither.
    for (const char* id : {"local", "hub", "none"}) {
        fs::create_directories(root / id);
        vt::test::write_file(root / id / "meta.json", std::string(R"({"game_id":")") + id + R"(","solo":0})");
    }
    hub::RoomSettings stored;
    // The values are chosen to show which source wins. In the room made below, 6 players become 2,
    // solo becomes false, map_water 4 is kept, and the turn clock of 99 gives way to the 20 in
    // meta.json.
    stored.max_players = 6;
    stored.solo = true;
    stored.map_water = 4;
    stored.turn_clock_turn_sec = 99;
    vt::test::write_file(root / "hub" / "room_settings.json", stored.to_json_pretty());
    vt::test::write_file(root / "hub" / "meta.json", R"({"game_id":"hub","turn_clock_turn_sec":20,"test_mode":1})");
    (void)c.h.state->db.with([](db::Connection& conn) {
        SQLite::Statement st(conn, "INSERT INTO game_titles (game_id, title, created_unix) VALUES ('local', 'Своя', 1)");
        st.exec();
    });
    // Maps game id to title, so the comparison does not depend on the order of the list. A save
    // without a title has null.
    auto titles = [&] {
        std::map<std::string, json> out;
        for (const auto& e : c.ok("list_autosaves"))
            out[e["game_id"]] = e["title"];
        return out;
    };

    // Without the lobby the hub request fails: local titles only.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(titles(), (std::map<std::string, json>{{"hub", nullptr}, {"local", "Своя"}, {"none", nullptr}}));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("[rpc] titles_get fallback to local: "), std::string::npos);

    hub_.set_rpc_handler([](LoopbackHub::ClientId, const hub::msg::Rpc& rpc) -> std::optional<LoopbackHub::RpcReply> {
        if (rpc.method != "titles_get")
            return LoopbackHub::RpcReply{false, nullptr, "unknown method"};
        // The hub is asked about all three saves, including the one that already has a local
        // title.
        EXPECT_EQ(rpc.params["game_ids"].size(), 3u);
        // The reply leaves "local" out, so its own title must remain, and gives "none" a blank
        // title.
        return LoopbackHub::RpcReply{
            true, json{{"titles", {{{"game_id", "hub"}, {"title", "С сервера"}}, {{"game_id", "none"}, {"title", " "}}}}},
            ""};
    });
    EXPECT_TRUE(c.ok("lobby_start", {{"nickname", "Архив"}}).is_object());
    EXPECT_EQ(titles(), (std::map<std::string, json>{{"hub", "С сервера"}, {"local", "Своя"}, {"none", " "}}));
    // A title learned from the hub is stored, so it is also there when the hub cannot be reached.
    EXPECT_EQ(c.title_of("hub"), "С сервера");
    EXPECT_EQ(c.title_of("none"), "<none>");  // a blank title is shown, not kept

    // A room from a save: the save's settings, two players, never solo, the meta's clocks.
    const std::string room = c.ok("lobby_create_room_from_save",
                                  {{"title", "Реванш"}, {"gameId", "hub"}, {"turn", 7}, {"continueBranch", true}});
    auto sent = hub_.wait_for_kind(0, hub::Kind::RoomSettingsUpdated);
    ASSERT_TRUE(sent);
    const auto& s = std::get<hub::msg::RoomSettingsUpdated>(sent->body).settings;
    EXPECT_EQ(s.max_players, 2);
    EXPECT_FALSE(s.solo);
    EXPECT_EQ(s.map_water, 4);
    EXPECT_EQ(s.turn_clock_turn_sec, 20u);
    EXPECT_TRUE(s.test_mode);
    // The room carries the save's id, the turn and the branch choice, so the later start knows
    // what to load.
    EXPECT_EQ(s.load_save, (hub::LoadSaveSpec{"hub", 7, true}));
    ASSERT_TRUE(hub_.wait_for_kind(0, hub::Kind::RoomCreated));
    // The save "absent" does not exist, but the answer is the hosted room and not an error about
    // the save.
    EXPECT_EQ(c.ok("lobby_create_room_from_save",
                   {{"title", "x"}, {"gameId", "absent"}, {"turn", 1}, {"continueBranch", false}}),
              room);  // already hosting a room: that room

    // Deleting: the id rule, a symlinked folder loses its link only, the title row goes too.
    EXPECT_EQ(c.h.text("delete_autosave", {{"gameId", "../local"}}), "error: invalid game_id: ../local");
    vt::test::TempDir elsewhere{"vt-elsewhere"};
    vt::test::write_file(elsewhere.file("keep.lan"), "x");
    // A folder outside the save folder, reached through a link. A deletion that followed the link
    // would take keep.lan with it.
    fs::create_directory_symlink(elsewhere.path(), root / "linked");
    EXPECT_EQ(c.h.text("delete_autosave", {{"gameId", "linked"}}), "null");
    // symlink_status looks at the link itself; a plain exists() would follow it and also report
    // false for a link whose target is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "linked")));
    EXPECT_TRUE(fs::exists(elsewhere.file("keep.lan")));
    EXPECT_EQ(c.h.text("delete_autosave", {{"gameId", "local"}}), "null");
    EXPECT_FALSE(fs::exists(root / "local"));
    EXPECT_EQ(c.title_of("local"), "<none>");
    EXPECT_EQ(c.h.text("delete_autosave", {{"gameId", "hub"}}), "null");
    EXPECT_EQ(c.title_of("hub"), "<none>");
    // Deleting a save that does not exist counts as done.
    EXPECT_EQ(c.h.text("delete_autosave", {{"gameId", "gone"}}), "null");
}

TEST_F(GameCommands, PreferencesAndTurnSounds)
{
    Core& c = *host_;
    // Nothing has been saved yet, so these are the defaults.
    EXPECT_EQ(c.h.text("get_anim_speed"), "20");
    EXPECT_EQ(c.h.text("get_smooth"), "0");
    EXPECT_EQ(c.h.text("set_smooth", {{"value", 5}}), "null");
    EXPECT_EQ(c.h.text("get_smooth"), "1");
    // Values outside the range are accepted and brought to the nearest limit: 40 is stored as 12,
    // just as 5 became 1 for set_smooth.
    EXPECT_EQ(c.h.text("set_battle_speed", {{"value", 40}}), "null");
    EXPECT_EQ(c.h.text("get_battle_speed"), "12");
    EXPECT_TRUE(fs::is_directory(c.game / "save" / "auto_lan"));

    // A separate encoder, so the decoder and encoder under test are not checked against
    // themselves. Three bytes become four characters, and a remainder is padded: a single "x"
    // (0x78) gives "eA==".
    auto b64 = [](std::string_view bytes) {
        static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        std::size_t i = 0;
        for (; i + 2 < bytes.size(); i += 3) {
            // The casts matter: a plain char above 0x7F may be negative, and the shift would then
            // spread its sign over the other bytes.
            const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
            out += {abc[v >> 18], abc[(v >> 12) & 63], abc[(v >> 6) & 63], abc[v & 63]};
        }
        if (bytes.size() - i == 1) {
            const unsigned v = (unsigned char)bytes[i] << 16;
            out += {abc[v >> 18], abc[(v >> 12) & 63], '=', '='};
        } else if (bytes.size() - i == 2) {
            const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
            out += {abc[v >> 18], abc[(v >> 12) & 63], abc[(v >> 6) & 63], '='};
        }
        return out;
    };
    // Gives the low n bytes with the lowest first, as WAV files store numbers: 8000 is 0x1F40, so
    // le(8000, 4) is 40 1F 00 00.
    auto le = [](std::uint32_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += char((v >> (8 * i)) & 0xFF);
        return s;
    };
    // Builds a silent mono WAV with 16 bits per sample at 8000 Hz, which is 16000 bytes a second.
    // The header takes 44 bytes, so wav(12000) is 12044 bytes long and lasts 12000 / 16000 = 0.75
    // s.
    auto wav = [&](std::size_t data) {
        const std::string fmt = "fmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(8000, 4) + le(16000, 4) + le(2, 2) + le(16, 2);
        const std::string body = "WAVE" + fmt + "data" + le(data, 4) + std::string(data, '\0');
        return "RIFF" + le(body.size(), 4) + body;
    };

    // "YR==" stands for one byte, but the bits left over in R are not zero; "YQ==" is the proper
    // form for "a". Decoding must refuse it, not drop the extra bits.
    EXPECT_EQ(c.h.text("set_turn_signal", {{"tier", "good"}, {"wavBase64", "YR=="}}), "error: base64: неверный текст base64");
    // Tier names are matched exactly: "saint" is known further down, while "Saint" is not.
    EXPECT_EQ(c.h.text("set_turn_signal", {{"tier", "Saint"}, {"wavBase64", b64(wav(2))}}),
              "error: неизвестная ступень кармы: Saint");
    // One byte over the limit. The size is judged before the format, and in the message it is
    // rounded to 4.0.
    EXPECT_EQ(c.h.text("set_turn_signal", {{"tier", "good"}, {"wavBase64", b64(std::string(4'000'001, 'x'))}}),
              "error: файл 4.0 МБ, предел 4 МБ");
    // Exactly 4,000,000 bytes passes the size check, so the error is now about the format.
    EXPECT_EQ(c.h.text("set_turn_signal", {{"tier", "good"}, {"wavBase64", b64(std::string(4'000'000, 'x'))}}),
              "error: не WAV (нет RIFF/WAVE)");

    // A folder in the sound's place: the rename fails and leaves wav.tmp.
    const fs::path sounds = c.game / "save" / "custom_sounds";
    // A file cannot be renamed over a directory, which makes the last step of saving fail after
    // the sound has already been written to its temporary name.
    fs::create_directories(sounds / "turn_signal_evil.wav" / "x");
    EXPECT_EQ(c.h.text("set_turn_signal", {{"tier", "evil"}, {"wavBase64", b64(wav(16000))}}),
              "error: rename " + (sounds / "turn_signal_evil.wav").string() + ": Is a directory (os error 21)");
    EXPECT_TRUE(fs::exists(sounds / "wav.tmp"));

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(c.h.text("set_turn_signal", {{"tier", "good"}, {"wavBase64", b64(wav(12000))}}), "0.75");
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                  "[lobby] turn signal saved: tier=good, 12044 bytes, 0.75s, 1 ch, 8000 Hz"),
              std::string::npos);
    // The clip comes back byte for byte, header included.
    EXPECT_EQ(c.h.text("get_turn_signal_clip", {{"tier", "good"}}), "\"" + b64(wav(12000)) + "\"");
    // The tier is valid but has no sound of its own, and the error says that the standard one is
    // in use.
    EXPECT_EQ(c.h.text("get_turn_signal_clip", {{"tier", "saint"}}), "error: на этой ступени стоит стандартный звук");
    auto tiers = c.ok("get_turn_signal")["tiers"];
    // The path is written with backslashes, the form the game reads, although the file lies in an
    // ordinary folder here.
    EXPECT_EQ(tiers[1], (json{{"tier", "good"}, {"path", "save\\custom_sounds\\turn_signal_good.wav"}, {"bytes", 12044}, {"legacy", false}}));

    EXPECT_EQ(c.h.text("reset_turn_signal", {{"tier", "good"}}), "null");
    EXPECT_FALSE(fs::exists(sounds / "turn_signal_good.wav"));
    EXPECT_EQ(c.ok("get_turn_signal")["tiers"][1]["path"], nullptr);
    // Resetting empties the value but keeps the key in the preferences file.
    EXPECT_NE(vt::test::read_file(c.game / "save" / "local_prefs.ini").find("turn_signal_custom_good=\n"), std::string::npos);

    // The standard clip comes from the game's sound bank; evil and dark share one object.
    auto be = [](std::uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    // The bank starts with an eight-byte mark and the number of objects. Its numbers have the
    // highest byte first, unlike those in the WAV.
    std::string bank = "slh.ALL." + be(185);
    // Objects are numbered from 0, so 185 of them end with clip184. That is just enough for evil
    // and dark.
    for (std::uint32_t i = 0; i < 185; ++i) {
        const std::string data = "clip" + std::to_string(i);
        // Each object is a mark, its size written twice, and then the data.
        bank += "SAMP" + be(data.size()) + be(data.size()) + data;
    }
    fs::create_directories(c.game / "dat");
    vt::test::write_file(c.game / "dat" / "spell_sound.dat", bank);
    EXPECT_EQ(c.h.text("get_turn_signal_standard", {{"tier", "evil"}}), "\"" + b64("clip184") + "\"");
    EXPECT_EQ(c.h.text("get_turn_signal_standard", {{"tier", "dark"}}), "\"" + b64("clip184") + "\"");
    EXPECT_EQ(c.h.text("get_turn_signal_standard", {{"tier", "saint"}}), "\"" + b64("clip73") + "\"");
    // This tier's clip lies beyond the end of the bank. The error names the number of objects
    // present and the number needed, and nothing is read past the end.
    EXPECT_EQ(c.h.text("get_turn_signal_standard", {{"tier", "neutral"}}), "error: в банке 185 объектов, а нужен 214");
}

}  // namespace
}  // namespace vt::cmds
