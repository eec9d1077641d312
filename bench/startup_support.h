#pragma once
// What the start-up benchmark's rounds share: starting the launcher and the bare window, each
// in a fresh home and data folder, signing up in the launcher through WebDriver, and reading a
// process tree's memory and CPU time from /proc. Everything here runs on the benchmark's thread.

#include <sys/types.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../tests/local_server/server_process.h"
#include "fs/temp_dir.h"
#include "webdriver.h"
#include "x11_probe.h"

namespace vt::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto LateMark = 20s;  // the bare window's PSS; the launcher's in the lobby
constexpr auto MapDeadline = 30s;
constexpr const char* LauncherTitle = "Vormu Talisbern - Lobby";
constexpr const char* BareTitle = "bare webview";
constexpr const char* DrawnMark = "login-window-drawn";

double ms_since(Clock::time_point t);
double epoch_ms();
void sleep_until(Clock::time_point t);

// The one-minute load average, for the record of each round.
double load_average();
double median(std::vector<double> v);

// ---- processes started by the benchmark ----

struct Started {
    pid_t pid = -1;
    Clock::time_point at;
    double at_epoch_ms = 0;
    fs::path out;  // its standard output
};

// `exe` in a process group of its own, with a fresh home and data folder under `scratch` (and
// `env` on top of this environment), its standard output in scratch/stdout.txt.
std::optional<Started> start_fresh(const std::string& exe, const fs::path& scratch,
                                   const std::map<std::string, std::string>& env = {});

// Ends the process's group: SIGTERM, then SIGKILL after 2 s.
void stop(pid_t pid);

// The time from `from` to a viewable top-level window of that title, or none (also when the
// process ended first).
std::optional<double> wait_mapped(pid_t pid, Clock::time_point from, const std::string& title);

// "drawn <epoch ms>" from the bare window's standard output.
std::optional<double> bare_drawn_epoch(const fs::path& out);

// ---- a process tree, read from /proc ----

double tree_pss_mib(pid_t root);

// User and system CPU seconds of the tree, with what its ended children left to their parents.
double tree_cpu_s(pid_t root);

// CPU seconds of the launcher itself, of its web processes and of its network process (with
// what their ended children left them), and of the tree's other processes (a game it started);
// with the minor page faults of the launcher and of its web processes.
struct TreeCpu {
    double ui = 0, web = 0, network = 0, other = 0;
    double ui_faults = 0, web_faults = 0;
};
TreeCpu tree_cpu_by_process(pid_t root);

// Percent of one core the tree uses over `span`, with `meanwhile` called until it ends (it
// answers when to be called again).
double cpu_share(pid_t root, Clock::duration span);
double cpu_share(pid_t root, Clock::duration span, const std::function<Clock::time_point()>& meanwhile);

// Proportional set size by kind, summed over processes.
struct Memory {
    double pss = 0, anon = 0, file = 0;
};

struct TreeMemory {
    Memory tree, ui, web, network;  // the whole tree; the launcher itself; its web and network processes
};

TreeMemory tree_memory(pid_t root);

// ---- the launcher through WebDriver ----

// A launcher in a folder of its own (scratch/launcher, beside its home and data folder),
// started by WebDriver; `pid` and `in_lobby` are set once it is in the lobby.
struct LobbyLauncher {
    std::unique_ptr<vt::test::WebDriverServer> driver;
    std::unique_ptr<vt::test::WebDriverSession> page;
    fs::path exe;
    std::string data_home;
    pid_t pid = -1;
    Clock::time_point in_lobby;
};

// A copy of the launcher under root/launcher: its log and install root go there.
fs::path copy_launcher(const fs::path& launcher_exe, const fs::path& root);

// Starts a copy of `launcher_exe` with the game files of `release_files` installed beside it,
// trusting `ca_file`, with `env` on top of its environment. `at_start` runs right before the
// session starts the launcher.
std::optional<LobbyLauncher> start_launcher(const fs::path& launcher_exe, const fs::path& scratch,
                                            const fs::path& release_files, const fs::path& ca_file,
                                            const std::function<void(const LobbyLauncher&)>& at_start = {},
                                            const std::map<std::string, std::string>& env = {});

