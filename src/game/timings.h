#pragma once
// The periods of the tasks that follow a started game. Tests shrink them; the product uses
// the defaults.

#include <chrono>

namespace vt::game {

struct Timings {
    std::chrono::milliseconds bridge_pass = std::chrono::seconds(1);     // chat bridge reads the game's files
    std::chrono::milliseconds exit_watch = std::chrono::seconds(2);      // local test's exit watcher
    std::chrono::milliseconds upload_pass = std::chrono::seconds(15);    // log upload, which notices the end
    std::chrono::milliseconds local_test_gap = std::chrono::seconds(4);  // host start to client start
};

}  // namespace vt::game
