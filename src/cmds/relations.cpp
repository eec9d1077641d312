/*
 * Checks and applies friend and blacklist changes, and answers list and friend-count queries. Each
 * coroutine talks to the hub through hub_rpc_call and touches the local table only inside
 * state.db.with, so the database lock is not held across a co_await. A hub failure is logged to
 * stderr and kept from the caller: a change still counts as made, and a query is answered from
 * local rows.
 */
#include "cmds/relations.h"

#include "base/text.h"
#include "cmds/hub_rpc.h"
#include "profile/profile.h"

#include <cstdio>

namespace vt::cmds {

nlohmann::ordered_json relation_lists_json(const db::RelationLists& lists)
{
    // An ordered_json keeps insertion order, so "friends" is written before "blacklist".
    nlohmann::ordered_json j;
    j["friends"] = lists.friends;
    j["blacklist"] = lists.blacklist;
    return j;
}

boost::asio::awaitable<Result<void>> set_relation(AppState& state, std::string owner, std::string peer,
                                                  std::string kind, bool on)
{
    if (kind != "friend" && kind != "black")
        co_return Error{std::string(UnknownKindText) + kind};
    // Trimming serves the blank test only; the peer is stored and sent as given.
    if (trim_unicode(peer).empty() || peer == owner)
        co_return Error{std::string(InvalidPeerText)};
    // A change that was not stored is not reported as made, nor offered to the hub.
    auto stored = state.db.with([&](db::Connection& c) {
        // Adding a relation that exists or deleting one that doesn't also succeeds, so a repeated
        // change goes to the hub again.
        return on ? db::relation_insert(c, owner, peer, kind, profile::unix_now()) : db::relation_delete(c, owner, peer, kind);
    });
    if (!stored)
        co_return stored.error();
    std::string method = "relation_set";
    nlohmann::json params{{"owner", owner}, {"peer", peer}, {"kind", kind}, {"on", on}};
    auto sent = co_await hub_rpc_call(state, std::move(method), std::move(params));
    if (!sent)
        std::fprintf(stderr, "[rpc] relation_set not synced to server: %s\n", sent.error().text.c_str());
    co_return Result<void>{};
}

boost::asio::awaitable<Result<db::RelationLists>> get_relations(AppState& state, std::string owner)
{
    std::string method = "relations_get";
    nlohmann::json params{{"owner", owner}};
    auto got = co_await hub_rpc_call(state, std::move(method), std::move(params));
    // A reply is final even when both lists are empty, and it isn't written back to the local
    // table.
    if (got)
        co_return db::RelationLists{reply::texts(got.value(), "friends"), reply::texts(got.value(), "blacklist")};
    std::fprintf(stderr, "[rpc] relations_get fallback to local: %s\n", got.error().text.c_str());
    co_return state.db.with([&](db::Connection& c) { return db::relations_of_owner(c, owner); });
}

boost::asio::awaitable<Result<std::int64_t>> get_friend_count(AppState& state, std::string peer)
{
    std::string method = "friend_count";
    nlohmann::json params{{"peer", peer}};
    auto got = co_await hub_rpc_call(state, std::move(method), std::move(params));
    if (got)
        co_return reply::integer(got.value(), "count");
    std::fprintf(stderr, "[rpc] friend_count fallback to local: %s\n", got.error().text.c_str());
    // This counts the rows of the local file alone, so it may differ from the hub's number.
    co_return state.db.with([&](db::Connection& c) { return db::relations_friend_count(c, peer); });
}

}  // namespace vt::cmds
