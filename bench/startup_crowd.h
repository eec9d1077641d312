#pragma once
// The lobby as players meet it, one scene a start, against a loopback hub of the benchmark's
// own on the end-to-end port: empty, a full chat (read again after more lines) and a crowded
// players panel, each read at the same age by process and kind of memory.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "hub/loopback_hub.h"
#include "net/hub/envelope.h"
#include "startup_support.h"
#include "tls/test_ca.h"

namespace vt::test {
class LoopbackHub;
class TestCa;
}  // namespace vt::test

namespace vt::bench {

// A loopback hub on the end-to-end port that takes every login and answers the launcher's
// requests with their local fallbacks, each hello with the peers said hello so far.
std::unique_ptr<vt::test::LoopbackHub> crowd_hub(const vt::test::TestCa& ca);

// The launcher signed in at that hub through its login window, in the lobby.
std::optional<LobbyLauncher> signed_in(const fs::path& launcher_exe, const fs::path& scratch, const fs::path& release,
                                       const vt::test::TestCa& ca, const std::string& login,
                                       const std::map<std::string, std::string>& env = {});

struct Crowded {
    TreeMemory at;  // LateMark after the scene was set
    std::optional<TreeMemory> churned;  // the full chat after more lines, a line in and a line out;
                                        // the players after their churn
    double churn_cpu_pct = 0;  // the tree's share of one core over the players' churn
    int churn_events = 0;      // players events the page got over it
    std::optional<Memory> web_peak;  // the web process's highest PSS and anonymous PSS read after `at`
    double cpu_pct = 0;  // the CPU scenes: the tree's share of a core, and the launcher's and web process's
    double ui_pct = 0, web_pct = 0;
};

struct CrowdRound {
    Crowded empty, chat, players;
};

// The three scenes of one round, in turn, printed with their gaps to the empty lobby; the
// end-to-end port must be free meanwhile. `release` holds the game files to install.
std::optional<CrowdRound> run_crowd_round(const fs::path& launcher_exe, const fs::path& scratch, const fs::path& release,
                                          int round);

// How long after the lobby shows its CPU is read: the letter's toast and the players' first
// drawing are over by then.
inline constexpr auto CpuSettle = std::chrono::seconds(15);

// Player number i of the crowd, and the list of the first `count` of them as the hub sends it.
vt::hub::Uuid crowd_peer(int i);
vt::hub::msg::PeerList crowd(int count);

// A page script: whether the players panel holds `count` rows (it draws only those near its view).
std::string players_shown(int count);

// One letter from a player who is not online, which the player leaves unread.
std::string letter_frame();

// A loopback hub on the end-to-end port that takes every login and answers the launcher's
// requests so that it takes its local fallbacks.
std::unique_ptr<vt::test::LoopbackHub> lobby_hub(const vt::test::TestCa& ca);

// The launcher signed in at that hub as `login`, in the lobby; every band picture is the
// same size (so a start's pick moves no reading).
std::optional<LobbyLauncher> signed_in_lobby(const fs::path& launcher_exe, const fs::path& scratch, const fs::path& release,
                                             const vt::test::TestCa& ca, const std::string& login,
                                             const std::map<std::string, std::string>& env = {});

}  // namespace vt::bench
