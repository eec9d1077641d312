/*
 * Prepares the state the commands share: it names the database file, derives the server addresses
 * from one host name, and opens the database first, so a failed open returns its error before any
 * AppState is built.
 */
#include "cmds/app_state.h"

#include "platform/launcher_log.h"

namespace vt::cmds {

std::filesystem::path database_path(const std::filesystem::path& app_data_dir)
{
    return app_data_dir / platform::instance_file_name("lobby", "db");
}

CommandSettings settings_for_host(const std::string& server_host)
{
    CommandSettings s;
    s.account.api_base = vt::account::api_base_for_host(server_host);
    if (!server_host.empty())
        s.server_base = "https://" + server_host;
    return s;
}

Result<std::shared_ptr<AppState>> open_app_state(const std::filesystem::path& app_data_dir,
                                                 lobby::NetServiceConfig net_config, CommandSettings settings,
                                                 std::shared_ptr<game::ChatBridge> bridge)
{
    const std::filesystem::path file = database_path(app_data_dir);
    auto db = db::Db::open(file);
    if (!db)
        return db.error();
    return std::make_shared<AppState>(std::move(db).value(), file, std::move(net_config), std::move(settings),
                                      std::move(bridge));
}

}  // namespace vt::cmds
