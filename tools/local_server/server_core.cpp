/*
 * Runs the accounts, sign-in, private messages and relay rules behind a LoopbackHub. attach
 * installs the callbacks: HTTP requests under "/api/" create accounts and tokens, check_auth ties
 * a hub link to the account of such a token, and from then on on_envelope decides which frames
 * pass while answer_rpc serves requests on stored data. Lasting data goes through store_; links_
 * and the maps of peer ids and rooms live in memory. Those maps are used without a lock here, so
 * the callbacks must run one at a time.
 */
#include "server_core.h"

#include "base/text.h"
#include "net/hub/peer_limits.h"

#include <sodium.h>

#include <chrono>
#include <iostream>

namespace vt::local_server {

namespace {

using Hub = test::LoopbackHub;
using json = nlohmann::json;

constexpr std::size_t HistoryLimit = 200;
// The refusal text of dm_import spells this number out; change both together.
constexpr std::size_t ImportLimit = 200;
// Counted in characters, and repeated in the refusal texts of sign_up and rename.
constexpr std::size_t NameLimit = 32;
// Compared with std::string::size(), so it counts UTF-8 bytes: 4000 Latin letters fit, but just
// 2000 Cyrillic ones at two bytes each.
constexpr std::size_t TextLimit = 4000;

// Shared by the "auth" route and the hub's auth_failed error, so a dead token reads the same on
// both ways in.
const std::string AuthRefused = "Сессия истекла, войди снова";

void log_line(const std::string& text) { std::cerr << "[server] " << text << std::endl; }

// Wall-clock time for message stamps. The budgets run on now_() instead.
std::int64_t now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A text field: the string, or "" for an absent key or any other type.
std::string text_of(const json& object, const char* key)
{
    if (!object.is_object()) return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::int64_t int_of(const json& object, const char* key)
{
    if (!object.is_object()) return 0;
    auto it = object.find(key);
    // The parser keeps non-negative integers as unsigned, so one above INT64_MAX would turn
    // negative in the conversion; it gives 0 instead. So 9223372036854775808, 3.0 and "5" all read
    // as 0, while -5 stays -5.
    return it != object.end() && it->is_number_integer() && !(it->is_number_unsigned() && it->get<std::uint64_t>() > INT64_MAX)
               ? it->get<std::int64_t>()
               : 0;
}

std::string hex(const unsigned char* bytes, std::size_t n)
{
    // sodium_bin2hex writes two digits a byte and a closing NUL, so 32 bytes need 65 characters;
    // pop_back then removes the NUL and leaves 64.
    std::string out(n * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), bytes, n);
    out.pop_back();
    return out;
}

std::string new_token()
{
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    return hex(bytes, sizeof bytes);
}

// Tokens are kept only as their hashes: a copied database signs nobody in.
std::string token_hash(const std::string& token)
{
    unsigned char out[32];
    // No key and no salt: the same token must give the same hash each time, since account_by_token
    // finds the account by it. Changing the hash or its length would orphan the tokens already
    // stored.
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr, 0);
    return hex(out, sizeof out);
}

std::optional<std::string> hash_password(const std::string& password)
{
    // The result is a NUL-terminated string that carries its own salt and cost settings, so
    // password_matches needs nothing but that string, and hashes made under other limits still
    // verify. Failure here means the memory for the hash could not be had.
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return std::nullopt;
    return std::string(out);
}

bool password_matches(const std::string& stored, const std::string& password)
{
    return crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
}

Hub::HttpAnswer json_answer(unsigned status, const json& body)
{
    Hub::HttpAnswer a;
    a.status = status;
    a.body = body.dump();
    return a;
}

Hub::HttpAnswer refusal(unsigned status, const std::string& text) { return json_answer(status, {{"error", text}}); }

Hub::RpcReply ok(json data = json::object()) { return {true, std::move(data), {}}; }
Hub::RpcReply failed(std::string text) { return {false, nullptr, std::move(text)}; }

// Names are compared by their name_key, not byte by byte; the ownership checks below go through
// this, so they agree on what counts as one name.
bool same_name(const std::string& a, const std::string& b) { return name_key(a) == name_key(b); }

// A name the lobby can show: no blanks around it, no control characters, 1..32 characters.
bool fit_name(const std::string& name)
{
    return !name.empty() && trim_unicode(name) == name && !has_control_character(name) &&
           count_scalars(name) <= NameLimit;
}

}  // namespace