bool type_into(vt::test::WebDriverSession& page, const std::string& label, const std::string& text);

std::string login_drawn_check();

// Waits for the lobby and finds the launcher's process; false when either fails.
bool wait_for_lobby(LobbyLauncher& s);

// Signs up a new player in the login window and waits for the lobby; false when it fails.
bool sign_up_into_lobby(LobbyLauncher& s, const std::string& login);

// ---- the drawing path ----

// How a start chose to draw: from the launcher's log, or the bare window's first line
// ("gl compositing <0|1> <record|probe|late>", drawn the way the launcher draws).
struct GlPath {
    bool known = false;  // a decision was found
    bool compositing = true;
    bool late = false;  // a first start whose probe did not answer in time
    bool from_record = false;
};
GlPath launcher_gl_path(const fs::path& log);
GlPath bare_gl_path(const fs::path& out);

// The path every start is expected to take, asked once of this machine through the launcher's
// own probe (set_up does it). With $BENCH_GL_RECORD unset each fresh data folder starts with
// that answer's record in place; with "none" every start is a first start.
struct GlExpectation {
    bool compositing = true;
    std::string renderer;
    bool first_starts = false;
    std::string record;  // the record put in each fresh data folder; empty: none
};
bool set_up_gl(const fs::path& launcher_exe);
const GlExpectation& gl_expected();

// A start that decided otherwise than expected, or that left GL rasteriser threads in its own
// process where it was to draw without GL.
bool gl_path_differs(const GlPath& p, int rasteriser_threads);

// Starts counted by their path.
struct GlTally {
    int starts = 0, late = 0, differs = 0;
    void count(const GlPath& p, int rasteriser_threads);
    std::string text() const;  // "1 late, 0 drawn otherwise of 9"
};

// ---- rounds ----

// Whether the display takes a connection within `deadline` (a shared machine's X server is,
// once in a while, not there for a moment: xvfb-run's server resets when its last client goes).
bool display_answers(Clock::duration deadline);

// A start that shows no window or no first frame (on a machine shared with other X servers,
// once in a while the display is not there for it) is tried again in a fresh folder:
// run(scratch/try<i>, i) until one gives a value. Each attempt waits up to 10 s for the display.
// Every failed attempt is printed and counted (failed_attempts()); a start that drew another
// way is no failure and is never tried again.
constexpr int Attempts = 3;
int& failed_attempts();

template <typename Run>
auto with_attempts(const fs::path& scratch, Run run) -> decltype(run(scratch, 0))
{
    for (int i = 0; i < Attempts; ++i) {
        if (display_answers(10s))
            if (auto m = run(scratch / ("try" + std::to_string(i)), i))
                return m;
        ++failed_attempts();
        std::fprintf(stderr, "attempt %d in %s failed%s\n", i + 1, scratch.c_str(), i + 1 < Attempts ? "; trying again" : "");
    }
    return std::nullopt;
}

int rounds_from(const char* variable, int fallback);

// What a benchmark's rounds start from: a temp dir with copies of the launcher (the build's, or
// $BENCH_LAUNCHER) and the bare window, taken once so a build during the rounds changes nothing,
// and the local server on the end-to-end port, whose release names the same launcher.
struct Setup {
    explicit Setup(const std::string& prefix) : dir(prefix) {}
    vt::test::TempDir dir;
    fs::path launcher_exe, bare_exe;
    fs::path server_dir;
    std::optional<vt::test::ServerProcess> local_server;  // ends before dir is removed
};

// Null, with the benchmark skipped, without an X display or when the local server does not
// get the port. `prefix` names the temp dir.
std::unique_ptr<Setup> set_up(benchmark::State& state, const std::string& prefix);

// Starts the local server again unless it runs; false when it does not listen on the
// end-to-end port (another run may hold it).
bool serve_locally(Setup& setup);

// What the window drew, from the X server's damage reports over `events` events: the drawings
// (the reports of one server time), the rectangles and their area, and the most frequent sizes.
std::string drawn_summary(const std::vector<vt::test::X11Rect>& rects, int events);

}  // namespace vt::bench
