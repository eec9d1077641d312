#pragma once
// AppState: what every command reaches through the shell's state store: the local database,
// the lobby service, the account token and the settings of the server-backed commands.
// Created once by the set-up hook, never replaced; every member is safe to use from any
// thread (each guards itself).

#include "account/client.h"
#include "account/token_store.h"
#include "base/result.h"
#include "db/db.h"
#include "net/lobby/net_service.h"

#include <chrono>
#include <filesystem>
#include <memory>

namespace vt::cmds {

// How long a hub request waits for its reply, counted from the hand-off to the transport.
inline constexpr std::chrono::milliseconds HubRpcLimit{10'000};

// Fixed for the life of the state. Tests shorten the limits.
struct CommandSettings {
    vt::account::AccountConfig account;  // the account API base and its time-outs
    std::chrono::milliseconds hub_rpc_limit = HubRpcLimit;
};

struct AppState {
    AppState(db::Db database, std::filesystem::path database_file, lobby::NetServiceConfig net_config = {},
             CommandSettings command_settings = {})
        : db(std::move(database)),
          net(std::move(net_config)),
          settings(std::move(command_settings)),
          token(db, std::move(database_file))
    {
    }

    db::Db db;
    lobby::NetService net;  // stopped until lobby_start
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
                                                 CommandSettings settings = {});

}  // namespace vt::cmds
