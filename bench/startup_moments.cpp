// Moments of the lobby as the player meets them in the real window, each in a start of its own
// against the crowd's loopback hub:
//
// BM_BandFade: the band's fade as it reaches the X screen at desktop scales 1 and 2. A strip
// across the band is read every half millisecond or so (tests/support x11_screen) over
// $BENCH_FADES fades (2 by default, 45 s apart); each picture is read as a blend of the two
// pictures at rest. Reported: the pictures that reached the screen, the largest change between
// two that followed each other (in levels of 255, and in steps of the page's 96), the longest
// a step showed, and the page's cost of a step (its two draws into the band). A change is
// judged only where the screen was read on both sides of it within 8 ms, less than a frame:
// the others are counted as dropped.
//
// BM_LetterBurst: 89 letters from 30 players at once, without a session bus. While they come
// in, the page is asked a question (the unread badge's text) again and again through WebDriver;
// reported: the slowest answer, the time until the badge reads 89, and the sounds played.
// $BENCH_BURST_ROUNDS starts (3 by default).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "net/hub/envelope.h"
#include "startup_crowd.h"
#include "x11_probe.h"
#include "x11_screen.h"

namespace vt::bench {
namespace {

using nlohmann::json;

constexpr int FadeSteps = 96;
constexpr auto FadeWait = 60s;   // a band period (45 s) from the lobby or the last fade, with room
constexpr auto FadeStill = 1500ms;  // longer than any step of a fade holds
constexpr auto ReadWithin = 8ms;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The page's cost of drawing into the band's canvas, per draw, with when it began.
constexpr const char* BandCostProbe = R"(
  window.__bandDraws = [];
  const draw = CanvasRenderingContext2D.prototype.drawImage;
  CanvasRenderingContext2D.prototype.drawImage = function (...a) {
    if (!this.canvas.classList || !this.canvas.classList.contains('hero-band')) return draw.apply(this, a);
    const t = performance.now();
    const r = draw.apply(this, a);
    window.__bandDraws.push([t, performance.now() - t]);
    return r;
  };)";

struct FadeFigures {
    int pictures = 0, judged = 0, dropped = 0, contrast = 0;
    int largest_levels = 0;
    double largest_steps = 0;
    double longest_ms = 0;
    double step_cost_max_ms = 0, step_cost_median_ms = 0;
    double cpu_wall_ms = 0, ui_cpu_ms = 0, web_cpu_ms = 0;  // the tree's CPU over the fade, by process
    double ui_faults = 0, web_faults = 0;                   // and its minor page faults
};

std::optional<FadeFigures> read_one_fade(vt::test::WebDriverSession& page, pid_t launcher, const vt::test::ScreenRect& strip)
{
    (void)page.execute("window.__bandDraws = [];");
    vt::test::ScreenSampler sampler(strip);
    const auto until = Clock::now() + FadeWait;
    // The tree's CPU read every 50 ms: the last reading before the first change and the first
    // after the last one bound the fade's.
    TreeCpu before = tree_cpu_by_process(launcher), at_start{}, at_end{};
    Clock::time_point started{}, ended{};
    while (Clock::now() < until && !(sampler.picture_count() > 2 && Clock::now() - sampler.last_change() > FadeStill)) {
        sleep_until(Clock::now() + 50ms);
        const TreeCpu now = tree_cpu_by_process(launcher);
        if (started == Clock::time_point{} && sampler.picture_count() > 1) {
            at_start = before;
            started = Clock::now();
        }
        if (started != Clock::time_point{} && Clock::now() - sampler.last_change() < 50ms) {
            at_end = now;
            ended = Clock::now();
        }
        before = now;
    }
    sampler.stop();
    if (!sampler.error().empty() || sampler.picture_count() <= 2) {
        std::fprintf(stderr, "no fade seen: %s\n", sampler.error().c_str());
        return std::nullopt;
    }
    const auto pictures = sampler.pictures();
    const auto fade = vt::test::read_fade(pictures);
    // $BENCH_FADE_SERIES: every picture, from the first change.
    if (std::getenv("BENCH_FADE_SERIES"))
        for (std::size_t i = 0; i < fade.steps.size(); ++i)
            std::printf("      %6.1f ms  share %.4f (step %5.1f)  %3d levels, shown %5.1f ms, read across %.1f ms\n",
                        ms(pictures[i + 1].first - pictures[1].first), fade.steps[i].share,
                        (1 - fade.steps[i].share) * FadeSteps, fade.steps[i].gap, ms(fade.steps[i].held),
                        ms(fade.steps[i].unread_before));
    FadeFigures f;
    if (ended > started) {
        f.cpu_wall_ms = ms(ended - started) + 50;
        f.ui_cpu_ms = 1000 * (at_end.ui - at_start.ui);
        f.web_cpu_ms = 1000 * (at_end.web - at_start.web);
        f.ui_faults = at_end.ui_faults - at_start.ui_faults;
        f.web_faults = at_end.web_faults - at_start.web_faults;
    }
    f.pictures = static_cast<int>(fade.steps.size());
    f.contrast = fade.contrast;
    for (std::size_t i = 0; i < fade.steps.size(); ++i) {
        const auto& s = fade.steps[i];
        if (i + 1 < fade.steps.size())
            f.longest_ms = std::max(f.longest_ms, ms(s.held));
        if (s.unread_before > ReadWithin) {
            ++f.dropped;
            continue;
        }
        ++f.judged;
        const double before = i == 0 ? 1.0 : fade.steps[i - 1].share;
        f.largest_levels = std::max(f.largest_levels, s.gap);
        f.largest_steps = std::max(f.largest_steps, (before - s.share) * FadeSteps);
    }
    // A step is the draws that begin within 4 ms of each other.
    if (auto draws = page.execute("return window.__bandDraws;"); draws && draws.value().is_array()) {
        std::vector<double> steps;
        double last = -1e9;
        if (std::getenv("BENCH_FADE_SERIES"))
            for (const auto& d : draws.value())
                std::printf("      draw at %.1f: %.2f ms\n", d[0].get<double>(), d[1].get<double>());
        for (const auto& d : draws.value()) {
            const double at = d[0].get<double>(), cost = d[1].get<double>();
            if (at - last > 4 || steps.empty())
                steps.push_back(cost);
            else
                steps.back() += cost;
            last = at;
        }
        if (!steps.empty()) {
            f.step_cost_max_ms = *std::max_element(steps.begin(), steps.end());
            f.step_cost_median_ms = median(steps);
        }
    }
    return f;
}

std::optional<std::vector<FadeFigures>> fades_once(const fs::path& launcher_exe, const fs::path& scratch, const fs::path& release,
                                                   const std::string& login, int scale, int fades)
{
    vt::test::TestCa ca;
    auto hub = lobby_hub(ca);
    auto s = signed_in_lobby(launcher_exe, scratch, release, ca, login, {{"GDK_SCALE", std::to_string(scale)}});
    if (!s)
        return std::nullopt;
    auto& p = *s->page;
    if (auto r = p.wait_for("!!document.querySelector('.hero[data-band-drawn]')", 30s); !r) {
        std::fprintf(stderr, "the band is not drawn: %s\n", r.error().text.c_str());
        return std::nullopt;
    }
    auto box = p.execute("const r = document.querySelector('.hero').getBoundingClientRect();"
                         "return [r.left, r.top, r.width, r.height, window.innerWidth];");
    const auto windows = vt::test::find_x11_windows(s->pid, LauncherTitle);
    auto shown = std::find_if(windows.begin(), windows.end(), [](const auto& w) { return w.viewable; });
    if (!box || shown == windows.end()) {
        std::fprintf(stderr, "the band or the window is not found\n");
        return std::nullopt;
    }
    const auto origin = vt::test::x11_window_origin(shown->id);
    if (!origin || !p.execute(BandCostProbe))
        return std::nullopt;
    // $BENCH_FADE_CSS: a style sheet added before the fades, to tell a part's share.
    if (const char* css = std::getenv("BENCH_FADE_CSS"))
        if (!p.execute("const s = document.createElement('style'); s.textContent = arguments[0]; document.head.append(s);",
                       json::array({css})))
            return std::nullopt;
    const json& b = box.value();
    const double k = shown->width / b[4].get<double>();
    auto px = [&](double css) { return static_cast<int>(std::lround(css * k)); };
    const vt::test::ScreenRect strip{origin->first + px(b[0].get<double>()),
                                     origin->second + px(b[1].get<double>() + b[3].get<double>() * 0.6), px(b[2].get<double>()),
                                     px(24)};
    std::vector<FadeFigures> out;
    for (int i = 0; i < fades; ++i) {
        // $BENCH_FADE_DAMAGE, when set, prints what the window drew over each fade.
        std::unique_ptr<vt::test::X11DamageWatch> damage;
        if (std::getenv("BENCH_FADE_DAMAGE")) {
            damage = std::make_unique<vt::test::X11DamageWatch>();
            damage->take();
        }
        auto f = read_one_fade(p, s->pid, strip);
        if (damage && f)
            std::printf("    %s\n", drawn_summary(damage->take(), f->pictures).c_str());
        if (!f)
            return std::nullopt;
        std::printf("    scale %d fade %d (load %.1f): %d pictures (%d judged, %d dropped), contrast %d; largest step %d levels "
                    "(%.1f steps of %d), longest shown %.0f ms; the page's step %.1f ms at worst, %.1f median; CPU over "
                    "about %.0f ms: launcher %.0f ms, web %.0f ms; minor page faults: launcher %.0f, web %.0f\n",
                    scale, i + 1, load_average(), f->pictures, f->judged, f->dropped, f->contrast, f->largest_levels,
                    f->largest_steps, FadeSteps, f->longest_ms, f->step_cost_max_ms, f->step_cost_median_ms, f->cpu_wall_ms,
                    f->ui_cpu_ms, f->web_cpu_ms, f->ui_faults, f->web_faults);
        std::fflush(stdout);
        out.push_back(*f);
    }
    (void)p.close();
    return out;
}

void BM_BandFade(benchmark::State& state)
{
    const int fades = rounds_from("BENCH_FADES", 2);
    auto setup = set_up(state, "bench-fade");
    if (!setup)
        return;
    setup->local_server.reset();
    std::map<int, std::vector<FadeFigures>> by_scale;
    for (auto _ : state) {
        // $BENCH_FADE_SCALES: "1", "2" or both (the default).
        const std::string scales = std::getenv("BENCH_FADE_SCALES") ? std::getenv("BENCH_FADE_SCALES") : "12";
        for (int scale : {1, 2}) {
            if (scales.find(std::to_string(scale)) == std::string::npos)
                continue;
            const fs::path r = setup->dir.path() / ("scale" + std::to_string(scale));
            auto got = with_attempts(r, [&](const fs::path& at, int attempt) {
                return fades_once(setup->launcher_exe, at, setup->server_dir / "release" / "files",
                                  "fade" + std::to_string(scale) + "t" + std::to_string(attempt), scale, fades);
            });
            fs::remove_all(r);
            if (got)
                by_scale[scale] = *got;
        }
    }
    if (by_scale.empty()) {
        state.SkipWithError("no start finished (see the lines above)");
        return;
    }
    for (const auto& [scale, figures] : by_scale) {
        const std::string at = "_scale" + std::to_string(scale);
        int levels = 0, dropped = 0, judged = 0;
        double steps = 0, cost = 0, longest = 0;
        for (const auto& f : figures) {
            levels = std::max(levels, f.largest_levels);
            steps = std::max(steps, f.largest_steps);
            cost = std::max(cost, f.step_cost_max_ms);
            longest = std::max(longest, f.longest_ms);
            dropped += f.dropped;
            judged += f.judged;
        }
        state.counters["largest_step_levels" + at] = levels;
        state.counters["largest_step_steps" + at] = steps;
        state.counters["longest_shown_ms" + at] = longest;
        state.counters["page_step_ms_worst" + at] = cost;
        state.counters["changes_judged" + at] = judged;
        state.counters["changes_dropped" + at] = dropped;
    }
    state.counters["failed_attempts"] = failed_attempts();
}
BENCHMARK(BM_BandFade)->Iterations(1)->Unit(benchmark::kSecond);

constexpr int BurstLetters = 89;
constexpr int BurstSenders = 30;

// $BENCH_BURST_PROBE: where the page's time goes over a burst. The page's thread held longer
// than 30 ms (when it began, how long, from the burst's start), and the time spent in the
// sounds, the commands, the events and the canvases' pixel work.
constexpr const char* BurstProbe = R"(
  const P = (window.__probe = { t0: performance.now(), stalls: [], timed: {}, events: [] });
  const at = () => Math.round(performance.now() - P.t0);
  let last = performance.now();
  const tick = () => { const now = performance.now(); if (now - last > 30) P.stalls.push([Math.round(last - P.t0), Math.round(now - last)]); last = now; setTimeout(tick, 4); };
  tick();
  const time = (obj, name, label) => {
    const f = obj[name];
    obj[name] = function (...a) {
      const t = performance.now();
      try { return f.apply(this, a); } finally {
        const e = (P.timed[label] ??= { n: 0, ms: 0, worst: 0 });
        const d = performance.now() - t;
        e.n += 1; e.ms = +(e.ms + d).toFixed(1); e.worst = Math.max(e.worst, +d.toFixed(1));
      }
    };
  };
  time(HTMLMediaElement.prototype, 'play', 'play');
  time(CanvasRenderingContext2D.prototype, 'getImageData', 'getImageData');
  time(CanvasRenderingContext2D.prototype, 'putImageData', 'putImageData');
  time(CanvasRenderingContext2D.prototype, 'drawImage', 'drawImage');
  const invoke = window.vormu.invoke;
  window.vormu.invoke = function (name, args) { (P.timed['invoke ' + name] ??= { n: 0 }).n += 1; return invoke.call(this, name, args); };
  window.vormu.listen('lobby:private', (e) => P.events.push([at(), Array.isArray(e.payload) ? e.payload.length : 1]));
)";

