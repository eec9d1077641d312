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
// IdleSpan from HiddenSettle after the unmapping. Before the unmapping the lobby starts a solo
// game as a player does (the stand-in game the release holds, through the lobby's own buttons),
// so the page is in the state a running game puts it in; the game's own process is not counted.
// $BENCH_HIDDEN_GAME=0 leaves the game out. The bare window drawn the way the launcher draws is
// the floor. $BENCH_IDLE_SCRIPT runs in the hidden page before the span and $BENCH_IDLE_REPORT,
// when set, after it (its answer printed). Rounds: $BENCH_HIDDEN_ROUNDS (3 by default).

#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "game_standin/standin.h"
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

bool click_css(vt::test::WebDriverSession& page, const std::string& selector)
{
    if (auto r = page.wait_for("!!document.querySelector(" + nlohmann::json(selector).dump() + ")", 15s); !r) {
        std::fprintf(stderr, "no %s: %s\n", selector.c_str(), r.error().text.c_str());
        return false;
    }
    auto el = page.find_css(selector);
    auto clicked = el ? page.click(el.value()) : vt::Result<void>(el.error());
    if (!clicked)
        std::fprintf(stderr, "clicking %s: %s\n", selector.c_str(), clicked.error().text.c_str());
    return bool(clicked);
}

// A solo game started from the lobby's own buttons, as a player starts one: its process id, or
// none when it does not run.
std::optional<pid_t> start_solo_game(LobbyLauncher& in)
{
    if (!click_css(*in.page, "button[aria-label='Одиночная игра']") ||
        !click_css(*in.page, "button[aria-label='Старт']:not(:disabled)"))
        return std::nullopt;
    auto started = vt::test::wait_record(in.exe.parent_path() / "code" / "Wex", "solo", 30s);
    if (!started || !vt::test::standin_alive(*started)) {
        std::fprintf(stderr, "the solo game did not start\n");
        return std::nullopt;
    }
    return static_cast<pid_t>(started->pid);
}

// Percent of a core, over the span, of the lobby's tree (the launcher, its web and its network
// processes) and of each of them.
struct HiddenShare {
    double lobby = 0, ui = 0, web = 0, network = 0, other = 0;
};

HiddenShare lobby_share(pid_t root, Clock::duration span)
{
    const TreeCpu c0 = tree_cpu_by_process(root);
    const auto t0 = Clock::now();
    sleep_until(t0 + span);
    const TreeCpu c1 = tree_cpu_by_process(root);
    const double per_s = 100.0 / std::chrono::duration<double>(Clock::now() - t0).count();
    HiddenShare h{0, (c1.ui - c0.ui) * per_s, (c1.web - c0.web) * per_s, (c1.network - c0.network) * per_s,
                  (c1.other - c0.other) * per_s};
    h.lobby = h.ui + h.web + h.network;
    return h;
}

// Ends the started game, however the round ends.
struct GameEnder {
    std::optional<pid_t> pid;
    ~GameEnder()
    {
        if (pid)
            kill(*pid, SIGKILL);
    }
};

bool run_in_page(vt::test::WebDriverSession& page, const char* variable, bool print)
{
    const char* script = std::getenv(variable);
    if (!script)
        return true;
    auto r = page.execute(script);
    if (!r)
        std::fprintf(stderr, "%s: %s\n", variable, r.error().text.c_str());
    else if (print)
        std::printf("%s: %s\n", variable, r.value().dump().c_str());
    return bool(r);
}

std::optional<HiddenShare> hidden_lobby_once(const fs::path& launcher_exe, const fs::path& scratch, const fs::path& server_dir,
                                             const std::string& login, bool with_game)
{
    // The stand-in lives past the round (30 s by default).
    auto in = start_launcher(launcher_exe, scratch, server_dir / "release" / "files", server_dir / "ca.pem", {},
                             {{"VT_STANDIN_LIFETIME_MS", "600000"}});
    if (!in || !sign_up_into_lobby(*in, login))
        return std::nullopt;
    sleep_until(in->in_lobby + IdleSettle);
    GameEnder game;
    if (with_game && !(game.pid = start_solo_game(*in)))
        return std::nullopt;
    if (!unmap_window(in->pid, LauncherTitle)) {
        std::fprintf(stderr, "the launcher's window could not be unmapped\n");
        return std::nullopt;
    }
    if (!in->page->wait_for("document.visibilityState === 'hidden'", 10s)) {
        std::fprintf(stderr, "the lobby's page did not become hidden\n");
        return std::nullopt;
    }
    if (!run_in_page(*in->page, "BENCH_IDLE_SCRIPT", false))
        return std::nullopt;
    sleep_until(Clock::now() + HiddenSettle);
    const HiddenShare share = lobby_share(in->pid, IdleSpan);
    (void)run_in_page(*in->page, "BENCH_IDLE_REPORT", true);
    (void)in->page->close();
    return share;
}

void BM_HiddenLobbyBesideBareWebView(benchmark::State& state)
{
    const int rounds = rounds_from("BENCH_HIDDEN_ROUNDS", 3);
    auto setup = set_up(state, "bench-hidden");
    if (!setup)
        return;
    const char* game_var = std::getenv("BENCH_HIDDEN_GAME");
    const bool with_game = !game_var || std::string_view(game_var) != "0";
    std::vector<double> lobby, bare, gap, ui, web, network;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            const fs::path r = setup->dir.path() / ("round" + std::to_string(i));
            const double load_before = load_average();
            auto b = with_attempts(r / "bare", [&](const fs::path& at, int) { return hidden_bare_once(setup->bare_exe.string(), at); });
            auto l = with_attempts(r / "lobby", [&](const fs::path& at, int k) {
                return hidden_lobby_once(setup->launcher_exe, at, setup->server_dir,
                                         "hidden" + std::to_string(i) + "t" + std::to_string(k), with_game);
            });
            if (!b || !l) {
                state.SkipWithError("a round did not finish (see the lines above)");
                return;
            }
            std::printf("hidden round %d (load %.1f -> %.1f), %s: lobby %.3f %% (launcher %.3f, web %.3f, network %.3f; "
                        "game %.3f, not counted) / bare drawn the same way %.3f %% of a core (%+.3f); %d failed attempts\n",
                        i + 1, load_before, load_average(), with_game ? "a game running" : "no game", l->lobby, l->ui, l->web,
                        l->network, l->other, *b, l->lobby - *b, failed_attempts());
            std::fflush(stdout);
            lobby.push_back(l->lobby);
            ui.push_back(l->ui);
            web.push_back(l->web);
            network.push_back(l->network);
            bare.push_back(*b);
            gap.push_back(l->lobby - *b);
            fs::remove_all(r);
        }
    }
    state.counters["hidden_lobby_pct"] = median(lobby);
    state.counters["hidden_launcher_pct"] = median(ui);
    state.counters["hidden_web_pct"] = median(web);
    state.counters["hidden_network_pct"] = median(network);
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
