// The evening's traffic against the idle lobby of the same start, in the real window: a
// loopback hub of the benchmark's own on the end-to-end port sends each kind alone (players
// joining and leaving, shown lines and lines of the other channel, room actions, renames),
// then the mix of all of them with a letter unread, and the tree's CPU is read for each phase
// by process.

#include "startup_crowd.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "hub/loopback_hub.h"
#include "net/hub/envelope.h"
#include "tls/test_ca.h"
#include "x11_probe.h"

namespace vt::bench {
namespace {

using nlohmann::json;

constexpr int EveningPlayers = 200;
constexpr int EveningRooms = 8;
// Each kind alone, and the idle lobby before and after. A whole number of the band's periods
// (BackgroundPeriodMs, 45 s in scenery.js): a band change and its fade cost
// more than a second of CPU on a loaded machine, so a phase that held one more of them than
// the idle lobby read it as the kind's.
constexpr int EveningPhaseS = 90;
constexpr int EveningMixS = 180;  // the mix, long enough to see whether memory settles
constexpr int EveningChatLines = 60;  // a line in each language before the phases
constexpr int EveningMemoryEvery = 30;  // seconds, over the mix
constexpr auto EveningFillSettle = 15s;

// One frame from `from`; every frame of the run takes the next number, so each sender's
// numbers rise.
template <class M>
std::string frame_from(const vt::hub::Uuid& from, M body)
{
    static std::uint64_t seq = 0;
    vt::hub::Envelope e;
    e.from = from;
    e.seq = ++seq;
    e.body = std::move(body);
    return e.to_json();
}

vt::hub::Uuid evening_room(int i)
{
    char id[40];
    std::snprintf(id, sizeof id, "30000000-0000-4000-8000-%012d", i);
    return vt::hub::parse_uuid(id).value();
}

// The kinds of traffic of the evening, and what one event of each sends.
enum class Traffic { JoinLeave, ShownLine, OtherLine, RoomAction, Rename, Mention };

struct EveningSender {
    vt::test::LoopbackHub& hub;
    std::string own_name;
    int joins = 0, lines = 0, rooms = 0, renames = 0;

    // A chat line of an online player, now; "ru" is the channel the page shows.
    std::string line(vt::hub::ChatLang lang, std::string text)
    {
        const int who = lines++ % 50;
        vt::hub::msg::Chat chat;
        chat.text = std::move(text);
        chat.ts_ms = static_cast<std::uint64_t>(epoch_ms());
        chat.lang = lang;
        chat.from_name = "Игрок_" + std::to_string(who);
        return frame_from(crowd_peer(who), std::move(chat));
    }

