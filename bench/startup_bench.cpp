// Start-up of the end-to-end launcher (vormu-lobby-e2e) beside a bare WebKitGTK window showing
// a one-element custom-scheme page (bench_bare_webview), in alternating rounds, each start with
// a fresh home, data and launcher folder. Per round:
//   - the launcher as a player starts it: time to its window being mapped, then the process
//     tree's proportional set size (PSS) and CPU time 10 s after the start;
//   - the bare window the same way, with the time to its page's first frame (the page reports
//     it) and its PSS 20 s after the start, once as it starts by default and once drawn the
//     way the launcher draws (the same GL record, renderer probe and hardware-acceleration
//     choice, and the WebKit features the launcher turns off);
//   - the launcher against vormu-local-server on the build's end-to-end port, driven through
//     WebDriver: the time to its window being mapped and to the login window's first frame
//     (the page's performance mark),
//     then a sign-up, and the tree's PSS 20 s after the lobby shows;
//   - the lobby as players meet it (startup_crowd.cpp), against a loopback hub of its own on
//     that port: signed in, then empty, with a full chat (and again after more lines, a line in
//     and a line out) and with 300 players online, each read at the same age, by process and
//     kind of memory.
// Every start's drawing path is checked against the one expected on this machine; a late
// probe or another path is counted and printed, never tried again.
// Prints every round with its ratios and reports the medians as counters. Rounds: $BENCH_ROUNDS
// (9 by default). Needs an X display (xvfb-run). The idle lobby is in startup_idle.cpp.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <thread>

#include "startup_crowd.h"
#include "startup_support.h"
#include "x11_probe.h"

namespace vt::bench {
namespace {

constexpr auto EarlyMark = 10s;  // PSS and CPU of a plain start

// Threads of the process itself (not its children) whose name starts with "llvmpipe".
int rasteriser_threads(pid_t pid)
{
    int n = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "comm");
        std::string name;
        std::getline(in, name);
        n += name.rfind("llvmpipe", 0) == 0;
    }
    return n;
}

struct Plain {
    double map_ms = 0, pss10 = 0, cpu10 = 0;
    int llvmpipe10 = 0;  // the process's own rasteriser threads at 10 s
    std::optional<double> drawn_ms, pss20;  // the bare window's (the late run)
    GlPath gl;  // the launcher's, and the bare window's drawn the way the launcher draws
};

// How a path reads in a round's line: "record off", "late on", "probe off".
std::string path_text(const GlPath& p, int threads)
{
    if (!p.known)
        return "undecided";
    return std::string(p.late ? "late" : p.from_record ? "record" : "probe") + (p.compositing ? " on" : " off") +
           (threads ? " (" + std::to_string(threads) + " llvmpipe threads)" : "") +
           (gl_path_differs(p, threads) ? " DIFFERS" : "");
}

std::optional<Plain> run_plain_once(const std::string& exe, const std::string& title, const fs::path& scratch, bool late,
                                    const std::map<std::string, std::string>& env)
{
    auto s = start_fresh(exe, scratch, env);
    if (!s)
        return std::nullopt;
    std::optional<Plain> m;
    if (auto mapped = wait_mapped(s->pid, s->at, title)) {
        m = Plain{};
        m->map_ms = *mapped;
        sleep_until(s->at + EarlyMark);
        m->pss10 = tree_pss_mib(s->pid);
        m->cpu10 = tree_cpu_s(s->pid);
        m->llvmpipe10 = rasteriser_threads(s->pid);
        m->gl = title == LauncherTitle ? launcher_gl_path(fs::path(exe).parent_path() / "launcher.log") : bare_gl_path(s->out);
        if (late) {
            sleep_until(s->at + LateMark);
            m->pss20 = tree_pss_mib(s->pid);
            if (auto drawn = bare_drawn_epoch(s->out)) {
                m->drawn_ms = *drawn - s->at_epoch_ms;
            } else {
                std::fprintf(stderr, "%s: no first frame reported\n", exe.c_str());
                m.reset();
            }
        }
    } else {
        std::fprintf(stderr, "%s: no viewable window \"%s\"\n", exe.c_str(), title.c_str());
    }
    stop(s->pid);
    return m;
}

