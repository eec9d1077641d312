#pragma once
// ServerCore: the answers of the local trial server on top of the loopback hub's relay: the
// account routes under "/api", the sign-in of hub links by their token, the hub's requests
// over the Store, and its own pushes (nick_changed, dm_push, a bye for a link that broke).
// Everything runs on the hub's one thread, so nothing here takes a lock.

#include "store.h"

#include "hub/loopback_hub.h"
#include "net/hub/sender_budget.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace vt::local_server {

class ServerCore {
public:
    using Hub = test::LoopbackHub;

    explicit ServerCore(Store& store) : store_(store) {}

    // Routes "/api/" and sets the hub's hooks; the hub must outlive neither this nor the store.
    void attach(Hub& hub);

    Hub::HttpAnswer answer_api(const Hub::HttpRequest& request);
    Hub::RpcReply answer_rpc(Hub::ClientId client, const hub::msg::Rpc& rpc);
    std::optional<hub::msg::HubError> check_auth(Hub::ClientId client, const hub::msg::Auth& auth);
    // False for what the link may not send: anything but auth and requests before its sign-in,
    // anything but a hello before its hello, a hello under another name or under a peer id
    // another player's account used first, an envelope under another link's peer id, a room
    // announced under a room id another account holds, and chat lines, chat histories and
    // hellos past their account's budget. A chat_history goes on with the sender's own lines
    // alone.
    bool on_envelope(Hub::ClientId client, const hub::Envelope& envelope);
    void on_closed(Hub::ClientId client);

    using Clock = std::chrono::steady_clock;
    // The clock of the budgets (tests hold it still).
    void set_clock(std::function<Clock::time_point()> now) { now_ = std::move(now); }

private:
    struct Link {
        std::optional<Account> account;  // after an accepted auth
        std::string signed_in_nick;      // the nick then: a session keeps its name over a rename
        std::optional<hub::Uuid> peer;   // after its hello
        bool said_bye = false;
    };

    Hub::HttpAnswer sign_up(const nlohmann::json& body);
    Hub::HttpAnswer sign_in(const nlohmann::json& body);
    Hub::HttpAnswer signed_in_reply(const Account& account);
    Hub::RpcReply rename(Link& link, const nlohmann::json& params);
    std::optional<Hub::RpcReply> put_title(const Link& link, const nlohmann::json& params);
    static bool own_name(const Link& link, const std::string& name);
    bool take_peer(Hub::ClientId client, Link& link, const hub::Uuid& peer);
    bool take_room(const Link& link, const hub::Uuid& room);
    bool relay_own_history(Hub::ClientId client, const Link& link, const hub::Envelope& envelope,
                           const hub::msg::ChatHistory& history);
    void push_to(const std::string& nick, const hub::LobbyMessage& message);

    Store& store_;
    Hub* hub_ = nullptr;
    std::map<Hub::ClientId, Link> links_;
    // The account each peer id was first used by, for the server's life: a dropped player's id
    // stays its own until it is back.
    std::map<hub::Uuid, std::string> peer_accounts_;
    // The room each account announced last (a host holds one), and its announcer: the first
    // account to announce a room id holds it, and its game's title is that host's.
    std::map<std::string, hub::Uuid> hosted_rooms_;
    std::map<hub::Uuid, std::string> room_hosts_;
    // What each account may have relayed, as a launcher takes it in: a few chat lines a second,
    // the backlogs it answers hellos with, its own hellos, its letters.
    bool within_budget(const Link& link, hub::Kind kind);
    std::function<Clock::time_point()> now_ = [] { return Clock::now(); };
    hub::SenderBudget<std::string> chat_budget_{{3, 6}};
    hub::SenderBudget<std::string> history_budget_{{10.0 / 60, 10}};
    hub::SenderBudget<std::string> hello_budget_{{0.5, 10}};  // a hello also re-announces a profile
    hub::SenderBudget<std::string> letter_budget_{{1, 10}};
    std::optional<Clock::time_point> drops_logged_;
};

}  // namespace vt::local_server
