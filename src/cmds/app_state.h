#pragma once
// AppState: what every command reaches through the shell's state store: the local database,
// the lobby service and this launcher's game chat bridge. Created once by the set-up hook,
// never replaced; the members are safe to use from any thread (each guards itself).

#include "base/result.h"
#include "db/db.h"
#include "game/chat_spool.h"
#include "game/timings.h"
#include "net/lobby/net_service.h"

#include <filesystem>
#include <memory>

namespace vt::cmds {

struct AppState {
    // `bridge`: the one the configuration's room-chat mirror writes into; none makes a new one.
    explicit AppState(db::Db database, lobby::NetServiceConfig net_config = {},
                      std::shared_ptr<game::ChatBridge> bridge = nullptr)
        : db(std::move(database)),
          page_events(net_config.events),
          chat_bridge(bridge ? std::move(bridge) : std::make_shared<game::ChatBridge>()),
          net(std::move(net_config)) {}

    db::Db db;
    lobby::EventSink page_events;  // the shell's event sink, also while the lobby is stopped
    std::shared_ptr<game::ChatBridge> chat_bridge;
    game::Timings game_timings;  // the periods of the tasks that follow a started game
    lobby::NetService net;       // stopped until lobby_start
};

// The database file in the application data folder: lobby.db, or lobby.<instance>.db.
std::filesystem::path database_path(const std::filesystem::path& app_data_dir);

// Opens and migrates the database in `app_data_dir` (which must exist) and builds the state
// with a stopped lobby service that will talk to the hub and emit as `net_config` says.
// Error: "open <path>: <SQLite error>".
Result<std::shared_ptr<AppState>> open_app_state(const std::filesystem::path& app_data_dir,
                                                 lobby::NetServiceConfig net_config = {},
                                                 std::shared_ptr<game::ChatBridge> bridge = nullptr);

}  // namespace vt::cmds