void ServerCore::attach(Hub& hub)
{
    // The callbacks capture this, so the core has to outlive the hub's use of them; main declares
    // the core before the hub, which is therefore destroyed first. Methods that send test hub_
    // because it is set here and not before.
    hub_ = &hub;
    hub.set_http_route("/api/", [this](const Hub::HttpRequest& r) { return answer_api(r); });
    hub.set_rpc_handler([this](Hub::ClientId c, const hub::msg::Rpc& rpc) -> std::optional<Hub::RpcReply> {
        return answer_rpc(c, rpc);
    });
    hub.set_auth_handler([this](Hub::ClientId c, const hub::msg::Auth& a) { return check_auth(c, a); });
    hub.set_envelope_hook([this](Hub::ClientId c, const hub::Envelope& e) { return on_envelope(c, e); });
    hub.set_closed_hook([this](Hub::ClientId c) { on_closed(c); });
    hub.set_peer_list_on_hello(true);
}

// ---- account routes ----

Hub::HttpAnswer ServerCore::answer_api(const Hub::HttpRequest& request)
{
    // The route guarantees the prefix. "/api/login" gives "login"; a query string stays in the
    // path, so "/api/login?x=1" ends as an unknown path with 404.
    const std::string path = request.target.substr(std::string_view("/api/").size());
    if (request.method != "POST") {
        log_line("api: " + request.method + " " + request.target + " refused: not POST");
        return refusal(405, "Неверный запрос");
    }
    // With exceptions off, broken JSON comes back as a discarded value. An array or a bare number
    // parses but is refused too, so the routes below can count on an object.
    json body = json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        log_line("api: " + path + ": the body is no JSON object");
        return refusal(400, "Неверный запрос");
    }
    try {
        if (path == "register") return sign_up(body);
        if (path == "login") return sign_in(body);
        if (path == "auth" || path == "logout") {
            const std::string hash = token_hash(text_of(body, "token"));
            if (path == "logout") {
                // The token is not looked up first, so the reply does not tell whether it existed.
                store_.drop_token(hash);
                return json_answer(200, json::object());
            }
            auto account = store_.account_by_token(hash);
            if (!account) return refusal(401, AuthRefused);
            // The caller's token is returned as it came: "auth" confirms a session and does not
            // issue a new one.
            json reply{{"token", text_of(body, "token")}, {"account_id", account->id}, {"nick", account->nick}};
            return json_answer(200, reply);
        }
        log_line("api: unknown path " + request.target);
        return refusal(404, "Неверный запрос");
    } catch (const std::exception& e) {
        // The exception's text goes to the log alone; the client gets a general message.
        log_line("api: " + path + " failed: " + e.what());
        return refusal(500, "Ошибка сервера аккаунтов");
    }
}

Hub::HttpAnswer ServerCore::sign_up(const json& body)
{
    const std::string login = text_of(body, "login");
    const std::string email = text_of(body, "email");
    const std::string password = text_of(body, "password");
    std::string nick = text_of(body, "nick");
    // Must come before the checks, so that a nick taken over from the login is tested for length
    // and for being in use like a chosen one.
    if (nick.empty()) nick = login;
    if (!fit_name(login)) return refusal(400, "Логин: от 1 до 32 знаков, без пробелов по краям");
    if (!fit_name(nick)) return refusal(400, "Ник: от 1 до 32 знаков, без пробелов по краям");
    if (count_scalars(password) < 8) return refusal(400, "Пароль: минимум 8 символов");
    if (email.size() > 254 || has_control_character(email)) return refusal(400, "Неверная почта");
    // Asked before the password is hashed: hashing is slow and memory-hungry by design, so a
    // sign-up that cannot succeed should not pay for it.
    switch (store_.taken(login, email, nick)) {
    case Store::Taken::Login: return refusal(409, "Логин уже занят");
    case Store::Taken::Email: return refusal(409, "Почта уже занята");
    case Store::Taken::Nick: return refusal(409, "Ник уже занят");
    case Store::Taken::None: break;
    }
    auto hash = hash_password(password);
    if (!hash) {
        log_line("api: register: crypto_pwhash_str failed (out of memory?)");
        return refusal(503, "Сервер занят, попробуй позже");
    }
    Account account = store_.add_account(login, email, nick, *hash);
    log_line("api: account " + account.id + " registered");
    return signed_in_reply(account);
}

