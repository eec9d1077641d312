// The command table. Each body reads its values in the row's order (injected values first),
// then calls its worker.

#include "cmds/account_commands.h"
#include "cmds/args.h"
#include "cmds/dispatch.h"
#include "cmds/game_rows.h"
#include "cmds/lobby_commands.h"
#include "cmds/local_commands.h"
#include "cmds/peer_commands.h"
#include "cmds/private_messages.h"
#include "cmds/relations.h"
#include "cmds/task_runtime.h"
#include "cmds/update_commands.h"
#include "net/hub/uuid.h"
#include "profile/profile.h"
#include "updater/availability.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <exception>

#include <array>
#include <memory>
#include <utility>
#include <cstdint>
#include <string>
#include <vector>

namespace vt::cmds {
namespace {

using hub::Uuid;
using Text = std::string;
using TextList = std::vector<std::string>;
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using i32 = std::int32_t;

// Success with nothing to report. An Outcome holds either a value or an error, so commands without
// a result answer JSON null, which stays distinct from a rejection.
Outcome null_result() { return nlohmann::ordered_json(nullptr); }

// Passes a worker's error on unchanged, or turns the profile into JSON; shared by get_profile,
// update_profile and lobby_start.
Outcome profile_result(const Result<profile::Profile>& p)
{
    if (!p)
        return p.error();
    return profile::profile_json(p.value());
}

// ---- profile, install folder, window ----

Outcome get_profile_cmd(const Call& call)
{
    // The pattern of the synchronous bodies here that take values: read_args gives either a tuple
    // with one element per spec, in spec order, or an error that is returned at once, so the
    // worker never runs on partly read arguments. StateArg yields the AppState pointer that the
    // worker call dereferences.
    auto v = read_args(call, StateArg{});
    if (!v)
        return v.error();
    auto [state] = *v;
    return profile_result(get_profile(*state));
}

Outcome update_profile_cmd(const Call& call)
{
    auto v = read_args(call, StateArg{}, PatchArg{});
    if (!v)
        return v.error();
    auto& [state, patch] = *v;
    return profile_result(update_profile(*state, patch));
}

Outcome get_profile_by_name_cmd(const Call& call)
{
    auto v = read_args(call, StateArg{}, Req<Text>{"name"});
    if (!v)
        return v.error();
    auto& [state, name] = *v;
    auto found = get_profile_by_name(*state, name);
    if (!found)
        return found.error();
    // There are two layers: the Result says whether the lookup failed, the optional inside it
    // whether a profile was found. Finding none is therefore a successful null, not an error.
    if (!found.value())
        return null_result();
    return profile::profile_json(*found.value());
}

// Takes no page values, so there is no read_args step and the worker runs even when arguments_only
// is set. launcher_dir is called without a check, so an Env must supply it.
Outcome install_dir_cmd(const Call& call) { return nlohmann::ordered_json(install_dir(call.env.launcher_dir())); }

Outcome get_install_info_cmd(const Call& call)
{
    return install_info_json(get_install_info(call.env.launcher_dir()));
}

Outcome set_install_root_cmd(const Call& call)
{
    auto v = read_args(call, Req<Text>{"path"});
    if (!v)
        return v.error();
    auto stored = set_install_root(call.env.launcher_dir(), std::get<0>(*v));
    if (!stored)
        return stored.error();
    return nlohmann::ordered_json(stored.value());
}

// Answers null when the picker drops its callback without calling it: the command has no
// failure of its own.
class FolderAnswer {
public:
    explicit FolderAnswer(Answer answer) : answer_(std::move(answer)) {}
    ~FolderAnswer() { give(std::nullopt); }
    // A copy would carry its own answered_ flag, and its destructor would answer a second time.
    FolderAnswer(const FolderAnswer&) = delete;
    FolderAnswer& operator=(const FolderAnswer&) = delete;

