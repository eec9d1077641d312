#pragma once
// AppState: what every command reaches through the shell's state store: the local database,
// the lobby service, this launcher's game chat bridge, the account token and the settings of
// the server-backed commands. Created once by the set-up hook, never replaced; every member is
// safe to use from any thread (each guards itself).

#include "account/client.h"
#include "account/token_store.h"
#include "base/result.h"
#include "db/db.h"
#include "game/chat_spool.h"
#include "game/timings.h"
#include "net/lobby/net_service.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace vt::cmds {

// How long a hub request waits for its reply, counted from the hand-off to the transport.
inline constexpr std::chrono::milliseconds HubRpcLimit{10'000};

// Fixed for the life of the state. Tests shorten the limits.
struct CommandSettings {
    vt::account::AccountConfig account;  // the account API base and its time-outs
    std::chrono::milliseconds hub_rpc_limit = HubRpcLimit;
    std::string server_base;        // "https://" + the server host: the updates and the log upload
    std::string update_public_key;  // the key of the update documents, base64; empty refuses them all
};

// The settings for the build's server host. An empty host (none set) leaves every address
// empty, and the commands then send nothing anywhere.
CommandSettings settings_for_host(const std::string& server_host);

struct AppState {
    // `bridge`: the one the configuration's room-chat mirror writes into; none makes a new one.
    AppState(db::Db database, std::filesystem::path database_file, lobby::NetServiceConfig net_config = {},
             CommandSettings command_settings = {}, std::shared_ptr<game::ChatBridge> bridge = nullptr)
        : db(std::move(database)),
          page_events(net_config.events),
          chat_bridge(bridge ? std::move(bridge) : std::make_shared<game::ChatBridge>()),
          net(std::move(net_config)),
          settings(std::move(command_settings)),
          token(db, std::move(database_file))
    {
    }

    db::Db db;
    lobby::EventSink page_events;  // the shell's event sink, also while the lobby is stopped
    std::shared_ptr<game::ChatBridge> chat_bridge;
    game::Timings game_timings;  // the periods of the tasks that follow a started game
    lobby::NetService net;       // stopped until lobby_start
    const CommandSettings settings;
    vt::account::TokenStore token;  // depends-on: db
};

// The database file in the application data folder: lobby.db, or lobby.<instance>.db.
std::filesystem::path database_path(const std::filesystem::path& app_data_dir);

// Opens and migrates the database in `app_data_dir` (which must exist) and builds the state
// with a stopped lobby service that will talk to the hub and emit as `net_config` says.
// Error: "open <path>: <SQLite error>".
Result<std::shared_ptr<AppState>> open_app_state(const std::filesystem::path& app_data_dir,
                                                 lobby::NetServiceConfig net_config = {},
                                                 CommandSettings settings = {},
                                                 std::shared_ptr<game::ChatBridge> bridge = nullptr);

}  // namespace vt::cmds
