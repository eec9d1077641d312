/*
 * Sends private messages through the hub and falls back to the local table when the hub cannot be
 * reached. A send is checked first, then offered to the hub, then stored locally with the hub's
 * time or one made here; a refusal by the hub stores nothing. History and dialogs prefer the hub's
 * answer and read the local table when the call fails. The upload passes the owner's local rows to
 * the hub in batches. Times made here come from one process-wide counter, which keeps them
 * strictly increasing.
 */
#include "cmds/private_messages.h"

#include "base/text.h"
#include "cmds/hub_rpc.h"
#include "net/hub/peer_limits.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace vt::cmds {
namespace {

// The key of a name: lower-cased, every White_Space character removed.
std::string name_key(std::string_view name)
{
    const std::string lower = lower_unicode(name);
    std::string key;
    key.reserve(lower.size());
    const auto* s = reinterpret_cast<const uint8_t*>(lower.data());
    const auto n = static_cast<int32_t>(lower.size());
    // U8_NEXT moves i past one character, so the bytes from start to i are that character. "Anna
    // Lee" gives "annalee".
    for (int32_t i = 0; i < n;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, n, c);
        // c is negative for malformed UTF-8; such bytes stay in the key, so names differing only
        // there do not become equal.
        if (c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE))
            continue;
        key.append(lower, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
    return key;
}

Result<void> store_sent(AppState& state, const std::string& owner, const std::string& peer, const std::string& text,
                        std::int64_t ts_ms)
{
    return state.db.with([&](db::Connection& c) { return db::chat_private_insert(c, owner, peer, true, text, ts_ms); });
}

}  // namespace

// Checking one key for emptiness is enough, as equality then rules out an empty second key. Two
// names made of spaces alone do not match.
bool same_name(std::string_view a, std::string_view b)
{
    const std::string key = name_key(a);
    return !key.empty() && key == name_key(b);
}

std::vector<db::PrivateHistoryEntry> private_messages_from_json(const std::vector<nlohmann::json>& msgs,
                                                                const std::string& owner)
{
    // Oldest first: a longer history keeps its newest messages, as the local page does; each text
    // is cut as a pushed message's.
    const auto limit = static_cast<std::size_t>(LocalHistoryLimit);
    // 250 messages give skip 50, so elements 50 to 249 are kept; with 200 or fewer, skip is 0 and
    // the subtraction that would wrap is not made.
    const std::size_t skip = msgs.size() > limit ? msgs.size() - limit : 0;
    std::vector<db::PrivateHistoryEntry> out;
    out.reserve(msgs.size() - skip);
    for (std::size_t i = skip; i < msgs.size(); ++i) {
        const nlohmann::json& m = msgs[i];
        const nlohmann::json* from = reply::member(m, "from");
        std::string text = reply::text(m, "text");
        (void)cut_text(text, hub::PrivateTextLimit, TextCount::Bytes);
        // A missing or non-string "from" counts as the other side's message. The comparison uses
        // same_name, so a different case or spacing of the owner's name still marks the message as
        // own.
        out.push_back({from && from->is_string() && same_name(from->get<std::string>(), owner), std::move(text),
                       reply::integer(m, "ts_ms")});
    }
    return out;
}

std::vector<db::PrivateDialog> private_dialogs_from_json(const std::vector<nlohmann::json>& dialogs)
{
    std::vector<db::PrivateDialog> out;
    out.reserve(dialogs.size());
    for (const auto& d : dialogs)
        out.push_back({reply::text(d, "peer"), reply::integer(d, "last_ts_ms")});
    return out;
}

// A row holds the peer and a direction rather than two names. For owner A and peer B, a row with
// from_self goes out as from A to B, any other as from B to A.
nlohmann::json private_messages_to_json(std::span<const db::StoredPrivateMessage> rows, const std::string& owner)
{
    nlohmann::json items = nlohmann::json::array();
    for (const auto& r : rows)
        items.push_back({{"from", r.from_self ? owner : r.peer},
                         {"to", r.from_self ? r.peer : owner},
                         {"text", r.text},
                         {"ts_ms", static_cast<std::uint64_t>(r.ts_ms)}});
    return items;
}

