// BM_BareChatLine: the floor of a shown chat line. The bare window, drawn the way the launcher
// draws, shows a scrolling list of plain text lines of the lobby chat's size and, after an idle
// span, takes a line a second with its end kept in view: every line in view moves up, as in the
// chat. It prints the ms of CPU per line of the bare window's process, its web process and its
// network process over the idle span of the same start, and their minor page faults per line:
// what WebKit and this machine charge for an update of the chat's view before any of the
// lobby's own work. Rounds: $BENCH_BARE_CHAT_ROUNDS (1 by default).

#include <cstdio>
#include <string>
#include <thread>

#include "startup_support.h"

namespace vt::bench {
namespace {

constexpr auto Settle = 15s;
constexpr auto Span = 90s;    // the idle span, and the lines' span after it
constexpr auto LinesIn = 5s;  // from the first line to the lines' span

struct PerLine {
    TreeCpu cpu;  // ms and faults per line over the idle span
    GlPath gl;
};

TreeCpu per_line(const TreeCpu& idle0, const TreeCpu& idle1, const TreeCpu& lines0, const TreeCpu& lines1, int lines)
{
    auto rate = [&](double TreeCpu::*f, double scale) {
        return ((lines1.*f - lines0.*f) - (idle1.*f - idle0.*f)) * scale / lines;
    };
    TreeCpu p;
    p.ui = rate(&TreeCpu::ui, 1000);
    p.web = rate(&TreeCpu::web, 1000);
    p.network = rate(&TreeCpu::network, 1000);
    p.other = rate(&TreeCpu::other, 1000);
    p.ui_faults = rate(&TreeCpu::ui_faults, 1);
    p.web_faults = rate(&TreeCpu::web_faults, 1);
    return p;
}

std::optional<PerLine> bare_chat_once(const std::string& exe, const fs::path& scratch)
{
    const auto after = std::chrono::duration_cast<std::chrono::seconds>(Settle + Span);
    auto s = start_fresh(exe, scratch, {{"BARE_WEBVIEW_GL", "launcher"}, {"BARE_WEBVIEW_CHAT", std::to_string(after.count())}});
    if (!s)
        return std::nullopt;
    std::optional<PerLine> result;
    if (wait_mapped(s->pid, s->at, BareTitle)) {
        std::optional<double> drawn;
        for (auto until = Clock::now() + 30s; !(drawn = bare_drawn_epoch(s->out)) && Clock::now() < until;)
            std::this_thread::sleep_for(100ms);
        if (drawn) {
            const auto first = s->at + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double, std::milli>(*drawn - s->at_epoch_ms));
            sleep_until(first + Settle);
            const TreeCpu idle0 = tree_cpu_by_process(s->pid);
            sleep_until(first + Settle + Span);
            const TreeCpu idle1 = tree_cpu_by_process(s->pid);
            sleep_until(first + after + LinesIn);
            const TreeCpu lines0 = tree_cpu_by_process(s->pid);
            sleep_until(first + after + LinesIn + Span);
            const TreeCpu lines1 = tree_cpu_by_process(s->pid);
            const int lines = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(Span).count());
            result = PerLine{per_line(idle0, idle1, lines0, lines1, lines), bare_gl_path(s->out)};
        } else {
            std::fprintf(stderr, "%s: no first frame reported\n", exe.c_str());
        }
    }
    stop(s->pid);
    return result;
}

void BM_BareChatLine(benchmark::State& state)
{
    const int rounds = rounds_from("BENCH_BARE_CHAT_ROUNDS", 1);
    auto setup = set_up(state, "bench-bare-chat");
    if (!setup)
        return;
    std::vector<double> tree, ui, web;
    GlTally gl;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            const fs::path r = setup->dir.path() / ("round" + std::to_string(i));
            const double load_before = load_average();
            auto p = with_attempts(r, [&](const fs::path& at, int) { return bare_chat_once(setup->bare_exe.string(), at); });
            if (!p) {
                state.SkipWithError("a round did not finish (see the lines above)");
                return;
            }
            gl.count(p->gl, 0);
            const TreeCpu& c = p->cpu;
            const double sum = c.ui + c.web + c.network + c.other;
            std::printf("bare chat line, round %d (load %.1f -> %.1f): ms of CPU per line over the idle span: window %.1f, "
                        "web %.1f, network %.1f, tree %.1f; minor page faults per line: window %.0f, web %.0f; drawing "
                        "path %s\n",
                        i + 1, load_before, load_average(), c.ui, c.web, c.network, sum, c.ui_faults, c.web_faults,
                        gl.text().c_str());
            std::fflush(stdout);
            tree.push_back(sum);
            ui.push_back(c.ui);
            web.push_back(c.web);
            fs::remove_all(r);
        }
    }
    state.counters["line_ms"] = median(tree);
    state.counters["window_ms"] = median(ui);
    state.counters["web_ms"] = median(web);
    state.counters["gl_differs"] = gl.differs;
    state.counters["failed_attempts"] = failed_attempts();
}
BENCHMARK(BM_BareChatLine)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vt::bench
