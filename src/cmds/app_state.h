#pragma once
// AppState: what every command reaches through the shell's state store: the local database
// and the lobby service. Created once by the set-up hook, never replaced; both members are
// safe to use from any thread (each guards itself).

#include "base/result.h"
#include "db/db.h"
#include "net/lobby/net_service.h"

#include <filesystem>
#include <memory>

namespace vt::cmds {

struct AppState {
    explicit AppState(db::Db database, lobby::NetServiceConfig net_config = {})
        : db(std::move(database)), net(std::move(net_config)) {}

    db::Db db;
    lobby::NetService net;  // stopped until lobby_start
};

// The database file in the application data folder: lobby.db, or lobby.<instance>.db.
std::filesystem::path database_path(const std::filesystem::path& app_data_dir);

// Opens and migrates the database in `app_data_dir` (which must exist) and builds the state
// with a stopped lobby service that will talk to the hub and emit as `net_config` says.
// Error: "open <path>: <SQLite error>".
Result<std::shared_ptr<AppState>> open_app_state(const std::filesystem::path& app_data_dir,
                                                 lobby::NetServiceConfig net_config = {});

}  // namespace vt::cmds
