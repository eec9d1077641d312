// Start-up of the end-to-end launcher (vormu-lobby-e2e) on a fresh data folder: the time
// from starting it to its window being mapped, and the proportional set size (PSS) of it and
// its web processes 5 s later, beside a bare WebKitGTK window showing a one-element
// custom-scheme page (bench_bare_webview). One run of each; the counters carry both and
// their ratios. Needs an X display (xvfb-run).

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fs/temp_dir.h"
#include "x11_probe.h"

extern char** environ;

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto SettleTime = std::chrono::seconds(5);
constexpr auto MapDeadline = std::chrono::seconds(30);

struct Started {
    pid_t pid = -1;
    Clock::time_point at;
};

std::optional<Started> spawn(const std::string& exe, const std::map<std::string, std::string>& extra)
{
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string s(*e);
        auto eq = s.find('=');
        if (eq != std::string::npos)
            env[s.substr(0, eq)] = s.substr(eq + 1);
    }
    for (const auto& [k, v] : extra)
        env[k] = v;
    std::vector<std::string> entries;
    for (const auto& [k, v] : env)
        entries.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : entries)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string arg0 = exe;
    char* argv[] = {arg0.data(), nullptr};

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);  // its own group, ended as one
    posix_spawnattr_setpgroup(&attr, 0);
    Started s;
    s.at = Clock::now();
    int rc = posix_spawn(&s.pid, exe.c_str(), nullptr, &attr, argv, envp.data());
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return std::nullopt;
    return s;
}

// The time from the start to a viewable top-level window of that title, or none.
std::optional<double> wait_mapped(const Started& s, const std::string& title)
{
    while (Clock::now() - s.at < MapDeadline) {
        for (const auto& w : vt::test::find_x11_windows(s.pid, title))
            if (w.viewable)
                return std::chrono::duration<double, std::milli>(Clock::now() - s.at).count();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::nullopt;
}

pid_t parent_of(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    auto close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream rest(stat.substr(close + 2));
    char state;
    pid_t ppid = -1;
    rest >> state >> ppid;
    return ppid;
}

// PSS in KiB of the process and all its descendants (the web processes are children).
long tree_pss_kib(pid_t root)
{
    std::vector<pid_t> all;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
            all.push_back(std::stoi(name));
    }
    long total = 0;
    for (pid_t pid : all) {
        bool inside = false;
        for (pid_t p = pid; p > 1; p = parent_of(p))
            if (p == root) {
                inside = true;
                break;
            }
        if (!inside)
            continue;
        std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("Pss:", 0) == 0)
                total += std::stol(line.substr(4));
    }
    return total;
}

void stop(const Started& s)
{
    kill(-s.pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(s.pid, nullptr, WNOHANG) == s.pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(-s.pid, SIGKILL);
    waitpid(s.pid, nullptr, 0);
}

struct Measured {
    double map_ms = 0;
    double pss_mib = 0;
};

std::optional<Measured> measure(const std::string& exe, const std::string& title, const fs::path& scratch)
{
    fs::create_directories(scratch / "home");
    fs::create_directories(scratch / "data");
    auto s = spawn(exe, {{"HOME", (scratch / "home").string()}, {"XDG_DATA_HOME", (scratch / "data").string()}});
    if (!s)
        return std::nullopt;
    auto mapped = wait_mapped(*s, title);
    if (!mapped)
        std::fprintf(stderr, "%s: no viewable window \"%s\" of pid %d\n", exe.c_str(), title.c_str(), static_cast<int>(s->pid));
    std::optional<Measured> m;
    if (mapped) {
        std::this_thread::sleep_for(SettleTime);
        m = Measured{*mapped, tree_pss_kib(s->pid) / 1024.0};
    }
    stop(*s);
    return m;
}

void BM_StartupToMappedWindowAndPss(benchmark::State& state)
{
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs an X display (run under xvfb-run)");
        return;
    }
    // Windows come and go while the probe looks at them; Xlib's default handler would exit.
    XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
    vt::test::TempDir dir("bench-startup");
    // The launcher in a folder of its own: its log and install root go there.
    const fs::path launcher = dir.path() / "launcher" / "vormu-lobby-e2e";
    fs::create_directories(launcher.parent_path());
    fs::copy_file(LAUNCHER_E2E_BINARY, launcher);
    std::optional<Measured> lobby, bare;
    for (auto _ : state) {
        lobby = measure(launcher.string(), "Vormu Talisbern - Lobby", dir.path() / "lobby");
        bare = measure(BARE_WEBVIEW_BINARY, "bare webview", dir.path() / "bare");
        if (lobby)
            state.SetIterationTime(lobby->map_ms / 1000.0);
    }
    if (!lobby || !bare) {
        state.SkipWithError("a window was not mapped within 30 s");
        return;
    }
    state.counters["lobby_map_ms"] = lobby->map_ms;
    state.counters["bare_map_ms"] = bare->map_ms;
    state.counters["map_ratio"] = lobby->map_ms / bare->map_ms;
    state.counters["lobby_pss_mib"] = lobby->pss_mib;
    state.counters["bare_pss_mib"] = bare->pss_mib;
    state.counters["pss_ratio"] = lobby->pss_mib / bare->pss_mib;
}
BENCHMARK(BM_StartupToMappedWindowAndPss)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