nlohmann::ordered_json history_json(const std::vector<db::PrivateHistoryEntry>& entries)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& e : entries) {
        nlohmann::ordered_json j;
        j["from_self"] = e.from_self;
        j["text"] = e.text;
        j["ts_ms"] = e.ts_ms;
        out.push_back(std::move(j));
    }
    return out;
}

nlohmann::ordered_json dialogs_json(const std::vector<db::PrivateDialog>& dialogs)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& d : dialogs) {
        nlohmann::ordered_json j;
        j["peer"] = d.peer;
        j["last_ts_ms"] = d.last_ts_ms;
        out.push_back(std::move(j));
    }
    return out;
}

// Safe to call from several threads: each successful exchange claims a distinct value. The counter
// starts at 0 with each process, so the order holds within one run only.
std::int64_t next_local_message_ms()
{
    static std::atomic<std::int64_t> last{0};
    const auto now = static_cast<std::int64_t>(lobby::unix_millis_now());
    std::int64_t seen = last.load();
    std::int64_t next;
    do {
        // With the last value 1000 and the clock also at 1000, the result is 1001; if the clock
        // steps back to 900, it is still 1001. A failed exchange reloads `seen`, so the next round
        // computes from the newer value.
        next = std::max(now, seen + 1);
    } while (!last.compare_exchange_weak(seen, next));
    return next;
}

namespace {

// What a message needs before it goes out: the trimmed text, and the own name of the session.
Result<std::pair<std::string, std::string>> checked_message(AppState& state, const std::string& to_name,
                                                            const std::string& text)
{
    std::string trimmed = trim_unicode(text);
    // size() counts bytes after trimming: 300 Cyrillic letters of two bytes each just fit.
    if (trimmed.empty() || trimmed.size() > 600)
        return Error{std::string(MessageRuleText)};
    auto self = state.net.self_name();
    if (!self)
        return Error{std::string(NotInLobbyText)};
    if (to_name == *self)
        return Error{std::string(SelfMessageText)};
    return std::make_pair(std::move(trimmed), std::move(*self));
}

lobby::PrivateMessageView sent_view(std::string to_name, std::string text, std::int64_t ts_ms, std::string room,
                                    std::string title)
{
    lobby::PrivateMessageView view;
    view.peer = std::move(to_name);
    view.from_self = true;
    view.text = std::move(text);
    view.ts_ms = static_cast<std::uint64_t>(ts_ms);
    view.room_id = std::move(room);
    view.room_title = std::move(title);
    return view;
}

}  // namespace

boost::asio::awaitable<Result<lobby::PrivateMessageView>> lobby_send_private(AppState& state, std::string to_name,
                                                                             std::string text,
                                                                             std::optional<std::string> room_id,
                                                                             std::optional<std::string> room_title)
{
    auto checked = checked_message(state, to_name, text);
    if (!checked)
        co_return checked.error();
    // The references point into `checked`, which lives in the coroutine frame and so outlasts the
    // await below.
    const auto& [trimmed, self] = checked.value();
    const std::string room = room_id.value_or("");
    const std::string title = room_title.value_or("");

    std::string method = "dm_send";
    nlohmann::json params{{"from", self}, {"to", to_name}, {"text", trimmed}, {"room_id", room}, {"room_title", title}};
    // Uses hub_rpc_request rather than hub_rpc_call because the error's kind is needed below to
    // tell a refusal from other failures.
    auto sent = co_await hub_rpc_request(state, std::move(method), std::move(params));
    std::int64_t ts_ms = 0;
    if (sent) {
        // The hub holds the message now: a failed local copy does not undo the send.
        ts_ms = reply::integer(sent.value(), "ts_ms");
        // A reply without a usable time still needs one for the stored row and the view.
        if (ts_ms <= 0)
            ts_ms = next_local_message_ms();
        (void)store_sent(state, self, to_name, trimmed, ts_ms);
    } else {
        // A refusal is the hub's answer: nothing is kept that would be forced in by a later sync.
        if (sent.error().kind == RpcFailure::Kind::HubRefused)
            co_return Error{sent.error().text};
        std::fprintf(stderr, "[rpc] dm_send deferred to local cache: %s\n", sent.error().text.c_str());
        ts_ms = next_local_message_ms();
        // Here the local row would be the only copy, so a failed insert is reported as a failed
        // send, unlike in the branch above.
        if (auto stored = store_sent(state, self, to_name, trimmed, ts_ms); !stored)
            co_return stored.error();
    }
    // The caller gets the same view whether the hub took the message or it was only stored
    // locally; the log line alone tells them apart.
    co_return sent_view(to_name, trimmed, ts_ms, room, title);
}

