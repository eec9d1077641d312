/*
 * Answers page commands about the game by handing them to workers in vt::cmds. A typical row reads
 * its arguments by page key with read_args and gives back a reading error before any worker runs.
 * It then gets the game context or folder from the Call, calls the worker and turns the Result
 * into an Outcome: the error, the value as JSON, or JSON null when there is nothing to tell. The
 * speed and smoothness rows share get_pref and put_pref, and three turn-signal rows share
 * with_tier. Nothing is kept here between calls.
 */
#include "cmds/game_rows.h"

#include "cmds/args.h"
#include "cmds/game_commands.h"
#include "cmds/game_launch.h"
#include "game/local_prefs.h"
#include "net/hub/uuid.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace vt::cmds::game_rows {
namespace {

using hub::Uuid;
using Text = std::string;
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using i32 = std::int32_t;

// Shared by the rows that start a game, so they all read the same page key; the value travels on
// as an optional and the worker deals with its absence.
constexpr Opt<u8> DispMode{"dispMode"};

Outcome null_result() { return nlohmann::ordered_json(nullptr); }

Outcome null_or_error(const Result<void>& r)
{
    if (!r)
        return r.error();
    return null_result();
}

// For workers whose success value converts to JSON directly, such as the session id text of
// launch_solo; a type without that conversion needs its own step, as in
// lobby_create_room_from_save.
template <class T>
Outcome value_or_error(const Result<T>& r)
{
    if (!r)
        return r.error();
    return nlohmann::ordered_json(r.value());
}

// Goes through game_context, so the preference, autosave and sound rows work on the same folder as
// the game starts.
std::filesystem::path game_folder(const Call& call) { return game_context(call).game_dir; }

Outcome get_pref(const Call& call, const game::PrefSetting& setting)
{
    return nlohmann::ordered_json(game::read_pref(game_folder(call), setting));
}

// Only checks that "value" is there as a 32-bit integer; its range is not looked at here, and an
// error from set_pref goes back to the page unchanged.
Outcome put_pref(const Call& call, const game::PrefSetting& setting)
{
    auto v = read_args(call, Req<i32>{"value"});
    if (!v)
        return v.error();
    return null_or_error(set_pref(game_folder(call), setting, std::get<0>(*v)));
}

// Reads one "tier" argument and hands it to the worker.
template <class F>
Outcome with_tier(const Call& call, F worker)
{
    auto v = read_args(call, Req<Text>{"tier"});
    if (!v)
        return v.error();
    // The worker takes the folder first and the tier second, and has to return something that
    // converts to Outcome. The tier text is passed on unchecked.
    return worker(game_folder(call), std::get<0>(*v));
}

}  // namespace

Outcome launch_solo(const Call& call)
{
    // The binding below names the values by position, one name per descriptor and in the same
    // order. Swapping two of the same type, such as selfC1 and selfC2, would still compile and
    // silently exchange the colours.
    auto v = read_args(call, AppArg{}, StateArg{}, Req<Text>{"selfName"}, Req<Text>{"selfLand"}, Req<u8>{"selfC1"},
                       Req<u8>{"selfC2"}, Req<u16>{"selfSign"}, Req<u16>{"selfAvatar"}, Opt<u8>{"selfDifficulty"},
                       SettingsArg{}, Opt<Text>{"loadGameId"}, Opt<u32>{"loadTurn"}, Opt<Text>{"title"}, DispMode);
    if (!v)
        return v.error();
    auto& [app, state, name, land, c1, c2, sign, avatar, difficulty, settings, load_id, load_turn, title, disp] = *v;
    SoloStart start{OwnPlayer{name, land, c1, c2, sign, avatar}, difficulty, settings, load_id, load_turn, title, disp};
    return value_or_error(cmds::launch_solo(game_context(call), std::move(start)));
}

Outcome launch_local_test(const Call& call)
{
    // No StateArg is read here; the worker gets the state through the GameContext, where it may be
    // null before the set-up hook has placed it.
    auto v = read_args(call, AppArg{}, Req<Text>{"selfName"}, Req<Text>{"selfLand"}, Req<u8>{"selfC1"},
                       Req<u8>{"selfC2"}, Req<u16>{"selfSign"}, Req<u16>{"selfAvatar"}, Req<Text>{"oppName"},
                       Req<Text>{"oppLand"}, SettingsArg{}, DispMode);
    if (!v)
        return v.error();
    auto& [app, name, land, c1, c2, sign, avatar, opp_name, opp_land, settings, disp] = *v;
    return null_or_error(cmds::launch_local_test(game_context(call), OwnPlayer{name, land, c1, c2, sign, avatar},
                                                 opp_name, opp_land, settings, disp));
}

Outcome launch_local_test_load(const Call& call)
{
    // A saved game is named by gameId and turn, both required here, while launch_solo takes its
    // load pair as optional. No settings are read or passed on.
    auto v = read_args(call, AppArg{}, Req<Text>{"selfName"}, Req<Text>{"selfLand"}, Req<u8>{"selfC1"},
                       Req<u8>{"selfC2"}, Req<u16>{"selfSign"}, Req<u16>{"selfAvatar"}, Req<Text>{"gameId"},
                       Req<u32>{"turn"}, Req<bool>{"continueBranch"}, DispMode);
    if (!v)
        return v.error();
    auto& [app, name, land, c1, c2, sign, avatar, game_id, turn, branch, disp] = *v;
    return null_or_error(cmds::launch_local_test_load(
        game_context(call), OwnPlayer{name, land, c1, c2, sign, avatar}, game_id, turn, branch, disp));
}