Hub::HttpAnswer ServerCore::sign_in(const json& body)
{
    auto found = store_.account_by_identifier(text_of(body, "identifier"));
    // An unknown identifier and a wrong password share one answer, so the reply does not reveal
    // which accounts exist.
    if (!found || !password_matches(found->second, text_of(body, "password")))
        return refusal(401, "Неверный логин или пароль");
    return signed_in_reply(found->first);
}

Hub::HttpAnswer ServerCore::signed_in_reply(const Account& account)
{
    // The plain token exists just in this reply; the store receives its hash, so a lost token
    // cannot be read back, and a new sign-in makes another. Tokens from earlier sign-ins are left
    // alone here.
    const std::string token = new_token();
    store_.add_token(token_hash(token), account.id);
    return json_answer(200, {{"token", token}, {"account_id", account.id}, {"nick", account.nick}});
}

// ---- hub links ----

std::optional<hub::msg::HubError> ServerCore::check_auth(Hub::ClientId client, const hub::msg::Auth& auth)
{
    // Stays empty both for an unknown token and when the store throws, so a database error refuses
    // the link instead of letting it in. Returning nullopt at the end means accepted.
    std::optional<Account> account;
    try {
        account = store_.account_by_token(token_hash(auth.token));
    } catch (const std::exception& e) {
        log_line(std::string("hub: auth failed: ") + e.what());
    }
    if (!account) {
        log_line("hub: link " + std::to_string(client) + ": auth refused");
        return hub::msg::HubError{"auth_failed", AuthRefused};
    }
    Link& link = links_[client];
    // The nick has to be copied before the account is moved from on the next line.
    link.signed_in_nick = account->nick;
    link.account = std::move(account);
    return std::nullopt;
}

// Returning true lets the hub pass the frame on, false stops it. Sign-in, budget and peer id are
// checked first, then what the frame claims: a name, a room or a backlog. Kinds without a branch
// of their own pass once the common checks hold.
bool ServerCore::on_envelope(Hub::ClientId client, const hub::Envelope& envelope)
{
    Link& link = links_[client];
    const hub::Kind kind = envelope.body.kind();
    // These two have handlers of their own, and a link must be able to send Auth before it has an
    // account.
    if (kind == hub::Kind::Auth || kind == hub::Kind::Rpc) return true;
    auto refuse = [&](const char* why) {
        log_line("hub: link " + std::to_string(client) + ": " + std::string(hub::kind_name(kind)) + " dropped: " + why);
        return false;
    };
    if (!link.account) return refuse("not signed in");
    // Needs the account just checked, since budgets are counted per account. A frame refused
    // further down has still used up its share. No refuse() here, because within_budget does its
    // own, rarer logging.
    if (!within_budget(link, kind)) return false;
    auto own = [&](const std::string& name) { return own_name(link, name); };
    if (link.peer && envelope.from != *link.peer) return refuse("another peer id");
    // Until its hello has pinned the link's peer id, any `from` would pass.
    if (!link.peer && kind != hub::Kind::Hello) return refuse("no hello yet");
    if (auto* hello = std::get_if<hub::msg::Hello>(&envelope.body)) {
        // The name is checked before take_peer, so a hello under a false name cannot claim a peer
        // id.
        if (!own(hello->profile_name)) return refuse("another player's name");
        if (!link.peer && !take_peer(client, link, envelope.from)) return refuse("a peer id another player holds");
        // A player may say goodbye and then hello again on one link; without this reset a later
        // break would not be announced by on_closed.
        link.said_bye = false;
    } else if (auto* update = std::get_if<hub::msg::PeerProfileUpdated>(&envelope.body)) {
        if (!own(update->profile_name)) return refuse("another player's name");
    } else if (auto* chat = std::get_if<hub::msg::Chat>(&envelope.body)) {
        if (!own(chat->from_name)) return refuse("another player's name");
    } else if (auto* history = std::get_if<hub::msg::ChatHistory>(&envelope.body)) {
        return relay_own_history(client, link, envelope, *history);
    } else if (auto* room = std::get_if<hub::msg::RoomCreated>(&envelope.body)) {
        if (!take_room(link, room->room_id)) return refuse("a room id another player holds");
    } else if (auto* sync = std::get_if<hub::msg::RoomSync>(&envelope.body)) {
        if (!take_room(link, sync->room_id)) return refuse("a room id another player holds");
    } else if (kind == hub::Kind::Bye) {
        link.said_bye = true;
    }
    return true;
}

