/*
 * Asks the hub for private notes and for other players' profiles, each as one awaited call whose
 * JSON reply is read with the reply helpers. Notes pass a failed call to the caller, since they
 * have no other source. Profiles fall back to the local database, so a caller may get the hub's
 * data, a local row or an empty optional.
 */
#include "cmds/peer_commands.h"

#include "base/text.h"
#include "cmds/hub_rpc.h"
#include "net/hub/peer_limits.h"
#include "profile/repo.h"

#include <cstdio>

namespace vt::cmds {

boost::asio::awaitable<Result<std::string>> get_note(AppState& state, std::string owner, std::string peer)
{
    std::string method = "note_get";
    nlohmann::json params{{"owner", std::move(owner)}, {"peer", std::move(peer)}};
    auto got = co_await hub_rpc_call(state, std::move(method), std::move(params));
    if (!got)
        co_return got.error();
    co_return reply::text(got.value(), "text");
}

boost::asio::awaitable<Result<void>> put_note(AppState& state, std::string owner, std::string peer, std::string text)
{
    std::string method = "note_put";
    nlohmann::json params{{"owner", std::move(owner)}, {"peer", std::move(peer)}, {"text", std::move(text)}};
    auto got = co_await hub_rpc_call(state, std::move(method), std::move(params));
    if (!got)
        co_return got.error();
    co_return Result<void>{};
}

// Builds a profile from the reply without storing it. The requested name stands in when the hub
// sends none, so the result keeps a name the caller knows.
profile::Profile peer_profile_from_json(const nlohmann::json& hub_profile, const std::string& name)
{
    profile::Profile p;
    p.id = 0;
    const std::string sent_name = reply::text(hub_profile, "name");
    p.name = sent_name.empty() ? name : sent_name;
    p.land_name = reply::text(hub_profile, "land_name");
    p.avatar_id = reply::text(hub_profile, "avatar_id");
    p.flag_color1 = reply::low32(hub_profile, "flag_color1");
    p.flag_color2 = reply::low32(hub_profile, "flag_color2");
    p.flag_sign = reply::low32(hub_profile, "flag_sign");
    p.difficulty = reply::low32(hub_profile, "difficulty");
    // Profile times are whole seconds while the hub sends milliseconds: 1700000000999 becomes
    // 1700000000.
    p.created_at = p.updated_at = reply::integer(hub_profile, "updated_ms") / 1000;
    // Another player's texts, cut as its hello's are.
    (void)cut_text(p.name, hub::NameLimit, TextCount::Scalars);
    (void)cut_text(p.land_name, hub::LandNameLimit, TextCount::Utf16Units);
    (void)cut_text(p.avatar_id, hub::TokenTextLimit, TextCount::Bytes);
    return p;
}

// Coroutine parameters are taken by value because the frame must still own `name` after the await,
// for the missing-name case and for the local lookup.
boost::asio::awaitable<Result<std::optional<profile::Profile>>> get_peer_profile(AppState& state, std::string name)
{
    std::string method = "profile_get";
    nlohmann::json params{{"name", name}};
    auto got = co_await hub_rpc_call(state, std::move(method), std::move(params));
    if (got) {
        const nlohmann::json* hub_profile = reply::member(got.value(), "profile");
        // An answer with no profile, or a null one, is not an error: it leads to the same local
        // lookup as a failed call, only without the log line.
        if (hub_profile && !hub_profile->is_null())
            co_return std::optional<profile::Profile>(peer_profile_from_json(*hub_profile, name));
    } else {
        std::fprintf(stderr, "[rpc] get_peer_profile fallback to local: %s\n", got.error().text.c_str());
    }
    co_return state.db.with([&](db::Connection& c) { return profile::repo::find_by_name(c, name); });
}

}  // namespace vt::cmds
