#pragma once
// The task that follows every started network or solo game: it uploads the game's logs while
// the game runs and once more after it has ended, and it is the one that notices the end.
// Runs detached on the task runtime; nobody waits for it and it reports to nobody.

#include "game/exit_flag.h"
#include "platform/process.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <string>

namespace vt::logs_upload {

// What the passes of one game share. The uploads keep their own progress here.
struct UploadState {
    std::string session_id;  // the room id text of a network game, the session id of a solo game
    std::filesystem::path game_dir;
    std::string token;  // empty without an account
    std::chrono::system_clock::time_point launch_time;
};

// One upload pass; `last` after the game has ended.
boost::asio::awaitable<void> upload_pass(UploadState& state, bool last);

// Every `period`, the first one a period after the start: asks without waiting whether the
// game has ended (a failed query counts as ended); when it has, raises the flag before that
// pass's upload, and ends after that pass, dropping the sender and the process.
boost::asio::awaitable<void> run(platform::StartedProcess game, UploadState state, game::GameExitFlag::Sender exit,
                                 std::chrono::milliseconds period);

}  // namespace vt::logs_upload