// One log line a minute counts what the budgets dropped, not one a frame.
bool ServerCore::within_budget(const Link& link, hub::Kind kind)
{
    // Kinds without a budget give nullptr and count as within it, yet they still reach the logging
    // below and can bring out a pending count.
    hub::SenderBudget<std::string>* budget = kind == hub::Kind::Chat          ? &chat_budget_
                                             : kind == hub::Kind::ChatHistory ? &history_budget_
                                             : kind == hub::Kind::Hello       ? &hello_budget_
                                                                              : nullptr;
    const auto now = now_();
    const bool within = !budget || budget->take(link.account->id, now);
    // The first drop is logged at once, later ones are summed until a minute has passed. Example:
    // a drop at 0 s logs 1; five more by 40 s wait, and the first frame from 60 s on logs 5. A
    // count of zero leaves the time unset, so a quiet spell does not delay the next line.
    if (!drops_logged_ || now - *drops_logged_ >= std::chrono::minutes(1)) {
        std::size_t dropped = 0;
        for (auto* b : {&chat_budget_, &history_budget_, &hello_budget_, &letter_budget_}) {
            dropped += b->refused();
            b->clear_refused();
        }
        if (dropped > 0) {
            log_line("hub: " + std::to_string(dropped) + " frames and letters over their account's budget dropped");
            drops_logged_ = now;
        }
    }
    return within;
}

bool ServerCore::own_name(const Link& link, const std::string& name)
{
    // After a rename the launcher may still send frames under the nick it signed in with, so both
    // are accepted for as long as the link keeps that sign-in.
    return link.account && (same_name(name, link.account->nick) || same_name(name, link.signed_in_nick));
}

// A peer id is the player's whose account first used it, also while that player is away (its
// launcher keeps the id over a reconnect). The same account's newer link takes it over: the older
// one lost its connection without the server seeing it yet, and its close must not then say
// goodbye for the player who is back.
bool ServerCore::take_peer(Hub::ClientId client, Link& link, const hub::Uuid& peer)
{
    // try_emplace claims an unused id for this account and leaves an existing claim untouched;
    // fresh tells the two apart. on_closed does not erase the claim.
    const auto [first, fresh] = peer_accounts_.try_emplace(peer, link.account->id);
    if (!fresh && first->second != link.account->id) return false;
    for (auto& [id, other] : links_) {
        if (id == client || other.peer != peer) continue;
        if (!other.account || other.account->id != link.account->id) return false;
        // on_closed says goodbye for a link that holds a peer id, so the id is taken away before
        // the drop.
        other.peer.reset();
        if (hub_) hub_->drop(id);
        log_line("hub: link " + std::to_string(client) + " takes over the peer id of link " + std::to_string(id));
    }
    link.peer = peer;
    return true;
}

