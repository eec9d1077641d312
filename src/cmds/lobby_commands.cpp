/*
 * Carries out the page's lobby commands on the lobby service in state.net. lobby_start is the long
 * path: it checks the nickname, finds or creates the local profile, starts the service, watches
 * for a refused sign-in and then lets the newer of the local and hub profiles win. The other
 * commands are short: they adjust their arguments where needed, call the service and turn its
 * error into an Error text. Profile numbers are fitted to the service's narrower types on the way.
 */
#include "cmds/lobby_commands.h"

#include "base/server_host.h"
#include "base/text.h"
#include "cmds/account_token.h"
#include "cmds/hub_rpc.h"
#include "cmds/profile_put.h"
#include "db/queries.h"
#include "profile/store.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace vt::cmds {
namespace {

// Counted in Unicode scalars after trimming, not in bytes: 32 Cyrillic letters take 64 bytes in
// UTF-8 and still fit.
constexpr std::size_t NicknameMaxChars = 32;

template <class T>
Result<T> net_result(lobby::NetResult<T> r)
{
    if (!r)
        return Error{r.error().message()};
    return std::move(r).value();
}

// Overload for results without a value; being no template, it is preferred over the one above.
Result<void> net_result(lobby::NetResult<> r)
{
    if (!r)
        return Error{r.error().message()};
    return {};
}

// Negative values become 0; larger ones keep only their low 8 bits, so -5 gives 0 and 300 gives
// 44.
std::uint8_t low8(std::int32_t v) { return static_cast<std::uint8_t>(std::max(v, 0)); }
std::uint16_t low16(std::int32_t v) { return static_cast<std::uint16_t>(std::max(v, 0)); }

// The hub's newer profile as a patch: texts only when they are strings, numbers only when
// they are integers in range (their low 32 bits); name and e-mail stay local.
profile::ProfileUpdate hub_profile_patch(const nlohmann::json& hub_profile)
{
    profile::ProfileUpdate patch;
    // Unlike reply::text, keeps a missing or wrongly typed key apart from an empty text, so the
    // patch field stays unset instead of turning blank.
    auto text_if = [&](std::string_view key) -> std::optional<std::string> {
        const nlohmann::json* v = reply::member(hub_profile, key);
        if (v && v->is_string())
            return v->get<std::string>();
        return std::nullopt;
    };
    auto low32_if = [&](std::string_view key) -> std::optional<std::int32_t> {
        auto v = reply::integer_if(reply::member(hub_profile, key));
        if (!v)
            return std::nullopt;
        // The casts through unsigned types keep the low 32 bits: 4294967297 becomes 1 and
        // 4294967295 becomes -1.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(*v)));
    };
    patch.land_name = text_if("land_name");
    patch.avatar_id = text_if("avatar_id");
    patch.flag_color1 = low32_if("flag_color1");
    patch.flag_color2 = low32_if("flag_color2");
    patch.flag_sign = low32_if("flag_sign");
    patch.difficulty = low32_if("difficulty");
    return patch;
}

// Suspends the coroutine without blocking its thread. as_tuple hands the timer's error code back
// as a value instead of throwing it, and the code is dropped.
boost::asio::awaitable<void> pause(std::chrono::milliseconds d)
{
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, d);
    (void)co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
}

}  // namespace

// The name comes separately because lobby_start announces the trimmed nickname, not p.name.
lobby::OwnProfile own_profile(const profile::Profile& p, std::string name)
{
    lobby::OwnProfile own;
    own.profile_name = std::move(name);
    own.avatar_id = p.avatar_id;
    own.flag_color1 = low8(p.flag_color1);
    own.flag_color2 = low8(p.flag_color2);
    own.flag_sign = low16(p.flag_sign);
    own.land_name = p.land_name;
    own.avatar_index = lobby::parse_avatar_number(p.avatar_id);
    // Held at both ends, unlike the colours and the sign: -1 becomes 0 and 9 becomes 6.
    own.difficulty = static_cast<std::uint8_t>(std::clamp(p.difficulty, 0, 6));
    return own;
}

