#pragma once
// Starting the game: the game folder, the network, solo and local-test starts and
// launch_vormu, with the tasks that follow a started game (log upload, chat bridge, the local
// test's exit watcher). The starts run on the GTK thread; the tasks run detached on the task
// runtime, linked only by the game's GameExitFlag.

#include "base/result.h"
#include "cmds/app_state.h"
#include "cmds/call.h"
#include "game/chat_spool.h"
#include "game/exit_flag.h"
#include "net/hub/room_settings.h"
#include "net/hub/uuid.h"
#include "platform/process.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::cmds {

class TaskRuntime;

// root/code/Wex when it holds Vormu.exe; else the build's development folder when that holds
// one; else root/code/Wex all the same. Computed afresh on every call.
std::filesystem::path game_dir(const std::filesystem::path& launcher_dir);
// Nothing, or the three-line text naming the missing executable.
Result<void> game_exe_path(const std::filesystem::path& game_dir);
// save/auto_lan with its parents; a failure is only logged.
void ensure_save_dirs(const std::filesystem::path& game_dir);

// What a start needs of the command's environment.
struct GameContext {
    shell::AppControl* app = nullptr;
    std::shared_ptr<AppState> state;  // none before the set-up hook placed it
    std::filesystem::path game_dir;
    TaskRuntime* tasks = nullptr;
    game::Timings timings() const { return state ? state->game_timings : game::Timings{}; }
};
GameContext game_context(const Call& call);

// Starts a network (host, client) or solo game; with a session id it starts the log upload and,
// for a room or a local test, the chat bridge task.
Result<void> launch_game(const GameContext& ctx, const game::ChatSpoolTarget& target, std::string_view role,
                         std::string_view extra, std::string_view session_id, std::string token,
                         std::uint8_t disp_mode);
// Only starts the process (host or client) and hands it over.
Result<platform::StartedProcess> spawn_game(const std::filesystem::path& game_dir, std::string_view role,
                                            std::string_view extra, std::optional<std::uint8_t> slot,
                                            std::uint8_t disp_mode);
// Every `period` asks whether the game has ended; then raises the flag and ends.
boost::asio::awaitable<void> watch_child_process(platform::StartedProcess game, game::GameExitFlag::Sender exit,
                                                 std::chrono::milliseconds period);

// The title row (when the title is not blank) and "title_put" to the hub; never fails.
void set_game_title(AppState& state, const std::string& game_id, const std::string& title);
void minimize_main_window(shell::AppControl* app);

Result<void> lobby_launch_game(const GameContext& ctx, const hub::Uuid& room_id, std::optional<std::uint8_t> disp);
Result<void> lobby_spawn_vormu_client(const GameContext& ctx, const hub::Uuid& room_id, std::uint32_t seed,
                                      std::vector<hub::Uuid> members, std::optional<std::uint8_t> disp);

// The own player of the solo and local-test starts, as the page sends it.
struct OwnPlayer {
    std::string name;
    std::string land;
    std::uint8_t color1 = 0;
    std::uint8_t color2 = 0;
    std::uint16_t sign = 0;
    std::uint16_t avatar = 0;
};

struct SoloStart {
    OwnPlayer self;
    std::optional<std::uint8_t> difficulty;
    hub::RoomSettings settings;
    std::optional<std::string> load_game_id;
    std::optional<std::uint32_t> load_turn;
    std::optional<std::string> title;
    std::optional<std::uint8_t> disp;
};
// Answers the session id.
Result<std::string> launch_solo(const GameContext& ctx, SoloStart start);

Result<void> launch_local_test(const GameContext& ctx, const OwnPlayer& self, const std::string& opp_name,
                               const std::string& opp_land, hub::RoomSettings settings,
                               std::optional<std::uint8_t> disp);
Result<void> launch_local_test_load(const GameContext& ctx, const OwnPlayer& self, const std::string& game_id,
                                    std::uint32_t turn, bool continue_branch, std::optional<std::uint8_t> disp);
Result<void> launch_vormu(const GameContext& ctx, const std::string& role, const std::optional<std::string>& host_ip,
                          std::optional<std::uint8_t> disp);

// Computer players a solo map allows: its players minus one, at least one.
std::uint8_t solo_ai_limit(std::uint8_t map_size_index);
// (Unix ms mod 9000) + 1; 2 before 1970.
std::uint32_t solo_seed();

}  // namespace vt::cmds