constexpr auto BurstCpuSpan = 5s;

struct Burst {
    double slowest_ms = 0, counted_ms = 0;
    double ui_ms = 0, web_ms = 0;  // CPU over the burst beyond the idle lobby's, both asked alike
    int answers = 0, sounds = -1;
};

std::optional<Burst> burst_once(const fs::path& launcher_exe, const fs::path& scratch, const fs::path& release, const std::string& login)
{
    vt::test::TestCa ca;
    auto hub = lobby_hub(ca);
    // No session bus: neither an address nor a bus socket in the runtime folder.
    const fs::path runtime = scratch / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    auto s = signed_in_lobby(launcher_exe, scratch, release, ca, login,
                             {{"DBUS_SESSION_BUS_ADDRESS", ""}, {"XDG_RUNTIME_DIR", runtime.string()}});
    if (!s)
        return std::nullopt;
    auto& p = *s->page;
    if (!p.execute("window.__sounds = 0; const play = HTMLMediaElement.prototype.play;"
                              "HTMLMediaElement.prototype.play = function () {"
                              " if (String(this.src).includes('notification')) window.__sounds++; return play.call(this); };")) {
        std::fprintf(stderr, "the page takes no script\n");
        return std::nullopt;
    }
    sleep_until(s->in_lobby + 10s);  // the lobby's first drawing and loads are over
    const bool probe = std::getenv("BENCH_BURST_PROBE") != nullptr;
    if (probe && !p.execute(BurstProbe))
        return std::nullopt;
    // $BENCH_BURST_CSS: a style sheet added before the burst, to tell a part's share.
    if (const char* css = std::getenv("BENCH_BURST_CSS"))
        if (!p.execute("const s = document.createElement('style'); s.textContent = arguments[0]; document.head.append(s);",
                       json::array({css})))
            return std::nullopt;
    // $BENCH_BURST_MUTE: the sound counted but not played, to tell its share.
    if (std::getenv("BENCH_BURST_MUTE") &&
        !p.execute("HTMLMediaElement.prototype.play = function () { if (String(this.src).includes('notification')) window.__sounds++;"
                   " return Promise.resolve(); };"))
        return std::nullopt;
    // The badge's pixel text, asked again and again for BurstCpuSpan (and until it reads 89):
    // first in the idle lobby, which gives what the asking itself costs, then from the burst on.
    static const std::string reader = [] {
        std::ifstream in(PIXEL_TEXT_JS);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto at = text.find("export function");
        return at == std::string::npos ? std::string() : text.substr(at + 7);
    }();
    const std::string ask = reader + "\nconst b = document.querySelector('.icon-badge'); return b ? readPixelText(b) : '';";
    Burst b;
    auto asking = [&](Clock::time_point from, bool burst) {
        for (const auto until = from + 60s; Clock::now() < until;) {
            const auto asked = Clock::now();
            auto r = p.execute(ask);
            if (!burst) {
                if (Clock::now() - from > BurstCpuSpan)
                    return;
            } else {
                b.slowest_ms = std::max(b.slowest_ms, ms(Clock::now() - asked));
                ++b.answers;
                if (r && r.value() == json(std::to_string(BurstLetters)) && b.counted_ms == 0)
                    b.counted_ms = ms(Clock::now() - from);
                if (b.counted_ms > 0 && Clock::now() - from > BurstCpuSpan)
                    return;
            }
            sleep_until(Clock::now() + 20ms);
        }
    };
    const TreeCpu idle0 = tree_cpu_by_process(s->pid);
    const auto idle_from = Clock::now();
    asking(idle_from, false);
    const double idle_s = std::chrono::duration<double>(Clock::now() - idle_from).count();
    const TreeCpu idle1 = tree_cpu_by_process(s->pid);
    // $BENCH_BURST_PERF: perf's record of the launcher and its web process over the burst, in
    // that file.
    pid_t perf = -1;
    if (const char* out = std::getenv("BENCH_BURST_PERF")) {
        std::string pids = std::to_string(s->pid);
        if (FILE* f = popen(("pgrep -P " + std::to_string(s->pid) + " WebKitWebProces").c_str(), "r")) {
            char line[32];
            while (std::fgets(line, sizeof line, f))
                pids += "," + std::string(line, std::strcspn(line, "\n"));
            pclose(f);
        }
        perf = fork();
        if (perf == 0) {
            execlp("perf", "perf", "record", "-q", "-F", "2000", "-g", "-o", out, "-p", pids.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        sleep_until(Clock::now() + 500ms);
    }
    const auto t0 = epoch_ms();
    const auto from = Clock::now();
    // From the hub itself (the nil id), as the hub hands private messages on.
    for (int i = 0; i < BurstLetters; ++i) {
        vt::hub::Envelope e;
        e.seq = static_cast<std::uint64_t>(1000 + i);
        e.body = vt::hub::msg::DmPush{"Гость " + std::to_string(i % BurstSenders), "письмо " + std::to_string(i),
                                      static_cast<std::int64_t>(t0) + i, "", ""};
        hub->broadcast_raw(e.to_json());
    }
    asking(from, true);
    if (b.counted_ms == 0) {
        std::fprintf(stderr, "the badge did not come to %d\n", BurstLetters);
        return std::nullopt;
    }
    const double burst_s = std::chrono::duration<double>(Clock::now() - from).count();
    if (perf > 0) {
        kill(perf, SIGINT);
        waitpid(perf, nullptr, 0);
    }
    const TreeCpu after = tree_cpu_by_process(s->pid);
    b.ui_ms = 1000 * ((after.ui - idle1.ui) - (idle1.ui - idle0.ui) / idle_s * burst_s);
    b.web_ms = 1000 * ((after.web - idle1.web) - (idle1.web - idle0.web) / idle_s * burst_s);
    if (probe)
        if (auto r = p.execute("return JSON.stringify(window.__probe);"); r)
            std::printf("    probe: %s\n", r.value().get<std::string>().c_str());
    if (auto n = p.execute("return window.__sounds;"); n && n.value().is_number_integer())
        b.sounds = n.value().get<int>();
    (void)p.close();
    return b;
}

void BM_LetterBurst(benchmark::State& state)
{
    const int rounds = rounds_from("BENCH_BURST_ROUNDS", 3);
    auto setup = set_up(state, "bench-burst");
    if (!setup)
        return;
    setup->local_server.reset();
    std::vector<double> slowest, counted, sounds;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            const fs::path r = setup->dir.path() / ("round" + std::to_string(i));
            auto b = with_attempts(r, [&](const fs::path& at, int attempt) {
                return burst_once(setup->launcher_exe, at, setup->server_dir / "release" / "files",
                                  "burst" + std::to_string(i) + "t" + std::to_string(attempt));
            });
            fs::remove_all(r);
            if (!b) {
                std::printf("  burst: round %d left out (see the lines above)\n", i);
                continue;
            }
            std::printf("  burst round %d (load %.1f): %d letters; slowest of %d answers %.0f ms, badge at 89 after %.0f ms, "
                        "%d sounds; CPU over the idle lobby's: launcher %.0f ms, web %.0f ms\n",
                        i + 1, load_average(), BurstLetters, b->answers, b->slowest_ms, b->counted_ms, b->sounds, b->ui_ms,
                        b->web_ms);
            std::fflush(stdout);
            slowest.push_back(b->slowest_ms);
            counted.push_back(b->counted_ms);
            sounds.push_back(b->sounds);
        }
    }
    if (slowest.empty()) {
        state.SkipWithError("no round finished (see the lines above)");
        return;
    }
    state.counters["slowest_answer_ms_worst"] = *std::max_element(slowest.begin(), slowest.end());
    state.counters["slowest_answer_ms_median"] = median(slowest);
    state.counters["counted_ms_median"] = median(counted);
    state.counters["sounds_most"] = *std::max_element(sounds.begin(), sounds.end());
    state.counters["failed_attempts"] = failed_attempts();
}
BENCHMARK(BM_LetterBurst)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vt::bench
