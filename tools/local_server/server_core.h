#pragma once
// ServerCore: the answers of the local trial server on top of the loopback hub's relay: the
// account routes under "/api", the sign-in of hub links by their token, the hub's requests
// over the Store, and its own pushes (nick_changed, dm_push, a bye for a link that broke).
// Everything runs on the hub's one thread, so nothing here takes a lock.

#include "store.h"

#include "hub/loopback_hub.h"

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
    // a hello under another name, an envelope under another link's peer id.
    bool on_envelope(Hub::ClientId client, const hub::Envelope& envelope);
    void on_closed(Hub::ClientId client);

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
    void push_to(const std::string& nick, const hub::LobbyMessage& message);

    Store& store_;
    Hub* hub_ = nullptr;
    std::map<Hub::ClientId, Link> links_;
};

}  // namespace vt::local_server