// A room id is its first announcer's while that account hosts it: another account's room_created
// or room_sync under it would make the sender its host for everyone, and its game's title the
// sender's. An account's older room is let go when it announces another.
bool ServerCore::take_room(const Link& link, const hub::Uuid& room)
{
    const std::string& account = link.account->id;
    // room_hosts_ (room to account) and hosted_rooms_ (account to room) mirror each other and must
    // change together. If an account holding R1 announces R2, R1 is erased from the first map and
    // R2 entered in both; R1 is then free for another account.
    auto held = room_hosts_.find(room);
    if (held != room_hosts_.end()) return held->second == account;
    if (auto previous = hosted_rooms_.find(account); previous != hosted_rooms_.end())
        room_hosts_.erase(previous->second);
    room_hosts_.emplace(room, account);
    hosted_rooms_[account] = room;
    return true;
}

// A backlog goes on with the sender's own lines only: a line under another peer id or name is
// one the server cannot vouch for, and a newcomer would take it as that player's.
bool ServerCore::relay_own_history(Hub::ClientId client, const Link& link, const hub::Envelope& envelope,
                                   const hub::msg::ChatHistory& history)
{
    hub::msg::ChatHistory kept{history.room_id, {}};
    for (const auto& line : history.msgs)
        if (line.from_peer_id == envelope.from && own_name(link, line.from_name)) kept.msgs.push_back(line);
    // Nothing was cut, which includes an empty backlog, so the original frame goes on as it is.
    if (kept.msgs.size() == history.msgs.size()) return true;
    log_line("hub: link " + std::to_string(client) + ": chat_history: " +
             std::to_string(history.msgs.size() - kept.msgs.size()) + " of " + std::to_string(history.msgs.size()) +
             " lines dropped: another player's");
    // The shortened copy keeps the original's version, sender and sequence number. With 10 lines
    // of which 7 are the sender's, those 7 are relayed here and the false below stops the
    // original, or the others would get both. With none left, nothing is sent.
    if (!kept.msgs.empty() && hub_)
        hub_->relay_raw(client, hub::Envelope{envelope.v, envelope.from, envelope.seq, std::move(kept)}.to_json());
    return false;
}

void ServerCore::on_closed(Hub::ClientId client)
{
    // A link that never sent an envelope, request or accepted sign-in has no entry, and nothing to
    // announce.
    auto it = links_.find(client);
    if (it == links_.end()) return;
    // The others would keep a player whose link broke in their lists until they restart.
    if (it->second.peer && !it->second.said_bye && hub_)
        hub_->broadcast_raw(hub::Envelope{1, *it->second.peer, 0, hub::msg::Bye{}}.to_json());
    links_.erase(it);
}

void ServerCore::push_to(const std::string& nick, const hub::LobbyMessage& message)
{
    if (!hub_) return;
    // One account may have several links open, so the search goes on after the first match. With
    // no match nothing is sent.
    for (const auto& [id, link] : links_)
        if (link.account && same_name(link.account->nick, nick)) hub_->send(id, message);
}

// ---- requests ----

