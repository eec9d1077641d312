#pragma once
// The task that follows every started network or solo game: it uploads the game's logs while
// the game runs and once more after it has ended, and it is the one that notices the end.
// Runs detached on the task runtime; nobody waits for it and it reports to nobody.
//
// Each pass sends what is new in each log file since the last pass as chunks of at most
// 768 KiB (64 per file per pass), one POST each to /api/logs/<session id>. The file is opened
// for each chunk and closed before the request goes out, so the game's log is never held open
// while the upload waits on the network. The account token goes into a header only, never
// into a log line.

#include "game/exit_flag.h"
#include "platform/process.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace vt::logs_upload {

inline constexpr std::uint64_t ChunkBytes = 786'432;
inline constexpr int ChunksPerFilePerPass = 64;

// What the passes of one game share. The uploads keep their own progress here.
struct UploadState {
    std::string session_id;  // the room id text of a network game, the session id of a solo game
    std::filesystem::path game_dir;
    std::string token;  // empty without an account
    std::chrono::system_clock::time_point launch_time;
    std::string base_url{};  // "https://" + the server host; empty: nothing is sent

    // A request waits at most this long to connect and this long in all; a time-out counts
    // as no response, so the passes (and with them the exit detection) go on.
    std::chrono::milliseconds connect_limit{15'000};
    std::chrono::milliseconds request_limit{120'000};

    // Filled as the passes go: the proxy looked up at the first request, and per file name the
    // next byte to send (a name without an entry starts at 0).
    std::optional<std::optional<std::string>> proxy{};
    std::map<std::string, std::uint64_t> offsets{};
};

// One upload pass; `last` after the game has ended.
boost::asio::awaitable<void> upload_pass(UploadState& state, bool last);

// Every `period`, the first one a period after the start: asks without waiting whether the
// game has ended (a failed query counts as ended); when it has, raises the flag before that
// pass's upload, and ends after that pass, dropping the sender and the process.
boost::asio::awaitable<void> run(platform::StartedProcess game, UploadState state, game::GameExitFlag::Sender exit,
                                 std::chrono::milliseconds period);

}  // namespace vt::logs_upload
