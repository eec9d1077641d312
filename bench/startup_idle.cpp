// The signed-in lobby and the bare window, each left alone: the share of one core the process
// tree uses over IdleSpan, from IdleSettle after the lobby (or the bare window's first frame)
// shows, so the start-up's own work is over. $BENCH_IDLE_SCRIPT, when set, runs in the lobby's
// page before the span (a probe, e.g. hiding a part of it to see what it costs). The bare
// window runs twice: as it starts by default, and drawn the way the launcher draws (its GL
// choice and the WebKit features it turns off), each start checked for its drawing path.
// Rounds: $BENCH_IDLE_ROUNDS (3 by default).
//
// BM_HiddenLobbyBesideBareWebView: the same two, each with its window unmapped from outside as a
// window manager unmaps a window it minimizes, so that its page is hidden (the lobby's page is
// asked, and a round whose page does not say `hidden` is left out): the share of a core over
// IdleSpan from HiddenSettle after the unmapping. The bare window drawn the way the launcher
// draws is the floor. Rounds: $BENCH_HIDDEN_ROUNDS (3 by default).

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "startup_support.h"
#include "x11_probe.h"


namespace vt::bench {
namespace {

constexpr auto IdleSettle = 15s;
constexpr auto IdleSpan = 90s;
constexpr auto HiddenSettle = 10s;

struct Idle {
    double share = 0;
    GlPath gl;
};

std::optional<Idle> idle_bare_once(const std::string& exe, const fs::path& scratch,
                                   const std::map<std::string, std::string>& env = {})
{
    auto s = start_fresh(exe, scratch, env);
    if (!s)
        return std::nullopt;
    std::optional<Idle> share;
    if (wait_mapped(s->pid, s->at, BareTitle)) {
        sleep_until(s->at + IdleSettle);
        if (bare_drawn_epoch(s->out))
            share = Idle{cpu_share(s->pid, IdleSpan), bare_gl_path(s->out)};
        else
            std::fprintf(stderr, "%s: no first frame reported\n", exe.c_str());
    }
    stop(s->pid);
    return share;
}

std::optional<Idle> idle_lobby_once(const fs::path& launcher_exe, const fs::path& scratch, const fs::path& server_dir,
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
    return Idle{share, launcher_gl_path(in->exe.parent_path() / "launcher.log")};
}

// Unmaps the process's window of `title`, as a window manager does with a window it minimizes;
// false when there is none.
bool unmap_window(pid_t pid, const std::string& title)
{
    const auto windows = vt::test::find_x11_windows(pid, title);
    bool done = !windows.empty();
    for (const auto& w : windows)
        done = vt::test::unmap_x11_window(w.id) && done;
    return done;
}

std::optional<double> hidden_bare_once(const std::string& exe, const fs::path& scratch)
{
    auto s = start_fresh(exe, scratch, {{"BARE_WEBVIEW_GL", "launcher"}});
    if (!s)
        return std::nullopt;
    std::optional<double> share;
    if (wait_mapped(s->pid, s->at, BareTitle)) {
        sleep_until(s->at + IdleSettle);
        if (!bare_drawn_epoch(s->out))
            std::fprintf(stderr, "%s: no first frame reported\n", exe.c_str());
        else if (!unmap_window(s->pid, BareTitle))
            std::fprintf(stderr, "%s: no window to unmap\n", exe.c_str());
        else {
            sleep_until(Clock::now() + HiddenSettle);
            share = cpu_share(s->pid, IdleSpan);
        }
    }
    stop(s->pid);
    return share;
}

std::optional<double> hidden_lobby_once(const fs::path& launcher_exe, const fs::path& scratch, const fs::path& server_dir,
                                        const std::string& login)
{
    auto in = start_launcher(launcher_exe, scratch, server_dir / "release" / "files", server_dir / "ca.pem");
    if (!in || !sign_up_into_lobby(*in, login))
        return std::nullopt;
    sleep_until(in->in_lobby + IdleSettle);
    if (!unmap_window(in->pid, LauncherTitle)) {
        std::fprintf(stderr, "the launcher's window could not be unmapped\n");
        return std::nullopt;
    }
    if (!in->page->wait_for("document.visibilityState === 'hidden'", 10s)) {
        std::fprintf(stderr, "the lobby's page did not become hidden\n");
        return std::nullopt;
    }
    if (const char* probe = std::getenv("BENCH_IDLE_SCRIPT"))
        if (auto r = in->page->execute(probe); !r) {
            std::fprintf(stderr, "BENCH_IDLE_SCRIPT: %s\n", r.error().text.c_str());
            return std::nullopt;
        }
    sleep_until(Clock::now() + HiddenSettle);
    const double share = cpu_share(in->pid, IdleSpan);
    (void)in->page->close();
    return share;
}

void BM_HiddenLobbyBesideBareWebView(benchmark::State& state)
{
    const int rounds = rounds_from("BENCH_HIDDEN_ROUNDS", 3);
    auto setup = set_up(state, "bench-hidden");
    if (!setup)
        return;
    std::vector<double> lobby, bare, gap;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            const fs::path r = setup->dir.path() / ("round" + std::to_string(i));
            const double load_before = load_average();
            auto b = with_attempts(r / "bare", [&](const fs::path& at, int) { return hidden_bare_once(setup->bare_exe.string(), at); });
            auto l = with_attempts(r / "lobby", [&](const fs::path& at, int k) {
                return hidden_lobby_once(setup->launcher_exe, at, setup->server_dir, "hidden" + std::to_string(i) + "t" + std::to_string(k));
            });
            if (!b || !l) {
                state.SkipWithError("a round did not finish (see the lines above)");
                return;
            }
            std::printf("hidden round %d (load %.1f -> %.1f): lobby %.3f %% / bare drawn the same way %.3f %% of a core (%+.3f); "
                        "%d failed attempts\n",
                        i + 1, load_before, load_average(), *l, *b, *l - *b, failed_attempts());
            std::fflush(stdout);
            lobby.push_back(*l);
            bare.push_back(*b);
            gap.push_back(*l - *b);
            fs::remove_all(r);
        }
    }
    state.counters["hidden_lobby_pct"] = median(lobby);
    state.counters["hidden_bare_same_pct"] = median(bare);
    state.counters["hidden_gap_pct"] = median(gap);
    state.counters["failed_attempts"] = failed_attempts();
}
BENCHMARK(BM_HiddenLobbyBesideBareWebView)->Iterations(1)->Unit(benchmark::kSecond);