std::optional<Plain> run_plain(const std::string& exe, const std::string& title, const fs::path& scratch, bool late,
                               const std::map<std::string, std::string>& env = {})
{
    return with_attempts(scratch, [&](const fs::path& at, int) { return run_plain_once(exe, title, at, late, env); });
}

struct Lobby {
    double shown_ms = 0, drawn_ms = 0, pss20 = 0;
    int llvmpipe20 = 0;
    GlPath gl;
};

// The time from `from` until the launcher of that data folder (started by WebDriver) has a
// viewable window, watched on a thread of its own; -1 when none shows within the deadline.
std::future<double> watch_shown(const std::string& exe, const std::string& data_home, Clock::time_point from)
{
    return std::async(std::launch::async, [=] {
        while (Clock::now() - from < MapDeadline) {
            for (pid_t pid : vt::test::find_processes(exe, "XDG_DATA_HOME=" + data_home))
                for (const auto& w : vt::test::find_x11_windows(pid, LauncherTitle))
                    if (w.viewable)
                        return ms_since(from);
            std::this_thread::sleep_for(2ms);
        }
        return -1.0;
    });
}

// One launcher against the local server: the login window's first frame, a new player's
// sign-up, and the tree's PSS 20 s into the lobby.
std::optional<Lobby> run_lobby_once(const fs::path& launcher_exe, const fs::path& scratch, const fs::path& server_dir,
                                    const std::string& login)
{
    double started = 0;
    std::future<double> shown;
    auto s = start_launcher(launcher_exe, scratch, server_dir / "release" / "files", server_dir / "ca.pem",
                            [&](const LobbyLauncher& l) {
                                started = epoch_ms();
                                shown = watch_shown(l.exe.string(), l.data_home, Clock::now());
                            });
    if (!s)
        return std::nullopt;
    auto& p = *s->page;
    const std::string mark = "performance.getEntriesByName('" + std::string(DrawnMark) + "')";
    if (auto r = p.wait_for(login_drawn_check(), 30s); !r) {
        std::fprintf(stderr, "no login window: %s\n", r.error().text.c_str());
        return std::nullopt;
    }
    auto at = p.execute("return performance.timeOrigin + " + mark + "[0].startTime;");
    if (!at || !at.value().is_number()) {
        std::fprintf(stderr, "the login window's mark is unreadable\n");
        return std::nullopt;
    }
    Lobby l;
    l.drawn_ms = at.value().get<double>() - started;
    l.shown_ms = shown.get();
    if (!sign_up_into_lobby(*s, login))
        return std::nullopt;
    sleep_until(Clock::now() + LateMark);
    l.pss20 = tree_pss_mib(s->pid);
    l.llvmpipe20 = rasteriser_threads(s->pid);
    l.gl = launcher_gl_path(s->exe.parent_path() / "launcher.log");
    (void)p.close();
    return l;
}

std::optional<Lobby> run_lobby(const fs::path& launcher_exe, const fs::path& scratch, const fs::path& server_dir,
                               const std::string& login)
{
    return with_attempts(scratch, [&](const fs::path& at, int i) {
        return run_lobby_once(launcher_exe, at, server_dir, login + "t" + std::to_string(i));
    });
}

struct Round {
    Plain lobby, bare;
    Plain bare_same;  // drawn the way the launcher draws
    Lobby signed_in;
    CrowdRound crowd;
};

