// The signed-in lobby and the bare window, each left alone: the share of one core the process
// tree uses over IdleSpan, from IdleSettle after the lobby (or the bare window's first frame)
// shows, so the start-up's own work is over. $BENCH_IDLE_SCRIPT, when set, runs in the lobby's
// page before the span (a probe, e.g. hiding a part of it to see what it costs). Rounds:
// $BENCH_IDLE_ROUNDS (3 by default).

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "startup_support.h"


namespace vt::bench {
namespace {

constexpr auto IdleSettle = 15s;
constexpr auto IdleSpan = 90s;

// Percent of one core over `span`.
double cpu_share(pid_t root, Clock::duration span)
{
    const double c0 = tree_cpu_s(root);
    const auto t0 = Clock::now();
    sleep_until(t0 + span);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    return 100.0 * (tree_cpu_s(root) - c0) / wall;
}

std::optional<double> idle_bare_once(const std::string& exe, const fs::path& scratch)
{
    auto s = start_fresh(exe, scratch);
    if (!s)
        return std::nullopt;
    std::optional<double> share;
    if (wait_mapped(s->pid, s->at, BareTitle)) {
        sleep_until(s->at + IdleSettle);
        if (bare_drawn_epoch(s->out))
            share = cpu_share(s->pid, IdleSpan);
        else
            std::fprintf(stderr, "%s: no first frame reported\n", exe.c_str());
    }
    stop(s->pid);
    return share;
}

std::optional<double> idle_lobby_once(const fs::path& launcher_exe, const fs::path& scratch, const fs::path& server_dir,
                                      const std::string& login)
{
    auto in = start_launcher(launcher_exe, scratch, server_dir / "release" / "files", server_dir / "ca.pem");
    if (!in || !sign_up_into_lobby(*in, login))
        return std::nullopt;
    if (const char* probe = std::getenv("BENCH_IDLE_SCRIPT"))
        if (auto r = in->page->execute(probe); !r) {
            std::fprintf(stderr, "BENCH_IDLE_SCRIPT: %s\n", r.error().text.c_str());
            return std::nullopt;
        }
    sleep_until(in->in_lobby + IdleSettle);
    const double share = cpu_share(in->pid, IdleSpan);
    (void)in->page->close();
    return share;
}

void BM_IdleLobbyBesideBareWebView(benchmark::State& state)
{
    const int rounds = rounds_from("BENCH_IDLE_ROUNDS", 3);
    auto setup = set_up(state, "bench-idle");
    if (!setup)
        return;
    const fs::path& launcher_exe = setup->launcher_exe;
    const fs::path& bare_exe = setup->bare_exe;
    std::vector<double> lobby, bare, gap;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            const fs::path r = setup->dir.path() / ("round" + std::to_string(i));
            const double load_before = load_average();
            auto b = with_attempts(r / "bare", [&](const fs::path& at, int) { return idle_bare_once(bare_exe.string(), at); });
            auto l = with_attempts(r / "lobby", [&](const fs::path& at, int k) {
                return idle_lobby_once(launcher_exe, at, setup->server_dir, "idle" + std::to_string(i) + "t" + std::to_string(k));
            });
            if (!b || !l) {
                state.SkipWithError("a round did not finish (see the lines above)");
                return;
            }
            std::printf("idle round %d (load %.1f -> %.1f): lobby %.2f %% / bare %.2f %% of a core (%+.2f)\n", i + 1,
                        load_before, load_average(), *l, *b, *l - *b);
            std::fflush(stdout);
            lobby.push_back(*l);
            bare.push_back(*b);
            gap.push_back(*l - *b);
            fs::remove_all(r);
        }
    }
    state.counters["idle_lobby_pct"] = median(lobby);
    state.counters["idle_bare_pct"] = median(bare);
    state.counters["idle_gap_pct"] = median(gap);
}
BENCHMARK(BM_IdleLobbyBesideBareWebView)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vt::bench