// GCC 12 pairs the coroutine frame's allocation with Asio's own sized operator delete of the
// frame (its recycling allocator) and calls them mismatched: they are the frame's own pair.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
boost::asio::awaitable<Result<profile::Profile>> lobby_start(AppState& state, std::string nickname,
                                                             std::vector<std::string> avatar_ids)
{
    // Comes before trimming and counting, which both work on decoded characters.
    if (!is_valid_utf8(nickname))
        co_return Error{std::string(NicknameRuleText)};
    const std::string nick = trim_unicode(nickname);
    if (nick.empty() || count_scalars(nick) > NicknameMaxChars)
        co_return Error{std::string(NicknameRuleText)};
    // Checked before the database is touched, so without a server no profile row is created.
    if (!state.net.has_server())
        co_return Error{std::string(NoServerHostText)};

    auto found = state.db.with(
        [&](db::Connection& c) { return profile::profile_by_name_or_create(c, nick, avatar_ids); });
    if (!found)
        co_return found.error();
    // Kept unchanged to the end: it is the answer whenever the hub's profile is unavailable, not
    // newer or cannot be stored.
    const profile::Profile local = std::move(found).value();

    std::string token = account_token(state);

    if (auto started = state.net.start(own_profile(local, nick), std::move(token), state.db); !started)
        co_return Error{started.error().message()};

    // A successful start does not yet mean the hub accepted the sign-in. A refusal is looked for
    // after each of two pauses, so a good start takes at least both of them.
    for (int check = 0; check < 2; ++check) {
        co_await pause(SignInCheck);
        if (auto refused = state.net.fatal_text()) {
            // Stopped before the error is returned, so a refused sign-in leaves no running service
            // behind.
            state.net.stop();
            co_return Error{std::move(*refused)};
        }
    }

    std::string method = "profile_get";  // a literal inside co_await trips g++ 12
    nlohmann::json params{{"name", nick}};
    auto got = co_await hub_rpc_call(state, std::move(method), std::move(params));
    // The sign-in already holds, so a failed profile request is only logged and the command
    // succeeds with the local profile.
    if (!got) {
        std::fprintf(stderr, "[rpc] profile_get fallback to local: %s\n", got.error().text.c_str());
        co_return local;
    }
    const nlohmann::json* hub_profile = reply::member(got.value(), "profile");
    // Local time is in seconds, the hub's in milliseconds. With updated_at 100 the limit is
    // 100000: a hub value of 100000 is not newer, 100500 is. A missing updated_ms reads as 0.
    const bool newer = hub_profile && !hub_profile->is_null() &&
                       reply::integer(*hub_profile, "updated_ms") > local.updated_at * 1000;
    if (!newer) {
        // Ties and a hub without a profile end here too: the local profile wins and is sent up.
        profile_put(state, local);
        co_return local;
    }

    const profile::ProfileUpdate patch = hub_profile_patch(*hub_profile);
    // Stored first; the service then gets the profile as the database returned it, so both hold
    // the same values.
    auto updated = state.db.with([&](db::Connection& c) { return profile::profile_update_by_id(c, local.id, patch); });
    if (!updated) {
        // The service is running by now: keep it and the local profile rather than fail the
        // command with a session left behind.
        std::fprintf(stderr, "[lobby_start] profile from server not stored for '%s': %s\n", nick.c_str(),
                     updated.error().text.c_str());
        co_return local;
    }
    (void)state.net.set_self_profile(own_profile(updated.value(), updated.value().name));
    std::fprintf(stderr, "[lobby_start] profile applied from server for '%s'\n", nick.c_str());
    co_return std::move(updated).value();
}
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic pop
#endif

Result<void> lobby_send_chat(AppState& state, const std::string& text, const std::optional<hub::Uuid>& room_id,
                             std::optional<hub::ChatLang> lang)
{
    if (auto sent = state.net.send_chat(text, room_id, lang.value_or(hub::ChatLang::Ru), false); !sent)
        return Error{sent.error().message()};
    // The hub does not hand our own line back, so the page hears of it here.
    if (auto newest = state.net.last_chat_line(room_id))
        state.net.emit(lobby::EventChat, lobby::payload_json(*newest));
    // Own lines reach the mirror only for a room, and only when the own name is known and a mirror
    // is set. Otherwise the step is skipped and the command still succeeds, as the line has been
    // sent.
    auto name = state.net.self_name();
    if (name && room_id && state.net.room_chat_mirror())
        state.net.room_chat_mirror()(*room_id, true, *name, text);
    return {};
}

Result<hub::Uuid> lobby_create_room(AppState& state, std::string title, std::uint8_t max_players,
                                    std::optional<hub::RoomSettings> settings)
{
    hub::RoomSettings s = settings ? std::move(*settings) : hub::RoomSettings::defaults();
    if (settings) {
        s.load_save.reset();  // only a room opened from a save continues one
        s.solo = false;
    }
    // The argument overrides whatever the settings held, so the room and its settings agree on the
    // number of players.
    s.max_players = max_players;
    return net_result(state.net.create_room(std::move(title), max_players, std::move(s)));
}

Result<void> lobby_join_room(AppState& state, const hub::Uuid& room_id) { return net_result(state.net.join_room(room_id)); }

Result<void> lobby_leave_room(AppState& state) { return net_result(state.net.leave_room()); }

Result<void> lobby_close_room(AppState& state, const hub::Uuid& room_id)
{
    return net_result(state.net.close_room(room_id));
}

Result<void> lobby_update_room_settings(AppState& state, const hub::Uuid& room_id, hub::RoomSettings settings)
{
    return net_result(state.net.update_room_settings(room_id, std::move(settings)));
}

Result<void> lobby_update_self_profile(AppState& state, std::string profile_name, std::string avatar_id,
                                       std::uint8_t flag_color1, std::uint8_t flag_color2, std::uint16_t flag_sign,
                                       std::string land_name, std::uint8_t difficulty)
{
    // Must be worked out before avatar_id is moved from in the call below.
    const std::uint16_t avatar_index = lobby::parse_avatar_number(avatar_id);
    return net_result(state.net.set_self_profile(lobby::OwnProfile{
        std::move(profile_name), std::move(avatar_id), flag_color1, flag_color2, flag_sign, std::move(land_name),
        avatar_index, std::min<std::uint8_t>(difficulty, 6)}));
}

Result<void> lobby_set_self_difficulty(AppState& state, std::uint8_t difficulty)
{
    // Only the upper end needs a limit, the type being unsigned: 200 becomes 6.
    return net_result(state.net.set_self_difficulty(std::min<std::uint8_t>(difficulty, 6)));
}

}  // namespace vt::cmds