Outcome lobby_launch_game(const Call& call)
{
    auto v = read_args(call, AppArg{}, StateArg{}, Req<Uuid>{"roomId"}, DispMode);
    if (!v)
        return v.error();
    auto& [app, state, room, disp] = *v;
    return null_or_error(cmds::lobby_launch_game(game_context(call), room, disp));
}

Outcome lobby_spawn_vormu_client(const Call& call)
{
    // hostIp is required even though its value goes no further: leaving it out is a reading error,
    // and the binding below needs a name in its place.
    auto v = read_args(call, AppArg{}, StateArg{}, Req<Text>{"hostIp"}, Req<Uuid>{"roomId"}, Req<u32>{"seed"},
                       Req<std::vector<Uuid>>{"members"}, DispMode);
    if (!v)
        return v.error();
    auto& [app, state, host_ip, room, seed, members, disp] = *v;
    // The host's address is not used: the game instances find each other.
    return null_or_error(cmds::lobby_spawn_vormu_client(game_context(call), room, seed, std::move(members), disp));
}

Outcome launch_vormu(const Call& call)
{
    // The role is plain text at this point and is not compared with any list before the worker
    // gets it.
    auto v = read_args(call, Req<Text>{"role"}, Opt<Text>{"hostIp"}, DispMode);
    if (!v)
        return v.error();
    auto& [role, host_ip, disp] = *v;
    return null_or_error(cmds::launch_vormu(game_context(call), role, host_ip, disp));
}

Outcome list_autosaves(const Call& call)
{
    auto v = read_args(call, StateArg{});
    if (!v)
        return v.error();
    // The worker takes the state by reference, so this relies on StateArg having delivered one;
    // the chat rows below test for a state themselves.
    return cmds::list_autosaves(*std::get<0>(*v), game_folder(call));
}

Outcome delete_autosave(const Call& call)
{
    auto v = read_args(call, StateArg{}, Req<Text>{"gameId"});
    if (!v)
        return v.error();
    auto& [state, game_id] = *v;
    return null_or_error(cmds::delete_autosave(*state, game_folder(call), game_id));
}

Outcome lobby_create_room_from_save(const Call& call)
{
    auto v = read_args(call, StateArg{}, Req<Text>{"title"}, Req<Text>{"gameId"}, Req<u32>{"turn"},
                       Req<bool>{"continueBranch"});
    if (!v)
        return v.error();
    auto& [state, title, game_id, turn, branch] = *v;
    auto id = cmds::lobby_create_room_from_save(*state, game_folder(call), std::move(title), game_id, turn, branch);
    if (!id)
        return id.error();
    // The page gets the id as text from uuid_text, not the Uuid object itself, which is why
    // value_or_error is not used.
    return nlohmann::ordered_json(hub::uuid_text(id.value()));
}

Outcome game_chat_local_room(const Call& call)
{
    auto v = read_args(call, Req<Text>{"fromName"}, Req<Text>{"text"});
    if (!v)
        return v.error();
    auto& [name, text] = *v;
    // Without a state the line is dropped and the page still gets null, so a chat line that comes
    // too early is no error. Missing arguments still are, since they are read first.
    if (call.env.state)
        call.env.state->chat_bridge->local_room(name, text);
    return null_result();
}

Outcome game_chat_letter(const Call& call)
{
    auto v = read_args(call, Req<Text>{"fromName"});
    if (!v)
        return v.error();
    // Passes on only who sent the letter; the row reads no text. With no state it does nothing and
    // answers null.
    if (call.env.state)
        call.env.state->chat_bridge->letter(std::get<0>(*v));
    return null_result();
}

// Each get and set pair names the same PrefSetting, so a value is read back from where it was
// written.
Outcome get_anim_speed(const Call& call) { return get_pref(call, game::AnimSpeed); }
Outcome set_anim_speed(const Call& call) { return put_pref(call, game::AnimSpeed); }
Outcome get_battle_speed(const Call& call) { return get_pref(call, game::BattleSpeed); }
Outcome set_battle_speed(const Call& call) { return put_pref(call, game::BattleSpeed); }
Outcome get_smooth(const Call& call) { return get_pref(call, game::SmoothMoves); }
Outcome set_smooth(const Call& call) { return put_pref(call, game::SmoothMoves); }

// The cmds:: prefix is needed: inside this namespace the bare name would mean this row, not the
// worker.
Outcome get_turn_signal(const Call& call) { return cmds::get_turn_signal(game_folder(call)); }

Outcome set_turn_signal(const Call& call)
{
    auto v = read_args(call, Req<Text>{"tier"}, Req<Text>{"wavBase64"});
    if (!v)
        return v.error();
    auto& [tier, wav] = *v;
    auto seconds = cmds::set_turn_signal(game_folder(call), tier, wav);
    if (!seconds)
        return seconds.error();
    // JSON has no infinity or NaN, so such a length is answered as null: 1.5 goes out as 1.5,
    // infinity as null. The sound counts as set either way, because the worker has already
    // succeeded.
    if (!std::isfinite(seconds.value()))
        return null_result();
    return nlohmann::ordered_json(seconds.value());
}

Outcome reset_turn_signal(const Call& call)
{
    return with_tier(call, [](const auto& dir, const Text& tier) { return null_or_error(cmds::reset_turn_signal(dir, tier)); });
}

Outcome get_turn_signal_clip(const Call& call)
{
    // Reads the tier like the reset row, but answers the worker's value instead of null.
    return with_tier(call,
                     [](const auto& dir, const Text& tier) { return value_or_error(cmds::get_turn_signal_clip(dir, tier)); });
}

Outcome get_turn_signal_standard(const Call& call)
{
    return with_tier(
        call, [](const auto& dir, const Text& tier) { return value_or_error(cmds::get_turn_signal_standard(dir, tier)); });
}

}  // namespace vt::cmds::game_rows