void BM_StartupBesideBareWebView(benchmark::State& state)
{
    const int rounds = rounds_from("BENCH_ROUNDS", 9);
    // The local server holds the end-to-end port; the crowded scenes bring a hub of their own
    // there, so it is stopped for them and started again for the next round's sign-up.
    auto setup = set_up(state, "bench-startup");
    if (!setup)
        return;
    const fs::path& launcher_exe = setup->launcher_exe;
    const fs::path& bare_exe = setup->bare_exe;
    const fs::path& server_dir = setup->server_dir;
    std::vector<Round> done;
    GlTally lobby_gl, bare_gl, signed_in_gl;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            const fs::path r = setup->dir.path() / ("round" + std::to_string(i));
            Round round;
            auto lobby = run_plain(copy_launcher(launcher_exe, r / "plain").string(), LauncherTitle, r / "plain", false);
            auto bare = run_plain(bare_exe.string(), BareTitle, r / "bare", true);
            auto bare_same = run_plain(bare_exe.string(), BareTitle, r / "bare-same", true, {{"BARE_WEBVIEW_GL", "launcher"}});
            std::optional<Lobby> signed_in;
            if (serve_locally(*setup))
                signed_in = run_lobby(launcher_exe, r / "local", server_dir, "bench" + std::to_string(i));
            setup->local_server.reset();
            auto crowded = run_crowd_round(launcher_exe, r / "crowd", server_dir / "release" / "files", i);
            if (!lobby || !bare || !bare->drawn_ms || !bare->pss20 || !bare_same || !bare_same->pss20 || !signed_in ||
                !crowded) {
                state.SkipWithError("a round did not finish (see the lines above)");
                return;
            }
            round.lobby = *lobby;
            round.bare = *bare;
            round.bare_same = *bare_same;
            round.signed_in = *signed_in;
            round.crowd = *crowded;
            std::printf("round %d (load %.1f): map %.0f/%.0f ms (x%.2f)  pss10 %.0f/%.0f MiB (%+.0f)  cpu10 %.2f/%.2f s (x%.2f)  "
                        "shown %.0f drawn %.0f/%.0f ms (x%.2f)  pss20 lobby %.0f / bare %.0f MiB (%+.0f)\n",
                        i + 1, load_average(), lobby->map_ms, bare->map_ms, lobby->map_ms / bare->map_ms, lobby->pss10, bare->pss10,
                        lobby->pss10 - bare->pss10, lobby->cpu10, bare->cpu10, lobby->cpu10 / bare->cpu10,
                        signed_in->shown_ms, signed_in->drawn_ms, *bare->drawn_ms, signed_in->drawn_ms / *bare->drawn_ms, signed_in->pss20,
                        *bare->pss20, signed_in->pss20 - *bare->pss20);
            std::printf("  drawn the same way: pss10 %.0f/%.0f MiB (%+.0f)  cpu10 %.2f/%.2f s (x%.2f)  "
                        "pss20 lobby %.0f / bare %.0f MiB (%+.0f)  launcher llvmpipe threads at 10 s: %d\n",
                        lobby->pss10, bare_same->pss10, lobby->pss10 - bare_same->pss10, lobby->cpu10, bare_same->cpu10,
                        lobby->cpu10 / bare_same->cpu10, signed_in->pss20, *bare_same->pss20,
                        signed_in->pss20 - *bare_same->pss20, lobby->llvmpipe10);
            lobby_gl.count(lobby->gl, lobby->llvmpipe10);
            bare_gl.count(bare_same->gl, bare_same->llvmpipe10);
            signed_in_gl.count(signed_in->gl, signed_in->llvmpipe20);
            std::printf("  drawing path: lobby %s, bare %s, signed in %s; so far lobby %s, bare %s, signed in %s; "
                        "%d failed attempts\n",
                        path_text(lobby->gl, lobby->llvmpipe10).c_str(), path_text(bare_same->gl, bare_same->llvmpipe10).c_str(),
                        path_text(signed_in->gl, signed_in->llvmpipe20).c_str(), lobby_gl.text().c_str(),
                        bare_gl.text().c_str(), signed_in_gl.text().c_str(), failed_attempts());
            std::fflush(stdout);
            done.push_back(round);
            fs::remove_all(r);
        }
    }
    auto med = [&](auto figure) {
        std::vector<double> v;
        for (const auto& r : done)
            v.push_back(figure(r));
        return median(v);
    };
    state.counters["lobby_map_ms"] = med([](const Round& r) { return r.lobby.map_ms; });
    state.counters["bare_map_ms"] = med([](const Round& r) { return r.bare.map_ms; });
    state.counters["map_ratio"] = med([](const Round& r) { return r.lobby.map_ms / r.bare.map_ms; });
    state.counters["lobby_pss10_mib"] = med([](const Round& r) { return r.lobby.pss10; });
    state.counters["bare_pss10_mib"] = med([](const Round& r) { return r.bare.pss10; });
    state.counters["pss10_gap_mib"] = med([](const Round& r) { return r.lobby.pss10 - r.bare.pss10; });
    state.counters["lobby_cpu10_s"] = med([](const Round& r) { return r.lobby.cpu10; });
    state.counters["bare_cpu10_s"] = med([](const Round& r) { return r.bare.cpu10; });
    state.counters["cpu10_ratio"] = med([](const Round& r) { return r.lobby.cpu10 / r.bare.cpu10; });
    state.counters["login_shown_ms"] = med([](const Round& r) { return r.signed_in.shown_ms; });
    state.counters["login_drawn_ms"] = med([](const Round& r) { return r.signed_in.drawn_ms; });
    state.counters["bare_drawn_ms"] = med([](const Round& r) { return *r.bare.drawn_ms; });
    state.counters["drawn_ratio"] = med([](const Round& r) { return r.signed_in.drawn_ms / *r.bare.drawn_ms; });
    state.counters["lobby_pss20_mib"] = med([](const Round& r) { return r.signed_in.pss20; });
    state.counters["bare_pss20_mib"] = med([](const Round& r) { return *r.bare.pss20; });
    state.counters["pss20_gap_mib"] = med([](const Round& r) { return r.signed_in.pss20 - *r.bare.pss20; });
    // Against the bare window drawn the way the launcher draws.
    state.counters["bare_same_pss10_mib"] = med([](const Round& r) { return r.bare_same.pss10; });
    state.counters["pss10_same_gap_mib"] = med([](const Round& r) { return r.lobby.pss10 - r.bare_same.pss10; });
    state.counters["bare_same_cpu10_s"] = med([](const Round& r) { return r.bare_same.cpu10; });
    state.counters["cpu10_same_ratio"] = med([](const Round& r) { return r.lobby.cpu10 / r.bare_same.cpu10; });
    state.counters["bare_same_pss20_mib"] = med([](const Round& r) { return *r.bare_same.pss20; });
    state.counters["pss20_same_gap_mib"] = med([](const Round& r) { return r.signed_in.pss20 - *r.bare_same.pss20; });
    state.counters["lobby_llvmpipe_threads10"] = med([](const Round& r) { return r.lobby.llvmpipe10; });
    // Starts kept whatever path they took, and counted by it.
    state.counters["lobby_gl_late"] = lobby_gl.late;
    state.counters["lobby_gl_differs"] = lobby_gl.differs;
    state.counters["bare_same_gl_late"] = bare_gl.late;
    state.counters["bare_same_gl_differs"] = bare_gl.differs;
    state.counters["signed_in_gl_late"] = signed_in_gl.late;
    state.counters["signed_in_gl_differs"] = signed_in_gl.differs;
    state.counters["failed_attempts"] = failed_attempts();
    state.counters["crowd_empty_pss_mib"] = med([](const Round& r) { return r.crowd.empty.at.tree.pss; });
    state.counters["full_chat_gap_mib"] = med([](const Round& r) { return r.crowd.chat.at.tree.pss - r.crowd.empty.at.tree.pss; });
    state.counters["chat_churn_growth_mib"] =
        med([](const Round& r) { return r.crowd.chat.churned->tree.pss - r.crowd.chat.at.tree.pss; });
    state.counters["players_gap_mib"] = med([](const Round& r) { return r.crowd.players.at.tree.pss - r.crowd.empty.at.tree.pss; });
}
BENCHMARK(BM_StartupBesideBareWebView)->Iterations(1)->Unit(benchmark::kSecond);