Hub::RpcReply ServerCore::answer_rpc(Hub::ClientId client, const hub::msg::Rpc& rpc)
{
    Link& link = links_[client];
    const json& p = rpc.params;
    const std::string& m = rpc.method;
    // Who may read or change what: a request about an owner's data comes from that owner.
    auto is_self = [&](const std::string& name) { return link.account && same_name(link.account->nick, name); };
    auto not_yours = [&] {
        log_line("hub: link " + std::to_string(client) + ": " + m + " for another player refused");
        return failed(link.account ? "нет доступа" : "нужен вход в аккаунт");
    };
    // The order of the branches is the access rule: the first three methods answer anyone, those
    // after the account check need a sign-in, and those after the owner check serve just the
    // caller's own data. A new method belongs below the check it relies on.
    try {
        if (m == "profile_get") {
            auto profile = store_.profile(text_of(p, "name"));
            return ok({{"profile", profile ? *profile : json(nullptr)}});
        }
        if (m == "friend_count") return ok({{"count", store_.friend_count(text_of(p, "peer"))}});
        if (m == "titles_get") {
            // Ids that are not strings or have no title are left out, so the reply can be shorter
            // than the request; each entry therefore carries its game_id.
            json titles = json::array();
            if (p.is_object() && p.contains("game_ids") && p["game_ids"].is_array())
                for (const auto& id : p["game_ids"])
                    if (id.is_string())
                        if (auto t = store_.title(id.get<std::string>()))
                            titles.push_back({{"game_id", id.get<std::string>()}, {"title", *t}});
            return ok({{"titles", titles}});
        }
        if (!link.account) return not_yours();

        if (m == "account_rename") return rename(link, p);
        if (m == "title_put") {
            if (auto reply = put_title(link, p)) return *reply;
            return not_yours();
        }
        if (m == "profile_put") {
            if (!is_self(text_of(p, "name"))) return not_yours();
            // Served to every player who asks: cut as a hello's fields are.
            std::string land = text_of(p, "land_name"), avatar = text_of(p, "avatar_id");
            (void)cut_text(land, hub::LandNameLimit, TextCount::Utf16Units);
            (void)cut_text(avatar, hub::TokenTextLimit, TextCount::Bytes);
            // Built field by field, so extra keys from the client are not stored, and a missing or
            // mistyped field becomes "" or 0.
            json profile{{"updated_ms", int_of(p, "updated_ms")}, {"name", text_of(p, "name")},
                         {"land_name", land}, {"avatar_id", avatar},
                         {"flag_color1", int_of(p, "flag_color1")}, {"flag_color2", int_of(p, "flag_color2")},
                         {"flag_sign", int_of(p, "flag_sign")}, {"difficulty", int_of(p, "difficulty")}};
            store_.put_profile(text_of(p, "name"), profile);
            return ok();
        }
        if (m == "dm_send") {
            const std::string from = text_of(p, "from"), to = text_of(p, "to"), text = text_of(p, "text");
            if (!is_self(from)) return not_yours();
            if (to.empty() || text.empty() || text.size() > TextLimit) return failed("пустое или слишком длинное сообщение");
            // Taken after the checks above, so a malformed letter does not cost the sender any
            // budget.
            if (!letter_budget_.take(link.account->id, now_())) return failed("слишком много сообщений подряд");
            const std::string room_id = text_of(p, "room_id"), room_title = text_of(p, "room_title");
            // The store's returned time, not now_ms(), goes to both the recipient and the sender,
            // so both sides show the same stamp. Storing comes before the push: a recipient
            // without a link gets nothing now and finds the letter through dm_history.
            const std::int64_t ts = store_.add_message({from, to, text, now_ms()}, room_id, room_title);
            push_to(to, hub::msg::DmPush{from, text, ts, room_id, room_title});
            return ok({{"ts_ms", ts}});
        }

        // Everything below is about the owner's own data.
        const std::string owner = text_of(p, "owner");
        if (!is_self(owner)) return not_yours();
        const std::string peer = text_of(p, "peer");
        if (m == "dm_history") {
            json msgs = json::array();
            for (const auto& s : store_.history(owner, peer, HistoryLimit))
                msgs.push_back({{"from", s.from}, {"ts_ms", s.ts_ms}, {"text", s.text}});
            return ok({{"msgs", msgs}});
        }
        if (m == "dm_dialogs") {
            json dialogs = json::array();
            for (const auto& [name, last] : store_.dialogs(owner)) dialogs.push_back({{"peer", name}, {"last_ts_ms", last}});
            return ok({{"dialogs", dialogs}});
        }
        if (m == "dm_import") {
            // contains is false for a missing key and for a non-object, and must come first:
            // operator[] on a const json may not be given a missing key.
            if (!p.contains("msgs") || !p["msgs"].is_array() || p["msgs"].size() > ImportLimit)
                return failed("msgs: не больше 200 сообщений");
            std::int64_t imported = 0;
            for (const auto& msg : p["msgs"]) {
                StoredMessage s{text_of(msg, "from"), text_of(msg, "to"), text_of(msg, "text"), int_of(msg, "ts_ms")};
                // Only the owner's own words: a line to the owner is another player's, and the
                // server holds every such line it relayed already.
                if (s.text.empty() || s.to.empty() || !same_name(s.from, owner)) continue;
                // Counts just the lines the store reports as imported; skipped lines are no error.
                // Of 5 lines, with 2 from another player and 1 the store turns down, the reply
                // says 2.
                if (store_.import_message(s)) ++imported;
            }
            return ok({{"imported", imported}});
        }
        if (m == "relations_get")
            return ok({{"friends", store_.relations(owner, "friend")}, {"blacklist", store_.relations(owner, "black")}});
        if (m == "relation_set") {
            const std::string kind = text_of(p, "kind");
            // "friend" and "black" are the same kinds relations_get reads back; another spelling
            // would be stored where nothing here looks. The boolean test keeps get<bool> from
            // throwing.
            if ((kind != "friend" && kind != "black") || peer.empty() || !p.contains("on") || !p["on"].is_boolean())
                return failed("неверная связь");
            store_.set_relation(owner, peer, kind, p["on"].get<bool>());
            return ok();
        }
        if (m == "note_get") return ok({{"text", store_.note(owner, peer)}});
        if (m == "note_put") {
            if (peer.empty() || text_of(p, "text").size() > TextLimit) return failed("неверная заметка");
            store_.put_note(owner, peer, text_of(p, "text"));
            return ok();
        }
        // Reached just when the request names the caller as owner; otherwise an unknown method has
        // already been answered as access refused.
        log_line("hub: unknown method " + m);
        return failed("unknown method: " + m);
    } catch (const std::exception& e) {
        log_line("hub: " + m + " failed: " + e.what());
        return failed("ошибка сервера");
    }
}