void BM_IdleLobbyBesideBareWebView(benchmark::State& state)
{
    const int rounds = rounds_from("BENCH_IDLE_ROUNDS", 3);
    auto setup = set_up(state, "bench-idle");
    if (!setup)
        return;
    const fs::path& launcher_exe = setup->launcher_exe;
    const fs::path& bare_exe = setup->bare_exe;
    std::vector<double> lobby, bare, gap, bare_same, same_gap;
    GlTally lobby_gl, bare_gl;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            const fs::path r = setup->dir.path() / ("round" + std::to_string(i));
            const double load_before = load_average();
            auto b = with_attempts(r / "bare", [&](const fs::path& at, int) { return idle_bare_once(bare_exe.string(), at); });
            auto bs = with_attempts(r / "bare-same", [&](const fs::path& at, int) {
                return idle_bare_once(bare_exe.string(), at, {{"BARE_WEBVIEW_GL", "launcher"}});
            });
            auto l = with_attempts(r / "lobby", [&](const fs::path& at, int k) {
                return idle_lobby_once(launcher_exe, at, setup->server_dir, "idle" + std::to_string(i) + "t" + std::to_string(k));
            });
            if (!b || !bs || !l) {
                state.SkipWithError("a round did not finish (see the lines above)");
                return;
            }
            // The share over the span says nothing of threads at 10 s; the decision is what is checked.
            lobby_gl.count(l->gl, 0);
            bare_gl.count(bs->gl, 0);
            std::printf("idle round %d (load %.1f -> %.1f): lobby %.2f %% / bare %.2f %% of a core (%+.2f) / bare drawn the "
                        "same way %.2f %% (%+.2f); drawing path so far lobby %s, bare %s; %d failed attempts\n",
                        i + 1, load_before, load_average(), l->share, b->share, l->share - b->share, bs->share,
                        l->share - bs->share, lobby_gl.text().c_str(), bare_gl.text().c_str(), failed_attempts());
            std::fflush(stdout);
            lobby.push_back(l->share);
            bare.push_back(b->share);
            gap.push_back(l->share - b->share);
            bare_same.push_back(bs->share);
            same_gap.push_back(l->share - bs->share);
            fs::remove_all(r);
        }
    }
    state.counters["idle_lobby_pct"] = median(lobby);
    state.counters["idle_bare_pct"] = median(bare);
    state.counters["idle_gap_pct"] = median(gap);
    state.counters["idle_bare_same_pct"] = median(bare_same);
    state.counters["idle_same_gap_pct"] = median(same_gap);
    state.counters["lobby_gl_late"] = lobby_gl.late;
    state.counters["lobby_gl_differs"] = lobby_gl.differs;
    state.counters["bare_same_gl_late"] = bare_gl.late;
    state.counters["bare_same_gl_differs"] = bare_gl.differs;
    state.counters["failed_attempts"] = failed_attempts();
}
BENCHMARK(BM_IdleLobbyBesideBareWebView)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vt::bench