    void give(std::optional<std::string> folder)
    {
        // Sets the flag and tests its old value in one step, before answering, so the first call
        // wins. If the picker gives /srv/games, the old value is false and the page gets that
        // text; when the last owner goes, the destructor's give finds true and returns. A dropped
        // callback leaves the flag false, so the destructor's call answers null.
        if (std::exchange(answered_, true))
            return;
        answer_(folder ? nlohmann::ordered_json(*folder) : nlohmann::ordered_json(nullptr));
    }

private:
    Answer answer_;
    bool answered_ = false;
};

void pick_install_folder_cmd(const Call& call, Answer answer)
{
    // Ownership is shared because std::function needs a copyable callable. This function can
    // return while the dialog is still open, and the copy in the callback keeps the FolderAnswer
    // alive until then. With no picker set, pending is the sole owner, so returning destroys it
    // and answers null at once.
    auto pending = std::make_shared<FolderAnswer>(std::move(answer));
    if (call.env.pick_folder)
        call.env.pick_folder([pending](std::optional<std::string> folder) { pending->give(std::move(folder)); });
}

Outcome frontend_ready_cmd(const Call& call)
{
    auto v = read_args(call, AppArg{});
    if (!v)
        return v.error();
    frontend_ready(*std::get<0>(*v), call.env.fix_window_style);
    return null_result();
}

Outcome relaunch_app_cmd(const Call& call)
{
    auto v = read_args(call, AppArg{});
    if (!v)
        return v.error();
    // An unset executable becomes an empty path for the worker to deal with; calling an empty
    // std::function would throw std::bad_function_call instead.
    auto done = relaunch_app(*std::get<0>(*v), call.env.executable ? call.env.executable() : std::filesystem::path());
    if (!done)
        return done.error();
    return null_result();
}

Outcome quit_app_cmd(const Call& call)
{
    auto v = read_args(call, AppArg{});
    if (!v)
        return v.error();
    std::get<0>(*v)->exit(0);
    return null_result();
}

Outcome lobby_stop_cmd(const Call& call)
{
    auto v = read_args(call, StateArg{});
    if (!v)
        return v.error();
    std::get<0>(*v)->net.stop();
    return null_result();
}

// ---- lobby ----

Outcome null_or_error(const Result<void>& r)
{
    // Fits workers that report only success or failure to the page's convention: failure keeps its
    // error text, success becomes null.
    if (!r)
        return r.error();
    return null_result();
}

Outcome lobby_send_chat_cmd(const Call& call)
{
    auto v = read_args(call, AppArg{}, StateArg{}, Req<Text>{"text"}, Opt<Uuid>{"roomId"}, LangArg{});
    if (!v)
        return v.error();
    auto& [app, state, text, room, lang] = *v;
    return null_or_error(lobby_send_chat(*state, text, room, lang));
}

Outcome lobby_create_room_cmd(const Call& call)
{
    auto v = read_args(call, StateArg{}, Req<Text>{"title"}, Req<u8>{"maxPlayers"}, OptSettingsArg{});
    if (!v)
        return v.error();
    auto& [state, title, max_players, settings] = *v;
    auto id = lobby_create_room(*state, std::move(title), max_players, std::move(settings));
    if (!id)
        return id.error();
    return nlohmann::ordered_json(hub::uuid_text(id.value()));
}

Outcome lobby_join_room_cmd(const Call& call)
{
    auto v = read_args(call, StateArg{}, Req<Uuid>{"roomId"});
    if (!v)
        return v.error();
    auto& [state, room] = *v;
    return null_or_error(lobby_join_room(*state, room));
}

Outcome lobby_leave_room_cmd(const Call& call)
{
    auto v = read_args(call, StateArg{});
    if (!v)
        return v.error();
    return null_or_error(lobby_leave_room(*std::get<0>(*v)));
}

Outcome lobby_close_room_cmd(const Call& call)
{
    auto v = read_args(call, StateArg{}, Req<Uuid>{"roomId"});
    if (!v)
        return v.error();
    auto& [state, room] = *v;
    return null_or_error(lobby_close_room(*state, room));
}

Outcome lobby_update_room_settings_cmd(const Call& call)
{
    auto v = read_args(call, StateArg{}, Req<Uuid>{"roomId"}, SettingsArg{});
    if (!v)
        return v.error();
    auto& [state, room, settings] = *v;
    return null_or_error(lobby_update_room_settings(*state, room, std::move(settings)));
}

Outcome lobby_update_self_profile_cmd(const Call& call)
{
    // The binding below matches these specs by position only. flagColor1, flagColor2 and
    // difficulty are all u8, and three others are Text, so swapping two of one type still compiles
    // and sends values to the wrong fields. Change the specs, the binding and the worker call
    // together.
    auto v = read_args(call, StateArg{}, Req<Text>{"profileName"}, Req<Text>{"avatarId"}, Req<u8>{"flagColor1"},
                       Req<u8>{"flagColor2"}, Req<u16>{"flagSign"}, Req<Text>{"landName"}, Req<u8>{"difficulty"});
    if (!v)
        return v.error();
    auto& [state, name, avatar, c1, c2, sign, land, difficulty] = *v;
    return null_or_error(
        lobby_update_self_profile(*state, std::move(name), std::move(avatar), c1, c2, sign, std::move(land), difficulty));
}

Outcome lobby_set_self_difficulty_cmd(const Call& call)
{
    auto v = read_args(call, StateArg{}, Req<u8>{"difficulty"});
    if (!v)
        return v.error();
    auto& [state, difficulty] = *v;
    return null_or_error(lobby_set_self_difficulty(*state, difficulty));
}

// ---- commands that wait for the account server or the hub ----

using boost::asio::awaitable;

// Runs `work(state)`, a coroutine giving the command's outcome, on the task runtime: its
// waits (the server, the hub, the sign-in checks) hold no thread.
template <class Work>
void spawn_command(const Call& call, Answer answer, Work work)
{
    // The same choice of runtime as in dispatch, so the coroutine runs on the runtime that the
    // command was posted to.
    TaskRuntime& runtime = call.env.tasks ? *call.env.tasks : TaskRuntime::shared();
    // This lambda must capture nothing: a coroutine's parameters are kept in its frame, while
    // captures live in the lambda object, which is gone once spawn_command returns. held keeps the
    // AppState alive across suspensions, and w keeps the work's own captures alive while its
    // coroutine is awaited. Nothing of call may be used in here, since it only holds references to
    // the dispatcher's values.
    auto run = [](std::shared_ptr<AppState> held, Work w, Answer done) -> awaitable<void> {
        try {
            // held is dereferenced unchecked, so callers have to read StateArg first, as
            // task_command and lobby_start_cmd do.
            done(co_await w(*held));
        } catch (const std::exception& e) {
            // The dispatcher's run() can't catch this, because the body may have returned long
            // before. Without this handler the exception would reach detached, which discards it,
            // and no answer would be given from here.
            done(Error{e.what()});
        }
    };
    boost::asio::co_spawn(runtime.context(), run(call.env.state, std::move(work), std::move(answer)),
                          boost::asio::detached);
}

// Reads the arguments (the state first), then spawns `make(args...)`'s coroutine.
template <class Make, class... A>
void task_command(const Call& call, Answer answer, Make make, const A&... specs)
{
    // Read before anything is spawned, so a bad argument is answered right here on the calling
    // thread and no coroutine is created.
    auto v = read_args(call, StateArg{}, specs...);
    if (!v) {
        answer(v.error());
        return;
    }
    // The closure has to own the arguments, because v ends with this function. mutable lets the
    // stored values be moved out, which works because spawn_command calls the closure only once.
    spawn_command(call, std::move(answer), [make, args = std::move(v).value()](AppState& state) mutable {
        // Unpacks the tuple: its first element, the AppState pointer, is skipped in favour of the
        // reference that spawn_command keeps alive, and the rest are moved into make's parameters.
        // For account_login the tuple is state, identifier, password, and the call becomes
        // make(state, identifier, password). The commands' lambdas take these by value, so the
        // texts live in their coroutine's frame; reference parameters would tie them to the
        // closure instead.
        return std::apply([&](AppState*, auto&... a) { return make(state, std::move(a)...); }, args);
    });
}

template <class T, class ToJson>
Outcome json_of(const Result<T>& r, ToJson to_json)
{
    // to_json runs only on success. It may return whatever ordered_json can be built from, such as
    // the std::int64_t of get_friend_count or the string of get_note.
    if (!r)
        return r.error();
    return nlohmann::ordered_json(to_json(r.value()));
}

Outcome account_outcome(const Result<Account>& r) { return json_of(r, account_json); }

Outcome optional_outcome(const Result<std::optional<Account>>& r)
{
    // Keeps three outcomes apart: an error stays an error, no account becomes null, and an account
    // becomes its JSON. The null is spelled as ordered_json so that both arms have one type.
    return json_of(r, [](const auto& a) { return a ? account_json(*a) : nlohmann::ordered_json(nullptr); });
}

void lobby_start_cmd(const Call& call, Answer answer)
{
    // Not built on task_command, which puts StateArg first; this row reads AppArg before it.
    auto v = read_args(call, AppArg{}, StateArg{}, Req<Text>{"nickname"}, Opt<TextList>{"avatarIds"});
    if (!v) {
        answer(v.error());
        return;
    }
    auto& [app, state, nickname, avatars] = *v;
    // The lambda is itself a coroutine and uses its captures while suspended, which works because
    // spawn_command keeps it in the outer coroutine's frame. A missing avatarIds becomes an empty
    // list.
    spawn_command(call, std::move(answer),
                  [nick = std::move(nickname), ids = avatars.value_or(TextList{})](AppState& s) -> awaitable<Outcome> {
                      co_return profile_result(co_await lobby_start(s, nick, ids));
                  });
}

// ---- updater ----

// Runs an updater coroutine over the command's update context on the task runtime and answers
// with its result as `to_json` writes it, or with its error.
template <class Task, class ToJson>
void update_command(const Call& call, Answer answer, shell::AppControl* app, Task task, ToJson to_json)
{
    // Built before spawning, while call is still valid; a failure is answered here and nothing is
    // started.
    auto ctx = update_context(call, app);
    if (!ctx) {
        answer(ctx.error());
        return;
    }
    // Like the one in spawn_command, this captures nothing and takes all it needs as parameters.
    // The task receives c by const reference, so c has to stay in this frame until the co_await
    // ends.
    auto run = [](updater::UpdateContext c, Task t, ToJson write, Answer done) -> awaitable<void> {
        try {
            auto result = co_await t(c);
            if (!result)
                done(result.error());
            else
                done(write(result.value()));
        } catch (const std::exception& e) {
            done(Error{e.what()});
        }
    };
    TaskRuntime& runtime = call.env.tasks ? *call.env.tasks : TaskRuntime::shared();
    boost::asio::co_spawn(runtime.context(), run(std::move(ctx).value(), task, to_json, std::move(answer)),
                          boost::asio::detached);
}

// On failure the run has sent its "error" event and its log line before the answer.
void check_and_update_cmd(const Call& call, Answer answer)
{
    auto v = read_args(call, AppArg{});
    if (!v) {
        answer(v.error());
        return;
    }
    update_command(call, std::move(answer), std::get<0>(*v),
                   [](const updater::UpdateContext& c) { return updater::check_and_update(c); },
                   [](const std::string& text) { return nlohmann::ordered_json(text); });
}

void check_updates_available_cmd(const Call& call, Answer answer)
{
    // There are no values to read, but read_args still runs: it is the step at which an
    // arguments_only call can end before the updater starts.
    if (auto v = read_args(call); !v) {
        answer(v.error());
        return;
    }
    update_command(call, std::move(answer), nullptr,
                   [](const updater::UpdateContext& c) { return updater::check_updates_available(c); },
                   updater::availability_json);
}

void account_register_cmd(const Call& call, Answer answer)
{
    // The lambda's parameters pair with the specs at the end by position. All four are Text, so
    // the compiler can't notice a swapped login and email; keep both lists in the same order.
    task_command(
        call, std::move(answer),
        [](AppState& s, Text login, Text email, Text password, Text nick) -> awaitable<Outcome> {
            co_return account_outcome(co_await account_register(s, login, email, password, nick));
        },
        Req<Text>{"login"}, Req<Text>{"email"}, Req<Text>{"password"}, Req<Text>{"nick"});
}

void account_login_cmd(const Call& call, Answer answer)
{
    task_command(
        call, std::move(answer),
        [](AppState& s, Text identifier, Text password) -> awaitable<Outcome> {
            co_return account_outcome(co_await account_login(s, identifier, password));
        },
        Req<Text>{"identifier"}, Req<Text>{"password"});
}

void account_cached_cmd(const Call& call, Answer answer)
{
    task_command(call, std::move(answer), [](AppState& s) -> awaitable<Outcome> {
        co_return optional_outcome(co_await account_cached(s));
    });
}

void account_logout_cmd(const Call& call, Answer answer)
{
    task_command(call, std::move(answer), [](AppState& s) -> awaitable<Outcome> {
        if (auto out = co_await account_logout(s); !out)
            co_return out.error();
        co_return null_result();
    });
}

void account_rename_cmd(const Call& call, Answer answer)
{
    task_command(
        call, std::move(answer),
        [](AppState& s, Text nick) -> awaitable<Outcome> { co_return account_outcome(co_await account_rename(s, nick)); },
        Req<Text>{"nick"});
}

void get_peer_profile_cmd(const Call& call, Answer answer)
{
    task_command(
        call, std::move(answer),
        [](AppState& s, Text name) -> awaitable<Outcome> {
            co_return json_of(co_await get_peer_profile(s, name), [](const auto& p) {
                return p ? profile::profile_json(*p) : nlohmann::ordered_json(nullptr);
            });
        },
        Req<Text>{"name"});
}

void get_relations_cmd(const Call& call, Answer answer)
{
    task_command(
        call, std::move(answer),
        [](AppState& s, Text owner) -> awaitable<Outcome> {
            co_return json_of(co_await get_relations(s, owner), relation_lists_json);
        },
        Req<Text>{"owner"});
}

void set_relation_cmd(const Call& call, Answer answer)
{
    task_command(
        call, std::move(answer),
        [](AppState& s, Text owner, Text peer, Text kind, bool on) -> awaitable<Outcome> {
            co_return null_or_error(co_await set_relation(s, owner, peer, kind, on));
        },
        Req<Text>{"owner"}, Req<Text>{"peer"}, Req<Text>{"kind"}, Req<bool>{"on"});
}

void get_friend_count_cmd(const Call& call, Answer answer)
{
    task_command(
        call, std::move(answer),
        [](AppState& s, Text peer) -> awaitable<Outcome> {
            co_return json_of(co_await get_friend_count(s, peer), [](std::int64_t n) { return n; });
        },
        Req<Text>{"peer"});
}

void lobby_send_private_cmd(const Call& call, Answer answer)
{
    // roomId is read as text here, not as a Uuid as in lobby_send_chat. Both room values are
    // optional and reach the worker as std::optional, so it can tell a missing value from an empty
    // text.
    task_command(
        call, std::move(answer),
        [](AppState& s, Text to, Text text, std::optional<Text> room, std::optional<Text> title) -> awaitable<Outcome> {
            co_return json_of(co_await lobby_send_private(s, to, text, room, title),
                              [](const lobby::PrivateMessageView& m) { return lobby::payload_json(m); });
        },
        Req<Text>{"toName"}, Req<Text>{"text"}, Opt<Text>{"roomId"}, Opt<Text>{"roomTitle"});
}

void get_private_history_cmd(const Call& call, Answer answer)
{
    task_command(
        call, std::move(answer),
        [](AppState& s, Text owner, Text peer) -> awaitable<Outcome> {
            co_return json_of(co_await get_private_history(s, owner, peer), history_json);
        },
        Req<Text>{"owner"}, Req<Text>{"peer"});
}

void list_private_dialogs_cmd(const Call& call, Answer answer)
{
    task_command(
        call, std::move(answer),
        [](AppState& s, Text owner) -> awaitable<Outcome> {
            co_return json_of(co_await list_private_dialogs(s, owner), dialogs_json);
        },
        Req<Text>{"owner"});
}

void sync_private_to_server_cmd(const Call& call, Answer answer)
{
    task_command(
        call, std::move(answer),
        [](AppState& s, Text owner) -> awaitable<Outcome> {
            co_return json_of(co_await sync_private_to_server(s, owner), [](std::int64_t n) { return n; });
        },
        Req<Text>{"owner"});
}

void get_note_cmd(const Call& call, Answer answer)
{
    task_command(
        call, std::move(answer),
        [](AppState& s, Text owner, Text peer) -> awaitable<Outcome> {
            co_return json_of(co_await get_note(s, owner, peer), [](const std::string& t) { return t; });
        },
        Req<Text>{"owner"}, Req<Text>{"peer"});
}

void put_note_cmd(const Call& call, Answer answer)
{
    task_command(
        call, std::move(answer),
        [](AppState& s, Text owner, Text peer, Text text) -> awaitable<Outcome> {
            co_return null_or_error(co_await put_note(s, owner, peer, text));
        },
        Req<Text>{"owner"}, Req<Text>{"peer"}, Req<Text>{"text"});
}

// body and async_body decide how run() calls a row; Runs decides only the thread. Rows with
// async_body leave body null and deliver the answer themselves. list_autosaves is the mixed case:
// Runs::Task with a plain body, so it runs on the runtime's thread and its return value is the
// answer. Sync rows hold up the calling thread until they finish. Names must be unique, because
// find_command returns the first match.
constexpr std::array Table{
    // profile, install folder, window
    Command{"get_profile", Runs::Sync, get_profile_cmd},
    Command{"update_profile", Runs::Sync, update_profile_cmd},
    Command{"get_profile_by_name", Runs::Sync, get_profile_by_name_cmd},
    Command{"install_dir", Runs::Sync, install_dir_cmd},
    Command{"get_install_info", Runs::Sync, get_install_info_cmd},
    Command{"set_install_root", Runs::Sync, set_install_root_cmd},
    Command{"pick_install_folder", Runs::Task, nullptr, pick_install_folder_cmd},
    Command{"frontend_ready", Runs::Sync, frontend_ready_cmd},
    Command{"relaunch_app", Runs::Sync, relaunch_app_cmd},
    Command{"quit_app", Runs::Sync, quit_app_cmd},
    Command{"lobby_stop", Runs::Sync, lobby_stop_cmd},

    // lobby service
    Command{"lobby_send_chat", Runs::Sync, lobby_send_chat_cmd},
    Command{"lobby_create_room", Runs::Sync, lobby_create_room_cmd},
    Command{"lobby_create_room_from_save", Runs::Sync, game_rows::lobby_create_room_from_save},
    Command{"lobby_join_room", Runs::Sync, lobby_join_room_cmd},
    Command{"lobby_leave_room", Runs::Sync, lobby_leave_room_cmd},
    Command{"lobby_close_room", Runs::Sync, lobby_close_room_cmd},
    Command{"lobby_update_room_settings", Runs::Sync, lobby_update_room_settings_cmd},
    Command{"lobby_update_self_profile", Runs::Sync, lobby_update_self_profile_cmd},
    Command{"lobby_set_self_difficulty", Runs::Sync, lobby_set_self_difficulty_cmd},

    // accounts and server-backed commands
    Command{"account_register", Runs::Task, nullptr, account_register_cmd},
    Command{"account_login", Runs::Task, nullptr, account_login_cmd},
    Command{"account_cached", Runs::Task, nullptr, account_cached_cmd},
    Command{"account_logout", Runs::Task, nullptr, account_logout_cmd},
    Command{"account_rename", Runs::Task, nullptr, account_rename_cmd},
    Command{"lobby_start", Runs::Task, nullptr, lobby_start_cmd},
    Command{"get_peer_profile", Runs::Task, nullptr, get_peer_profile_cmd},
    Command{"get_relations", Runs::Task, nullptr, get_relations_cmd},
    Command{"set_relation", Runs::Task, nullptr, set_relation_cmd},
    Command{"get_friend_count", Runs::Task, nullptr, get_friend_count_cmd},
    Command{"lobby_send_private", Runs::Task, nullptr, lobby_send_private_cmd},
    Command{"get_private_history", Runs::Task, nullptr, get_private_history_cmd},
    Command{"list_private_dialogs", Runs::Task, nullptr, list_private_dialogs_cmd},
    Command{"sync_private_to_server", Runs::Task, nullptr, sync_private_to_server_cmd},
    Command{"get_note", Runs::Task, nullptr, get_note_cmd},
    Command{"put_note", Runs::Task, nullptr, put_note_cmd},

    // game integration
    Command{"launch_solo", Runs::Sync, game_rows::launch_solo},
    Command{"launch_local_test", Runs::Sync, game_rows::launch_local_test},
    Command{"launch_local_test_load", Runs::Sync, game_rows::launch_local_test_load},
    Command{"lobby_launch_game", Runs::Sync, game_rows::lobby_launch_game},
    Command{"lobby_spawn_vormu_client", Runs::Sync, game_rows::lobby_spawn_vormu_client},
    Command{"launch_vormu", Runs::Sync, game_rows::launch_vormu},
    Command{"list_autosaves", Runs::Task, game_rows::list_autosaves},
    Command{"delete_autosave", Runs::Sync, game_rows::delete_autosave},
    Command{"game_chat_local_room", Runs::Sync, game_rows::game_chat_local_room},
    Command{"game_chat_letter", Runs::Sync, game_rows::game_chat_letter},
    Command{"get_anim_speed", Runs::Sync, game_rows::get_anim_speed},
    Command{"set_anim_speed", Runs::Sync, game_rows::set_anim_speed},
    Command{"get_battle_speed", Runs::Sync, game_rows::get_battle_speed},
    Command{"set_battle_speed", Runs::Sync, game_rows::set_battle_speed},
    Command{"get_smooth", Runs::Sync, game_rows::get_smooth},
    Command{"set_smooth", Runs::Sync, game_rows::set_smooth},
    Command{"get_turn_signal", Runs::Sync, game_rows::get_turn_signal},
    Command{"set_turn_signal", Runs::Sync, game_rows::set_turn_signal},
    Command{"reset_turn_signal", Runs::Sync, game_rows::reset_turn_signal},
    Command{"get_turn_signal_clip", Runs::Sync, game_rows::get_turn_signal_clip},
    Command{"get_turn_signal_standard", Runs::Sync, game_rows::get_turn_signal_standard},

    // updater
    Command{"check_and_update", Runs::Task, nullptr, check_and_update_cmd},
    Command{"check_updates_available", Runs::Task, nullptr, check_updates_available_cmd},
};

// std::array deduces its length from the rows, so adding or losing one stops the build until this
// number is changed too. By the groups above it is 11 + 9 + 16 + 21 + 2. Only rows are counted;
// names are not compared.
static_assert(Table.size() == 59);

}  // namespace

// Table is constexpr at namespace scope and so has static storage: the span and the row pointers
// stay valid for the whole run, which dispatch relies on when it posts a row pointer.
std::span<const Command> command_table() { return Table; }

}  // namespace vt::cmds