// A game's title is its host's to set and change: the account whose link announced the room of
// that id, or else the account that stored the title first. None: another player's change.
std::optional<Hub::RpcReply> ServerCore::put_title(const Link& link, const json& params)
{
    const std::string id = text_of(params, "game_id");
    if (id.empty() || id.size() > 200) return failed("неверный game_id");
    std::optional<std::string> owner = store_.title_owner(id);
    if (!owner || owner->empty()) {
        // A title stored before titles had owners goes to whoever sets it next.
        owner.reset();
        // Asked just when no owner is stored: a stored owner outranks the room's present host. An
        // id that is no UUID, or whose room nobody holds, leaves owner empty, and the caller
        // becomes the owner below.
        if (auto room = hub::parse_uuid(id))
            if (auto host = room_hosts_.find(room.value()); host != room_hosts_.end()) owner = host->second;
    }
    // Served to every member of the game: cut as a room title that comes over the hub.
    std::string title = text_of(params, "title");
    (void)cut_text(title, hub::TitleLimit, TextCount::Utf16Units);
    if (owner && *owner != link.account->id) {
        // Every member of a room puts its game's title as it starts: the host's, unchanged.
        if (store_.title(id) == title) return ok();
        return std::nullopt;
    }
    store_.put_title(id, title, link.account->id);
    return ok();
}

Hub::RpcReply ServerCore::rename(Link& link, const json& params)
{
    const std::string nick = text_of(params, "nick");
    if (!fit_name(nick)) return failed("Ник: от 1 до 32 знаков, без пробелов по краям");
    if (store_.taken({}, {}, nick, link.account->id) != Store::Taken::None) return failed("Ник уже занят");
    // A copy, because the loop below overwrites link.account's nick as well, and the broadcast
    // needs the old one.
    const std::string old_nick = link.account->nick;
    // The store goes first: if it throws, the links keep the old nick and nobody is told of a
    // change.
    store_.rename(*link.account, nick);
    // Every link of the account gets the new nick, not just the one that asked. signed_in_nick
    // stays as it was, which is what lets own_name accept the old nick.
    for (auto& [id, other] : links_)
        if (other.account && other.account->id == link.account->id) other.account->nick = nick;
    if (hub_) hub_->broadcast(hub::msg::NickChanged{old_nick, nick, link.account->id});
    return ok({{"account_id", link.account->id}, {"nick", nick}});
}

}  // namespace vt::local_server