// Any failed call, a refusal included, leads to the local page. Both sources are held to
// LocalHistoryLimit, and the hub's answer is not written to the local table here.
boost::asio::awaitable<Result<std::vector<db::PrivateHistoryEntry>>> get_private_history(AppState& state,
                                                                                         std::string owner,
                                                                                         std::string peer)
{
    std::string method = "dm_history";
    nlohmann::json params{{"owner", owner}, {"peer", peer}};
    auto got = co_await hub_rpc_call(state, std::move(method), std::move(params));
    if (got)
        co_return private_messages_from_json(reply::list(got.value(), "msgs"), owner);
    std::fprintf(stderr, "[rpc] dm_history fallback to local: %s\n", got.error().text.c_str());
    co_return state.db.with(
        [&](db::Connection& c) { return db::chat_private_page(c, owner, peer, LocalHistoryLimit); });
}

boost::asio::awaitable<Result<std::vector<db::PrivateDialog>>> list_private_dialogs(AppState& state,
                                                                                    std::string owner)
{
    std::string method = "dm_dialogs";
    nlohmann::json params{{"owner", owner}};
    auto got = co_await hub_rpc_call(state, std::move(method), std::move(params));
    if (got)
        co_return private_dialogs_from_json(reply::list(got.value(), "dialogs"));
    std::fprintf(stderr, "[rpc] dm_dialogs fallback to local: %s\n", got.error().text.c_str());
    co_return state.db.with([&](db::Connection& c) { return db::chat_private_dialogs(c, owner); });
}

// Rows are not marked as uploaded, so each call starts again from the first one. Only a failed
// local read is returned as an error.
boost::asio::awaitable<Result<std::int64_t>> sync_private_to_server(AppState& state, std::string owner)
{
    auto rows = state.db.with([&](db::Connection& c) { return db::chat_private_all(c, owner); });
    if (!rows)
        co_return rows.error();
    // A view into `rows`, which must stay alive and unchanged until the loop ends. The database
    // call has already finished, so no lock is held during the network waits.
    const std::span<const db::StoredPrivateMessage> all = rows.value();
    std::int64_t imported = 0;
    // 450 rows go out as 200, 200 and 50; the min keeps the last subspan within the rows. With no
    // rows, the hub is not called and the result is 0.
    for (std::size_t at = 0; at < all.size(); at += ImportBatch) {
        const auto batch = all.subspan(at, std::min(ImportBatch, all.size() - at));
        std::string method = "dm_import";
        nlohmann::json params{{"owner", owner}, {"msgs", private_messages_to_json(batch, owner)}};
        auto got = co_await hub_rpc_call(state, std::move(method), std::move(params));
        if (!got) {
            std::fprintf(stderr, "[rpc] dm_import deferred: %s\n", got.error().text.c_str());
            // Stopping at the first failure keeps later rows from reaching the hub ahead of the
            // failed batch.
            break;
        }
        imported += reply::integer(got.value(), "imported");
    }
    co_return imported;
}

}  // namespace vt::cmds