    void send(Traffic kind)
    {
        static const char* const words[] = {"привет", "кто", "играет", "сегодня", "вечером", "go", "ranked", "карта", "норм", "да"};
        auto words_for = [&](int n) {
            std::string text;
            for (int i = 0; i < 4 + n % 6; ++i)
                text += std::string(i ? " " : "") + words[(n * 7 + i * 3) % 10];
            return text + " " + std::to_string(n);
        };
        switch (kind) {
        case Traffic::JoinLeave: {
            // A newcomer joins, then leaves: 200 and 201 players in turn.
            const int who = 1000 + joins / 2;
            if (joins % 2 == 0) {
                vt::hub::msg::Hello hello;
                hello.profile_name = "Игрок_" + std::to_string(who);
                hello.flag_color1 = static_cast<std::uint8_t>(who % 8);
                hub.broadcast_raw(frame_from(crowd_peer(who), std::move(hello)));
            } else {
                hub.broadcast_raw(frame_from(crowd_peer(who), vt::hub::msg::Bye{}));
            }
            ++joins;
            break;
        }
        case Traffic::ShownLine:
            hub.broadcast_raw(line(vt::hub::ChatLang::Ru, words_for(lines)));
            break;
        case Traffic::OtherLine:
            hub.broadcast_raw(line(vt::hub::ChatLang::En, words_for(lines)));
            break;
        case Traffic::Mention:
            hub.broadcast_raw(line(vt::hub::ChatLang::Ru, "@" + own_name + " " + words_for(lines)));
            break;
        case Traffic::RoomAction: {
            // One more room's life, one message an action: opened, set up, joined, closed.
            const vt::hub::Uuid host = crowd_peer(EveningPlayers - 1 - EveningRooms);
            const vt::hub::Uuid room = evening_room(EveningRooms);
            switch (rooms++ % 4) {
            case 0:
                hub.broadcast_raw(frame_from(host, vt::hub::msg::RoomCreated{room, "Вечерняя", 4}));
                break;
            case 1: {
                vt::hub::RoomSettings settings = vt::hub::RoomSettings::defaults();
                settings.map_water = static_cast<std::uint8_t>(1 + rooms % 3);
                hub.broadcast_raw(frame_from(host, vt::hub::msg::RoomSettingsUpdated{room, settings}));
                break;
            }
            case 2:
                hub.broadcast_raw(frame_from(crowd_peer(EveningPlayers - 2 - EveningRooms), vt::hub::msg::RoomJoined{room}));
                break;
            default:
                hub.broadcast_raw(frame_from(host, vt::hub::msg::RoomClosed{room}));
            }
            break;
        }
        case Traffic::Rename: {
            // A player outside the rooms takes a new name and back again.
            const int who = 100 + renames / 2 % 50;
            vt::hub::msg::PeerProfileUpdated update;
            update.profile_name = "Игрок_" + std::to_string(who) + (renames % 2 == 0 ? "_" : "");
            update.flag_color1 = static_cast<std::uint8_t>(who % 8);
            update.flag_color2 = static_cast<std::uint8_t>((who + 3) % 8);
            update.difficulty = 0;
            hub.broadcast_raw(frame_from(crowd_peer(who), std::move(update)));
            ++renames;
            break;
        }
        }
    }
};

struct Paced {
    Traffic kind;
    Clock::duration every;
};

// What one phase cost: the tree's processes' CPU seconds, its wall time and its events.
struct Phase {
    std::string name;
    TreeCpu cpu;
    double wall_s = 0;
    int events = 0;
    double web_anon_mib = 0;  // at its end
};

// Sends each paced kind at its own period over `span`, from its first period on.
Phase play(const std::string& name, pid_t pid, EveningSender& sender, const std::vector<Paced>& kinds,
           Clock::duration span, const std::function<void(Clock::duration)>& every_30s = {})
{
    Phase ph;
    ph.name = name;
    const TreeCpu c0 = tree_cpu_by_process(pid);
    const auto t0 = Clock::now();
    const auto end = t0 + span;
    std::vector<Clock::time_point> next;
    for (const auto& k : kinds)
        next.push_back(t0 + k.every / 2);
    auto memory_at = t0 + std::chrono::seconds(EveningMemoryEvery);
    for (;;) {
        std::size_t pick = kinds.size();
        Clock::time_point at = end;
        for (std::size_t i = 0; i < kinds.size(); ++i)
            if (next[i] < at) {
                at = next[i];
                pick = i;
            }
        if (every_30s && memory_at < at) {
            sleep_until(memory_at);
            every_30s(memory_at - t0);
            memory_at += std::chrono::seconds(EveningMemoryEvery);
            continue;
        }
        sleep_until(at);
        if (pick == kinds.size())
            break;
        sender.send(kinds[pick].kind);
        ++ph.events;
        next[pick] += kinds[pick].every;
    }
    const TreeCpu c1 = tree_cpu_by_process(pid);
    ph.wall_s = std::chrono::duration<double>(Clock::now() - t0).count();
    ph.cpu = {c1.ui - c0.ui, c1.web - c0.web, c1.network - c0.network, c1.other - c0.other,
              c1.ui_faults - c0.ui_faults, c1.web_faults - c0.web_faults};
    ph.web_anon_mib = tree_memory(pid).web.anon;
    return ph;
}

struct Evening {
    std::vector<Phase> phases;  // idle, the kinds, the mix, idle again
    double load_before = 0, load_after = 0;
};

// One start: the lobby with EveningPlayers players and EveningRooms rooms and a chat of both
// languages, then the phases in turn.
std::optional<Evening> run_evening_once(const fs::path& launcher_exe, const fs::path& scratch, const fs::path& release,
                                        const std::string& login)
{
    vt::test::TestCa ca;
    auto hub = crowd_hub(ca);
    auto s = signed_in(launcher_exe, scratch, release, ca, login);
    if (!s)
        return std::nullopt;
    auto& p = *s->page;
    hub->broadcast(crowd(EveningPlayers));
    for (int r = 0; r < EveningRooms; ++r)
        hub->broadcast_raw(frame_from(crowd_peer(EveningPlayers - 1 - r),
                                      vt::hub::msg::RoomCreated{evening_room(r), "Комната " + std::to_string(r), 4}));
    EveningSender sender{*hub, login};
    for (int i = 0; i < 2 * EveningChatLines; ++i) {
        sender.send(i % 2 ? Traffic::ShownLine : Traffic::OtherLine);
        sleep_until(Clock::now() + 50ms);
    }
    const std::string filled = "(() => document.querySelectorAll('.games-list > li').length === " +
                               std::to_string(EveningRooms) + " && " + players_shown(EveningPlayers) + ")()";
    if (auto r = p.wait_for(filled, 30s); !r) {
        std::fprintf(stderr, "the lobby did not fill: %s\n", r.error().text.c_str());
        return std::nullopt;
    }
    // The chat measures what it drew of the fill in tasks of a few lines after it shows: the
    // first idle phase, every kind's floor, starts once that has settled too.
    sleep_until(std::max(Clock::now() + EveningFillSettle, s->in_lobby + CpuSettle));

    const auto phase = std::chrono::seconds(rounds_from("BENCH_EVENING_PHASE_S", EveningPhaseS));
    const auto mix = std::chrono::seconds(rounds_from("BENCH_EVENING_MIX_S", EveningMixS));
    const char* pick = std::getenv("BENCH_EVENING_PHASES");  // some of i, j, s, o, r, n, m for a probe
    auto wanted = [&](char key) { return !pick || std::strchr(pick, key); };
    // $BENCH_EVENING_SCRIPT, when set, runs in the page before the phases, and
    // $BENCH_EVENING_REPORT after each phase, its answer printed: probes.
    if (const char* probe = std::getenv("BENCH_EVENING_SCRIPT"))
        if (auto r = p.execute(probe); !r) {
            std::fprintf(stderr, "BENCH_EVENING_SCRIPT: %s\n", r.error().text.c_str());
            return std::nullopt;
        }
    auto report = [&] {
        if (const char* probe = std::getenv("BENCH_EVENING_REPORT")) {
            auto r = p.execute(probe);
            std::printf("    report: %s\n", r ? r.value().dump().c_str() : r.error().text.c_str());
        }
    };
    Evening ev;
    ev.load_before = load_average();
    // $BENCH_EVENING_DAMAGE, when set, prints what the window drew over each phase.
    std::unique_ptr<vt::test::X11DamageWatch> damage;
    if (std::getenv("BENCH_EVENING_DAMAGE"))
        damage = std::make_unique<vt::test::X11DamageWatch>();
    auto one = [&](char key, const std::string& name, std::vector<Paced> kinds, Clock::duration span) {
        if (!wanted(key))
            return;
        if (damage)
            damage->take();
        ev.phases.push_back(play(name, s->pid, sender, kinds, span));
        const Phase& ph = ev.phases.back();
        std::printf("    %s: %d events in %.0f s, CPU s launcher %.2f, web %.2f, network %.2f (load %.1f)\n", name.c_str(),
                    ph.events, ph.wall_s, ph.cpu.ui, ph.cpu.web, ph.cpu.network, load_average());
        if (damage)
            std::printf("    %s\n", drawn_summary(damage->take(), ph.events).c_str());
        report();
        std::fflush(stdout);
    };
    one('i', "idle", {}, phase);
    one('j', "join or leave", {{Traffic::JoinLeave, 400ms}}, phase);
    one('s', "line shown", {{Traffic::ShownLine, 1s}}, phase);
    one('o', "line not shown", {{Traffic::OtherLine, 1s}}, phase);
    one('r', "room action", {{Traffic::RoomAction, 2s}}, phase);
    one('n', "rename", {{Traffic::Rename, 2s}}, phase);
    if (wanted('m')) {
        // One letter stays unread through the mix, as in the evening.
        hub->broadcast_raw(letter_frame());
        // In 10 s: 15 joins or leaves, 12 lines shown, 10 of the other channel, 3 room actions,
        // 2 renames, 1 mention; 4.3 events a second, with the letter unread.
        const std::vector<Paced> evening = {{Traffic::JoinLeave, 10000ms / 15}, {Traffic::ShownLine, 10000ms / 12},
                                            {Traffic::OtherLine, 1s},           {Traffic::RoomAction, 10000ms / 3},
                                            {Traffic::Rename, 5s},              {Traffic::Mention, 10s}};
        const double anon_from = tree_memory(s->pid).web.anon;
        std::printf("    mix: web anon %.0f MiB at its start\n", anon_from);
        ev.phases.push_back(play("mix", s->pid, sender, evening, mix, [&](Clock::duration at) {
            std::printf("    mix %3lld s: web anon %.0f MiB\n",
                        static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(at).count()),
                        tree_memory(s->pid).web.anon);
            std::fflush(stdout);
        }));
        const Phase& ph = ev.phases.back();
        std::printf("    mix: %d events in %.0f s, CPU s launcher %.2f, web %.2f, network %.2f; web anon %.0f MiB (load %.1f)\n",
                    ph.events, ph.wall_s, ph.cpu.ui, ph.cpu.web, ph.cpu.network, ph.web_anon_mib, load_average());
        std::fflush(stdout);
    }
    one('i', "idle after", {}, phase);
    ev.load_after = load_average();
    (void)p.close();
    return ev;
}

// The evening's traffic, kind by kind, against the idle lobby of the same start, in the real
// window: $BENCH_EVENING_ROUNDS starts (1 by default), each the idle lobby, a join or a leave
// every 400 ms, a shown line a second, a line of the other channel a second, a room action
// every 2 s, a rename every 2 s (each $BENCH_EVENING_PHASE_S, 90 s by default), the mix of all
// of them at 4.3 events a second with a letter unread ($BENCH_EVENING_MIX_S, 180 s), and the
// idle lobby again, the letter still unread. Each kind's line gives the ms of CPU per event by
// process over the first idle phase, and its share of a core; the mix's line the same, with the
// web process's anonymous memory every 30 s before it. Counters: the medians over the rounds.
void BM_EveningLobby(benchmark::State& state)
{
    const int rounds = rounds_from("BENCH_EVENING_ROUNDS", 1);
    auto setup = set_up(state, "bench-evening");
    if (!setup)
        return;
    setup->local_server.reset();
    std::map<std::string, std::vector<double>> per_event;
    std::vector<double> mix_pct, idle_pct;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            const fs::path r = setup->dir.path() / ("round" + std::to_string(i));
            const std::string login = "evening" + std::to_string(i);
            auto ev = with_attempts(r, [&](const fs::path& at, int attempt) {
                return run_evening_once(setup->launcher_exe, at, setup->server_dir / "release" / "files",
                                        login + "t" + std::to_string(attempt));
            });
            fs::remove_all(r);
            if (!ev) {
                std::printf("  evening: round %d left out (see the lines above)\n", i);
                continue;
            }
            // The idle lobby's CPU a second, by process, from the first idle phase: the one after
            // the mix has the letter's glow in it and is printed beside it.
            TreeCpu idle;
            double idle_wall = 0;
            for (const auto& ph : ev->phases)
                if (ph.name == "idle") {
                    idle = ph.cpu;
                    idle_wall = ph.wall_s;
                }
            const double w = idle_wall > 0 ? idle_wall : 1;
            const double idle_tree = 100.0 * (idle.ui + idle.web + idle.network) / w;
            std::printf("  evening round %d (load %.1f -> %.1f): idle lobby %.2f %% of a core (launcher %.2f, web %.2f, "
                        "network %.2f); %d failed attempts\n",
                        i + 1, ev->load_before, ev->load_after, idle_tree, 100.0 * idle.ui / w, 100.0 * idle.web / w,
                        100.0 * idle.network / w, failed_attempts());
            idle_pct.push_back(idle_tree);
            for (const auto& ph : ev->phases) {
                if (ph.name == "idle")
                    continue;
                auto over = [&](double cpu, double idle_cpu) {
                    return 1000.0 * (cpu - idle_cpu / w * ph.wall_s) / ph.events;
                };
                // Faults count one apiece, not as seconds: over() gives them a thousandfold.
                const double ui_faults = over(ph.cpu.ui_faults, idle.ui_faults) / 1000.0,
                             web_faults = over(ph.cpu.web_faults, idle.web_faults) / 1000.0;
                const double ui = over(ph.cpu.ui, idle.ui), web = over(ph.cpu.web, idle.web),
                             net = over(ph.cpu.network, idle.network);
                const double pct = 100.0 * (ph.cpu.ui + ph.cpu.web + ph.cpu.network) / ph.wall_s;
                if (ph.events == 0) {
                    std::printf("    %-15s %.2f %% of a core (%+.2f); web anon %.0f MiB\n", ph.name.c_str(), pct,
                                pct - idle_tree, ph.web_anon_mib);
                    continue;
                }
                std::printf("    %-15s %4d events in %.0f s: ms of CPU per event over the idle lobby: launcher %.1f, web %.1f, "
                            "network %.1f, tree %.1f; %.2f %% of a core (%+.2f); web anon %.0f MiB; minor page faults per "
                            "event over the idle lobby: launcher %.0f, web %.0f\n",
                            ph.name.c_str(), ph.events, ph.wall_s, ui, web, net, ui + web + net, pct, pct - idle_tree,
                            ph.web_anon_mib, ui_faults, web_faults);
                per_event[ph.name].push_back(ui + web + net);
                if (ph.name == "mix")
                    mix_pct.push_back(pct);
            }
            std::fflush(stdout);
        }
    }
    if (idle_pct.empty()) {
        state.SkipWithError("no round finished (see the lines above)");
        return;
    }
    state.counters["idle_pct"] = median(idle_pct);
    if (!mix_pct.empty())
        state.counters["mix_pct"] = median(mix_pct);
    const std::pair<const char*, const char*> names[] = {{"join or leave", "join_leave_ms"},
                                                         {"line shown", "line_shown_ms"},
                                                         {"line not shown", "line_not_shown_ms"},
                                                         {"room action", "room_action_ms"},
                                                         {"rename", "rename_ms"},
                                                         {"mix", "mix_event_ms"}};
    for (const auto& [phase, counter] : names)
        if (auto it = per_event.find(phase); it != per_event.end())
            state.counters[counter] = median(it->second);
    state.counters["failed_attempts"] = failed_attempts();
}
BENCHMARK(BM_EveningLobby)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vt::bench