// Only the plain starts, many of them: the launcher and the bare window drawn the way it
// draws, alternating, each checked for its drawing path (late probe, another decision, GL
// rasteriser threads in its own process where it was to draw without GL), with their PSS and
// CPU 10 s after the start. Starts: $BENCH_GL_STARTS (30 by default) of each; with
// BENCH_GL_RECORD=none every one is a first start.
void BM_DrawingPathStarts(benchmark::State& state)
{
    const int starts = rounds_from("BENCH_GL_STARTS", 30);
    auto setup = set_up(state, "bench-gl-path");
    if (!setup)
        return;
    setup->local_server.reset();
    std::vector<Plain> lobbies, bares;
    GlTally lobby_gl, bare_gl;
    for (auto _ : state) {
        for (int i = 0; i < starts; ++i) {
            const fs::path r = setup->dir.path() / ("start" + std::to_string(i));
            auto lobby = run_plain(copy_launcher(setup->launcher_exe, r / "plain").string(), LauncherTitle, r / "plain", false);
            auto bare = run_plain(setup->bare_exe.string(), BareTitle, r / "bare-same", false, {{"BARE_WEBVIEW_GL", "launcher"}});
            if (!lobby || !bare) {
                state.SkipWithError("a start did not finish (see the lines above)");
                return;
            }
            lobby_gl.count(lobby->gl, lobby->llvmpipe10);
            bare_gl.count(bare->gl, bare->llvmpipe10);
            std::printf("start %d (load %.1f): map %.0f/%.0f ms  pss10 %.0f/%.0f MiB (%+.0f)  cpu10 %.2f/%.2f s (x%.2f)  "
                        "path lobby %s, bare %s; so far lobby %s, bare %s; %d failed attempts\n",
                        i + 1, load_average(), lobby->map_ms, bare->map_ms, lobby->pss10, bare->pss10, lobby->pss10 - bare->pss10,
                        lobby->cpu10, bare->cpu10, lobby->cpu10 / bare->cpu10, path_text(lobby->gl, lobby->llvmpipe10).c_str(),
                        path_text(bare->gl, bare->llvmpipe10).c_str(), lobby_gl.text().c_str(), bare_gl.text().c_str(),
                        failed_attempts());
            std::fflush(stdout);
            lobbies.push_back(*lobby);
            bares.push_back(*bare);
            fs::remove_all(r);
        }
    }
    auto med = [](const std::vector<Plain>& v, auto figure) {
        std::vector<double> x;
        for (const auto& p : v)
            x.push_back(figure(p));
        return median(x);
    };
    state.counters["lobby_map_ms"] = med(lobbies, [](const Plain& p) { return p.map_ms; });
    state.counters["bare_same_map_ms"] = med(bares, [](const Plain& p) { return p.map_ms; });
    state.counters["lobby_pss10_mib"] = med(lobbies, [](const Plain& p) { return p.pss10; });
    state.counters["bare_same_pss10_mib"] = med(bares, [](const Plain& p) { return p.pss10; });
    state.counters["lobby_cpu10_s"] = med(lobbies, [](const Plain& p) { return p.cpu10; });
    state.counters["bare_same_cpu10_s"] = med(bares, [](const Plain& p) { return p.cpu10; });
    state.counters["lobby_gl_late"] = lobby_gl.late;
    state.counters["lobby_gl_differs"] = lobby_gl.differs;
    state.counters["bare_same_gl_late"] = bare_gl.late;
    state.counters["bare_same_gl_differs"] = bare_gl.differs;
    state.counters["failed_attempts"] = failed_attempts();
}
BENCHMARK(BM_DrawingPathStarts)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vt::bench

BENCHMARK_MAIN();
