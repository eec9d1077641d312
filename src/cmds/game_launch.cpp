/*
 * Starts the game in its different modes and follows the processes that need following. The launch
 * commands build a session description, write it to the session file and only then start the
 * executable, since the game is started against that file. Every start goes through
 * start_game_process; launch_game adds log upload and the chat bridge for one followed game, while
 * start_local_test runs a host and a client on the same machine. An exit flag links the two
 * background tasks of a game: its sender goes to the task that holds the process, its receiver to
 * the bridge. Those tasks run detached on the context's TaskRuntime, so commands return without
 * waiting for the game to end.
 */
#include "cmds/game_launch.h"

#include "base/system_error.h"
#include "base/text.h"
#include "cmds/account_token.h"
#include "cmds/game_titles.h"
#include "cmds/task_runtime.h"
#include "db/queries.h"
#include "game/autosave.h"
#include "game/clock.h"
#include "game/game_process.h"
#include "game/session_file.h"
#include "logs_upload/logs_upload.h"
#include "net/lobby/payloads.h"
#include "platform/audio_labels.h"
#include "platform/folders.h"

#include <sys/stat.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <thread>

#ifndef VT_GAME_DEV_DIR
#define VT_GAME_DEV_DIR ""
#endif

namespace vt::cmds {
namespace fs = std::filesystem;
using game::ChatSpoolTarget;
using game::GameRole;

namespace {

constexpr std::string_view GameStillOpenText = "Игра ещё открыта. Закрой её и нажми снова.";

bool entry_exists(const fs::path& p)
{
    // stat follows links, so a dangling link counts as missing. A directory of that name would
    // count as present.
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

bool blank(std::string_view s) { return trim_unicode(s).empty(); }

// A context without its own runtime falls back to the shared one.
TaskRuntime& runtime_of(const GameContext& ctx) { return ctx.tasks ? *ctx.tasks : TaskRuntime::shared(); }

// The steps both start routines share: the executable check, the save folders, the bridge
// files, the role, and the start itself.
template <class ArgsFor>
Result<platform::StartedProcess> start_game_process(const fs::path& dir, std::string_view role_text, bool allow_solo,
                                                    ArgsFor args_for)
{
    // The launch commands make this check earlier too, before they touch the lobby or the session
    // file. It is repeated here for callers that come straight to a start, such as launch_vormu.
    if (auto exe = game_exe_path(dir); !exe)
        return exe.error();
    ensure_save_dirs(dir);
    // Bridge files left by an earlier game go before the new process starts. The order matters to
    // callers: start_bridge is called only once every start of that launch has passed this point,
    // which in a local test means after the client as well.
    game::chat_spool::remove_files(dir);
    const auto role = game::parse_role(role_text);
    // launch_game allows the solo role and spawn_game does not, so a local test or launch_vormu
    // can never start a solo game.
    if (!role || (!allow_solo && *role == GameRole::Solo))
        return Error{"unknown role: " + std::string(role_text)};
    const std::vector<std::string> args = args_for(*role);
    platform::ProcessStart start(dir / game::GameExecutableName, args, dir);
    start.env_overrides = {platform::game_audio_env_entry()};
    auto started = platform::start_process(start);
    // The arguments are kept in a local because the error text is built from them as well as the
    // start.
    if (!started)
        return Error{game::launch_error_text(args, game::start_error_of(started.error()))};
    return std::move(started).value();
}

// Where the bridge task of this launcher hands the game's lines: a local test's to the page,
// a network game's to its room (and, since the hub never returns our own line, to the page).
game::chat_spool::Forward bridge_forward(const GameContext& ctx)
{
    game::chat_spool::Forward f;
    if (!ctx.state)
        return f;
    // The page sink is captured by copy, so a local line can be delivered without going through
    // AppState.
    f.local_line = [sink = ctx.state->page_events](const game::GameChatLine& line) {
        if (sink)
            sink(std::string(game::EventLocalGameChat), game::game_chat_json(line));
    };
    // The weak pointer keeps this callback from prolonging the life of AppState: once the state is
    // gone, lines are dropped quietly.
    f.room_line = [weak = std::weak_ptr<AppState>(ctx.state)](const hub::Uuid& room, std::string text) {
        auto state = weak.lock();
        if (!state)
            return;
        // A line that could not be sent is not shown on the page either, so the player does not
        // see a message the room never got.
        if (auto sent = state->net.send_chat(std::move(text), room, hub::ChatLang::Ru, true); !sent) {
            std::fprintf(stderr, "[chat_spool] send_chat failed: %s\n", sent.error().message().c_str());
            return;
        }
        // The line is read back from the lobby rather than rebuilt from the text, so the page gets
        // the same payload form as for other chat lines.
        if (auto newest = state->net.last_chat_line(room))
            state->net.emit(lobby::EventChat, lobby::payload_json(*newest));
    };
    return f;
}

// Opens the bridge for a started game and starts its task.
void start_bridge(const GameContext& ctx, const ChatSpoolTarget& target, game::GameExitFlag::Receiver exit)
{
    // Without a state there is no bridge to open. The receiver is then dropped, and the game runs
    // on without chat.
    if (!ctx.state)
        return;
    // The bridge is opened before the task is spawned because the task needs the generation number
    // that this opening returned.
    const std::uint64_t generation = ctx.state->chat_bridge->open(ctx.game_dir, target);
    boost::asio::co_spawn(runtime_of(ctx).context(),
                          game::chat_spool::run(ctx.state->chat_bridge, ctx.game_dir, target, std::move(exit),
                                                generation, bridge_forward(ctx), ctx.timings().bridge_pass),
                          boost::asio::detached);
}

lobby::LaunchPlayer own_player(const OwnPlayer& self, std::uint8_t difficulty)
{
    lobby::LaunchPlayer p;
    // The id is new for each launch, so it identifies the player only within this session file.
    p.peer_id = hub::random_uuid();
    // Blank means empty after trimming Unicode spaces. A name that passes is used as it stands,
    // with its outer spaces.
    p.name = blank(self.name) ? "Игрок" : self.name;
    p.land = blank(self.land) ? "Удел" : self.land;
    p.color1 = self.color1;
    p.color2 = self.color2;
    p.sign = self.sign;
    p.avatar = self.avatar;
    p.difficulty = difficulty;
    return p;
}

// Builds the second seat of a local test, with fixed looks and difficulty and fallback texts for a
// blank name or land.
lobby::LaunchPlayer opponent(const std::string& name, const std::string& land)
{
    lobby::LaunchPlayer p;
    p.peer_id = hub::random_uuid();
    p.name = blank(name) ? "Тест" : name;
    p.land = blank(land) ? "Полигон" : land;
    p.color1 = 0;
    p.color2 = 1;
    p.sign = 0;
    p.avatar = 1;
    p.difficulty = 2;
    return p;
}

game::SessionFile session_of(const lobby::LaunchInfo& info)
{
    // The fields are filled by position, so this list has to follow the order of SessionFile's
    // members.
    return game::SessionFile{info.seed, info.settings, info.players, info.me, info.game_id, info.load_game_id,
                             info.load_turn};
}

std::vector<hub::Uuid> seat_order(const lobby::LaunchInfo& info)
{
    // The ids keep the order of info.players, which is also the order written to the session file,
    // so the announced seats match the host's own.
    std::vector<hub::Uuid> members;
    for (const auto& p : info.players)
        members.push_back(p.peer_id);
    return members;
}

// The title, the session file and the start of a network game, the room id its session id.
Result<void> start_network_game(const GameContext& ctx, const lobby::LaunchInfo& info, const hub::Uuid& room_id,
                                const std::string& role, std::uint8_t disp)
{
    AppState& state = *ctx.state;
    set_game_title(state, info.game_id, info.title);
    // The file has to be complete before the start. If writing fails, no game is started, although
    // the title has already been stored and sent.
    if (auto written = game::write_session_ini(ctx.game_dir, session_of(info)); !written)
        return written.error();
    // The room id serves twice, as the game's extra argument and as the session id. Being
    // non-empty, it also makes launch_game follow the process.
    const std::string room = hub::uuid_text(room_id);
    return launch_game(ctx, ChatSpoolTarget::room(role, room_id), role, room, room, account_token(state), disp);
}

// Host now, client after the gap, the host watched and the bridge open for the test.
Result<void> start_local_test(const GameContext& ctx, const std::string& session_id, std::uint8_t disp)
{
    // Both instances share the session id and the session file; the slot, 0 for the host and 1 for
    // the client, tells them apart.
    auto host = spawn_game(ctx.game_dir, "host", session_id, std::uint8_t{0}, disp);
    if (!host)
        return host.error();
    // The one wait on the GTK thread: the game's host instance needs its head start, and the
    // window does not respond meanwhile.
    std::this_thread::sleep_for(ctx.timings().local_test_gap);
    auto client = spawn_game(ctx.game_dir, "client", session_id, std::uint8_t{1}, disp);
    if (!client)
        return client.error();  // the host keeps running, unwatched
    // The client is not followed: dropping its handle leaves it to the reaper.
    auto [sender, receiver] = game::GameExitFlag::make();
    // The task takes over the host's process handle and the sender. When the host ends, the flag
    // set there reaches the bridge through the receiver.
    boost::asio::co_spawn(runtime_of(ctx).context(),
                          watch_child_process(std::move(host).value(), std::move(sender), ctx.timings().exit_watch),
                          boost::asio::detached);
    start_bridge(ctx, ChatSpoolTarget::local_test(), std::move(receiver));
    return {};
}

}  // namespace

// Finds the game folder in a fixed order: the installed place first, then the development folder
// if the build names one. When neither holds the executable, the installed place is returned
// anyway, so that the error from game_exe_path names the path where the player should have the
// game.
fs::path game_dir(const fs::path& launcher_dir)
{
    const fs::path candidate = platform::game_executable_in(platform::install_root_in(launcher_dir)).parent_path();
    if (entry_exists(candidate / game::GameExecutableName))
        return candidate;
    const fs::path dev(VT_GAME_DEV_DIR);
    // The emptiness check is needed because joining an empty path with the file name would look in
    // the current directory.
    if (!dev.empty() && entry_exists(dev / game::GameExecutableName))
        return dev;
    return candidate;
}

// Succeeds with no value when the executable is there; otherwise the error is a full text for the
// player, with the path that was tried.
Result<void> game_exe_path(const fs::path& dir)
{
    const fs::path exe = dir / game::GameExecutableName;
    if (entry_exists(exe))
        return {};
    return Error{"Не удалось найти игру: файл не существует по пути\n  " + platform::path_text(exe) +
                 "\nЛаунчер ищет Vormu.exe в папке code\\Wex рядом с собой. Распакуйте ВЕСЬ пакет целиком и "
                 "запускайте лаунчер из его папки (рядом должна лежать папка code\\ с Wex\\Vormu.exe внутри)."};
}

// Creates the autosave folder with all its parents; one that already exists is no error. A failure
// is only logged, so callers go on and meet the problem, if it matters, at their own writes.
void ensure_save_dirs(const fs::path& dir)
{
    const fs::path target = game::autosave_root(dir);
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec)
        std::fprintf(stderr, "[lobby] could not create %s: %s\n", platform::path_text(target).c_str(),
                     system_error_text(ec.value()).c_str());
}

GameContext game_context(const Call& call)
{
    GameContext ctx;
    ctx.app = call.env.app;
    ctx.state = call.env.state;
    // The environment can supply its own launcher folder; otherwise the platform's is used. The
    // game folder is worked out anew for each call, so a game installed meanwhile is found.
    ctx.game_dir = game_dir(call.env.launcher_dir ? call.env.launcher_dir() : platform::launcher_dir());
    ctx.tasks = call.env.tasks;
    return ctx;
}

// Starts one game and, if it has a session id, hands it to background tasks: always log upload,
// and the chat bridge when the target has a kind. A successful return means only that the process
// started, not how it ends.
Result<void> launch_game(const GameContext& ctx, const ChatSpoolTarget& target, std::string_view role,
                         std::string_view extra, std::string_view session_id, std::string token,
                         std::uint8_t disp_mode)
{
    auto started = start_game_process(ctx.game_dir, role, true, [&](GameRole r) {
        return game::launch_args(r, extra, session_id, disp_mode);
    });
    if (!started)
        return started.error();
    if (session_id.empty())
        return {};  // nothing follows it: the reaper collects it

    // The upload task outlives this call, so it gets its own copies of the id, folder and token.
    // The time is taken after the start.
    logs_upload::UploadState upload{std::string(session_id), ctx.game_dir, std::move(token),
                                    std::chrono::system_clock::now()};
    if (ctx.state)
        upload.base_url = ctx.state->settings.server_base;
    // One flag joins both tasks: the sender travels with the process to the upload task, the
    // receiver to the bridge. Without a bridge the receiver is simply dropped.
    auto [sender, receiver] = game::GameExitFlag::make();
    if (target.kind != ChatSpoolTarget::Kind::None) {
        ChatSpoolTarget bridge = target;
        // The bridge role is derived from the launch role and overrides the one in the target:
        // "host" stays, anything else becomes "client".
        if (bridge.kind == ChatSpoolTarget::Kind::Room)
            bridge.role = role == "host" ? "host" : "client";
        start_bridge(ctx, bridge, std::move(receiver));
    }
    // The process handle moves into this task, so nothing after this line may use `started`.
    boost::asio::co_spawn(runtime_of(ctx).context(),
                          logs_upload::run(std::move(started).value(), std::move(upload), std::move(sender),
                                           ctx.timings().upload_pass),
                          boost::asio::detached);
    return {};
}

Result<platform::StartedProcess> spawn_game(const fs::path& dir, std::string_view role, std::string_view extra,
                                            std::optional<std::uint8_t> slot, std::uint8_t disp_mode)
{
    // The slot is optional: start_local_test passes 0 or 1, launch_vormu none.
    return start_game_process(dir, role, false,
                              [&](GameRole r) { return game::spawn_args(r, extra, slot, disp_mode); });
}

// Process and sender are taken by value so that they live in the coroutine's frame; references
// would dangle once the spawning function returned. The exit is noticed by polling, so up to about
// one period after it happened.
boost::asio::awaitable<void> watch_child_process(platform::StartedProcess game, game::GameExitFlag::Sender exit,
                                                 std::chrono::milliseconds period)
{
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    for (;;) {
        timer.expires_after(period);
        // as_tuple returns a timer error as a value instead of throwing it out of this detached
        // task.
        co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
        if (game.ended()) {
            exit.set_ended();
            co_return;
        }
    }
}

void set_game_title(AppState& state, const std::string& game_id, const std::string& title)
{
    // A blank title is not stored locally, but the hub is still told about it below. A failed
    // insert is logged and does not hold up the launch.
    if (!blank(title)) {
        auto stored = state.db.with(
            [&](db::Connection& c) { insert_game_title(c, game_id, title, game::unix_seconds()); });
        if (!stored)
            std::fprintf(stderr, "[cmds] set_game_title failed game_id=%s: %s\n", game_id.c_str(),
                         stored.error().text.c_str());
    }
    nlohmann::json params = {{"game_id", game_id}, {"title", title}};
    (void)state.net.rpc_send("title_put", std::move(params));  // not awaited, whatever happens to it
}

void minimize_main_window(shell::AppControl* app)
{
    // Both a missing app and a missing window are accepted, so launches also work where there is
    // nothing to minimize.
    if (!app)
        return;
    if (shell::WindowOps* w = app->window("main"))
        (void)w->minimize();
}

Result<void> lobby_launch_game(const GameContext& ctx, const hub::Uuid& room_id, std::optional<std::uint8_t> disp)
{
    // Checked before the lobby is asked to prepare anything, so a missing game leaves the room
    // untouched.
    if (auto exe = game_exe_path(ctx.game_dir); !exe)
        return exe.error();
    auto info = ctx.state->net.prepare_launch(room_id);
    if (!info)
        return Error{info.error().message()};
    if (auto started = start_network_game(ctx, info.value(), room_id, "host", disp.value_or(0)); !started)
        return started;
    // The members hear of the start only once the host's own game is running; a failed start
    // returns above and announces nothing.
    if (auto told = ctx.state->net.announce_room_started(room_id, info->seed, seat_order(info.value())); !told)
        return Error{told.error().message()};  // the game runs all the same
    minimize_main_window(ctx.app);
    return {};
}

Result<void> lobby_spawn_vormu_client(const GameContext& ctx, const hub::Uuid& room_id, std::uint32_t seed,
                                      std::vector<hub::Uuid> members, std::optional<std::uint8_t> disp)
{
    if (auto exe = game_exe_path(ctx.game_dir); !exe)
        return exe.error();
    // The seed and member list come from the caller, so the client's session is built from the
    // host's values rather than from a new draw.
    auto info = ctx.state->net.client_launch_info(room_id, std::move(members), seed);
    if (!info)
        return Error{info.error().message()};
    if (auto started = start_network_game(ctx, info.value(), room_id, "client", disp.value_or(0)); !started)
        return started;
    minimize_main_window(ctx.app);
    return {};
}

std::uint8_t solo_ai_limit(std::uint8_t map_size_index)
{
    // The table gives the players per map size and the player takes one seat: index 2 has 5
    // players, so at most 4 AI. An index of 8 or more is outside the table and allows 1.
    constexpr std::array<int, 8> Players{2, 3, 5, 8, 11, 14, 16, 16};
    if (map_size_index >= Players.size())
        return 1;
    return static_cast<std::uint8_t>(std::max(Players[map_size_index] - 1, 1));
}

// Derives a seed from the clock, in the range 1 to 9000 and never zero. For example, 18,005 ms
// leaves 5 after division by 9000 and gives 6; a clock reading of 0 gives 2. Two calls in the same
// millisecond get the same seed.
std::uint32_t solo_seed()
{
    const std::uint64_t ms = game::unix_millis();
    return ms == 0 ? 2 : static_cast<std::uint32_t>(ms % 9000 + 1);
}

// Starts a new solo game or loads a save. A load either continues in the save's own folder or
// branches off under a new id. The steps run in order: limit the requested settings, decide
// between the two, let the save's values override, name a branch, write the session file, launch.
// The returned session id is new each time, even when the game id is the old save's.
Result<std::string> launch_solo(const GameContext& ctx, SoloStart start)
{
    if (auto exe = game_exe_path(ctx.game_dir); !exe)
        return exe.error();
    ensure_save_dirs(ctx.game_dir);
    AppState& state = *ctx.state;
    const std::string session_id = hub::uuid_text(hub::random_uuid());
    const std::uint32_t seed = solo_seed();

    hub::RoomSettings s = std::move(start.settings);
    const std::uint8_t limit = solo_ai_limit(s.map_size_index);
    s.solo = true;
    // Zero AI players becomes 1 and larger numbers are cut to the map's limit: with map size 1 the
    // limit is 2, so a request for 5 gives 2.
    s.ai_players = s.ai_players == 0 ? 1 : std::min(s.ai_players, limit);
    s.max_players = 1;
    s.load_save.reset();

    const std::string load_game_id = start.load_game_id.value_or("");
    // An empty id means a new game and passes; any other must be valid before it is looked up or
    // written to the session file.
    if (!load_game_id.empty() && !game::is_valid_game_id(load_game_id))
        return Error{"invalid load_game_id: " + load_game_id};
    // A turn without a game id is dropped, so a set load_turn implies a valid id in everything
    // below.
    const std::optional<std::uint32_t> load_turn = load_game_id.empty() ? std::nullopt : start.load_turn;

    std::vector<game::AutosaveEntry> saves;
    const game::AutosaveEntry* entry = nullptr;
    bool in_place = false;
    if (load_turn) {
        if (auto listed = game::autosave::list(ctx.game_dir))
            saves = std::move(listed).value();
        // The entry points into `saves`, which is declared outside this block because the entry is
        // read again further down.
        entry = game::find_autosave_entry(saves, load_game_id);
        if (entry && entry->solo) {
            std::optional<std::uint32_t> newest;
            // Only turns that have a solo part count towards the newest one. With solo turns 3 and
            // 7 and another turn 9, the newest is 7: loading 7 continues in place, loading 3 makes
            // a branch.
            for (const auto& t : entry->turns)
                if (t.has_solo)
                    newest = std::max(newest.value_or(0), t.turn);
            in_place = newest && *newest == *load_turn;
        }
    }
    std::string game_id = session_id;  // a new game, or a branch off the loaded save
    if (in_place) {
        // Continuing in place would give two running games the same save folder, so it is refused
        // while the game is open. A branch or a new game has its own id and is not held back.
        if (game::is_running(ctx.game_dir / game::GameExecutableName)) {
            std::fprintf(stderr, "[cmds] launch_solo отказ: продолжение в той же папке %s, Vormu.exe ещё запущен\n",
                         load_game_id.c_str());
            return Error{std::string(GameStillOpenText)};
        }
        game_id = load_game_id;
    }
    // The save's values win over the requested ones, so a loaded game keeps its clocks and
    // opponents. A negative difficulty or an AI count of zero or less leaves the requested value.
    if (load_turn && entry) {
        s.turn_clock_base_sec = entry->turn_clock_base_sec;
        s.turn_clock_turn_sec = entry->turn_clock_turn_sec;
        s.turn_clock_battle_sec = entry->turn_clock_battle_sec;
        // The clamp has to come before the narrowing cast: 300 cast directly to eight bits would
        // become 44, while clamped it becomes 2.
        s.solo_bot = static_cast<std::uint8_t>(std::clamp(entry->solo_bot, 0, 2));
        s.ally_race = static_cast<std::uint8_t>(std::clamp(entry->ally_race, 0, 12));
        if (entry->ai_difficulty >= 0)
            s.ai_difficulty = static_cast<std::uint8_t>(std::min(entry->ai_difficulty, 6));
        s.test_mode = entry->test_mode;
        if (entry->ai_players > 0)
            s.ai_players = static_cast<std::uint8_t>(std::min<std::int32_t>(entry->ai_players, limit));
    }
    // Only a branch needs a title, since a game continued in place keeps its own. The requested
    // title comes first, then the one stored for the loaded save; with neither, nothing is set.
    // The title is filed under session_id, which is the branch's game id here.
    if (load_turn && !in_place) {
        std::optional<std::string> title;
        if (start.title && !blank(*start.title)) {
            title = trim_unicode(*start.title);
        } else {
            auto titles = state.db.with([](db::Connection& c) { return db::game_titles_all(c); });
            if (titles)
                if (auto it = titles->find(load_game_id); it != titles->end())
                    title = it->second;
        }
        if (title)
            set_game_title(state, session_id, *title);
    }
    // These two limits come after the save's values and so cover both sources. A solo_bot of 1
    // becomes 0; only 2 is kept.
    s.solo_bot = s.solo_bot == 2 ? 2 : 0;
    s.ai_difficulty = std::min<std::uint8_t>(s.ai_difficulty, 6);

    lobby::LaunchPlayer self = own_player(start.self, start.difficulty.value_or(s.difficulty));
    std::fprintf(stderr, "[cmds] launch_solo session=%s game_id=%s load_game_id=%s load_turn=%s in_place=%s\n",
                 session_id.c_str(), game_id.c_str(), load_game_id.c_str(),
                 load_turn ? ("Some(" + std::to_string(*load_turn) + ")").c_str() : "None",
                 in_place ? "true" : "false");
    // The player is the only one in the list, so the own index is 0.
    if (auto written = game::write_session_ini(ctx.game_dir,
                                               game::SessionFile{seed, s, {self}, 0, game_id, load_game_id, load_turn});
        !written)
        return written.error();
    // The role is "solo" with no extra argument, and the session id makes launch_game follow the
    // process for log upload.
    if (auto launched = launch_game(ctx, ChatSpoolTarget{}, "solo", "", session_id, account_token(state),
                                    start.disp.value_or(0));
        !launched)
        return launched.error();
    minimize_main_window(ctx.app);
    return session_id;
}

// Starts a new two-player game on one machine, with this player in seat 0 and a made-up opponent
// in seat 1. The session id doubles as the game id, and nothing is loaded.
Result<void> launch_local_test(const GameContext& ctx, const OwnPlayer& self, const std::string& opp_name,
                               const std::string& opp_land, hub::RoomSettings settings,
                               std::optional<std::uint8_t> disp)
{
    if (auto exe = game_exe_path(ctx.game_dir); !exe)
        return exe.error();
    const std::string session_id = hub::uuid_text(hub::random_uuid());
    settings.max_players = 2;
    game::SessionFile file{solo_seed(), std::move(settings), {own_player(self, 2), opponent(opp_name, opp_land)},
                           0, session_id, "", std::nullopt};
    if (auto written = game::write_session_ini(ctx.game_dir, file); !written)
        return written.error();
    return start_local_test(ctx, session_id, disp.value_or(0));
}

Result<void> launch_local_test_load(const GameContext& ctx, const OwnPlayer& self, const std::string& game_id,
                                    std::uint32_t turn, bool continue_branch, std::optional<std::uint8_t> disp)
{
    if (auto exe = game_exe_path(ctx.game_dir); !exe)
        return exe.error();
    // The id is joined to the autosave folder below, so it is checked first.
    if (!game::is_valid_game_id(game_id))
        return Error{"invalid game_id: " + game_id};
    const fs::path folder = game::autosave_root(ctx.game_dir) / game_id;
    std::error_code ec;
    // With an error code passed, exists returns false on failure instead of throwing, so a folder
    // that cannot be examined is reported as missing.
    if (!fs::exists(folder, ec))
        return Error{"нет автосейва: " + platform::path_text(folder)};
    const std::string session_id = hub::uuid_text(hub::random_uuid());

    hub::RoomSettings settings = hub::RoomSettings::defaults();
    settings.map_size_index = 0;
    // Only the three clocks are taken from the save; the other settings stay at their defaults. If
    // the list cannot be read or has no such entry, the default clocks remain and the launch goes
    // on.
    if (auto listed = game::autosave::list(ctx.game_dir))
        if (const auto* entry = game::find_autosave_entry(listed.value(), game_id)) {
            settings.turn_clock_base_sec = entry->turn_clock_base_sec;
            settings.turn_clock_turn_sec = entry->turn_clock_turn_sec;
            settings.turn_clock_battle_sec = entry->turn_clock_battle_sec;
        }
    // Continuing the branch reuses the save's id as the game id; otherwise the new session id is
    // used and the save serves only as the source to load.
    game::SessionFile file{solo_seed(), settings, {own_player(self, 2), opponent("", "")}, 0,
                           continue_branch ? game_id : session_id, game_id, turn};
    if (auto written = game::write_session_ini(ctx.game_dir, file); !written)
        return written.error();
    return start_local_test(ctx, session_id, disp.value_or(0));
}

// Starts a bare host or client with the optional address as its extra argument. No session file is
// written and no slot is given, and there is neither a bridge nor log upload.
Result<void> launch_vormu(const GameContext& ctx, const std::string& role, const std::optional<std::string>& host_ip,
                          std::optional<std::uint8_t> disp)
{
    auto started = spawn_game(ctx.game_dir, role, host_ip.value_or(""), std::nullopt, disp.value_or(0));
    if (!started)
        return started.error();
    return {};  // not followed: the reaper collects it
}

}  // namespace vt::cmds
