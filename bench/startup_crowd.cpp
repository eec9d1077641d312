// The launcher signs in at a loopback hub of the benchmark's own on the end-to-end port (any
// login is accepted), then the hub fills the scene; the tree's memory is read when the scene
// has stood for LateMark. The empty lobby is the same run with nothing sent, read at the same
// age. The full chat then takes ChurnLines more lines, a line in and a line out, and is read
// again: what a full list gains per line. $BENCH_CHURN_LINES (ChurnLines by default) makes the
// churn longer, read every ChurnLines lines and once more after QuietTime without a line, to
// see whether the growth stops and whether it is given back. The players' churn is the
// crowded panel's players coming and going: one leaves or a new one joins every ChurnStep for
// $BENCH_PLAYERS_CHURN_S seconds (ChurnSpan by default), each time a players event with the
// whole list; the launcher's own memory is read every ChurnReadEvery seconds and at the end, and
// the tree's CPU over the span.

#include "startup_crowd.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "hub/loopback_hub.h"
#include "net/hub/envelope.h"
#include "tls/test_ca.h"

namespace vt::bench {
namespace {

using nlohmann::json;

// PlayersChurn reads the memory over a long churn, PlayersChurnCpu the CPU over CpuSpan.
enum class Scene { Empty, FullChat, Players, PlayersChurn, Quiet, UnreadLetter, PlayersStill, PlayersChurnCpu };

constexpr int ChatLinesPerLang = 200;   // sent in each language; the page keeps 200 of the channel
constexpr int CrowdPlayers = 300;
constexpr auto FillTime = 10s;          // the chat fills over this; the others wait as long
constexpr int ChurnLines = 180;         // 3 lines a second for a minute
constexpr auto ChurnGap = 333ms;
constexpr auto QuietTime = std::chrono::seconds(45);  // after a longer churn, with no line
constexpr int ChurnPlayers = 200;       // online while players come and go
constexpr auto ChurnStep = 400ms;       // a join or a leave 2.5 times a second
constexpr int ChurnSpan = 120;          // seconds
constexpr int ChurnReadEvery = 30;      // seconds
constexpr auto PeakSpan = 50s;          // a band period (45 s) and its fade (2 s), with room
constexpr auto PeakEvery = 250ms;
// The CPU scenes: the tree's share of a core over CpuSpan, from CpuSettle after the lobby shows.
constexpr auto CpuSpan = 60s;

}  // namespace

// A hub that takes every login and every token it gave, and answers the launcher's requests
// with their local fallbacks.
std::unique_ptr<vt::test::LoopbackHub> crowd_hub(const vt::test::TestCa& ca)
{
    vt::test::LoopbackHub::Options options;
    options.port = E2E_HUB_PORT;
    options.record = false;
    auto hub = std::make_unique<vt::test::LoopbackHub>(ca, options);
    hub->set_peer_list_on_hello(true);
    hub->set_http_route("/api/", [](const vt::test::LoopbackHub::HttpRequest& r) {
        vt::test::LoopbackHub::HttpAnswer a;
        const json body = json::parse(r.body, nullptr, false);
        std::string login = body.is_object() ? body.value("identifier", "") : "";
        // A start with a stored token checks it: the token names its login.
        if (const std::string token = body.is_object() ? body.value("token", "") : "";
            r.target == "/api/auth" && token.rfind("T-", 0) == 0)
            login = token.substr(2);
        else if (r.target != "/api/login")
            login.clear();
        if (login.empty()) {
            a.status = 404;
            a.body = "{}";
            return a;
        }
        a.body = json{{"token", "T-" + login}, {"account_id", "acc-" + login}, {"nick", login}}.dump();
        return a;
    });
    hub->set_rpc_handler([](vt::test::LoopbackHub::ClientId, const vt::hub::msg::Rpc& rpc) {
        if (rpc.method == "profile_get")
            return std::optional(vt::test::LoopbackHub::RpcReply{true, json{{"profile", nullptr}}, ""});
        return std::optional(vt::test::LoopbackHub::RpcReply{false, json::object(), "unknown method: " + rpc.method});
    });
    return hub;
}

// Player number i of the crowd.
vt::hub::Uuid crowd_peer(int i)
{
    char id[40];
    std::snprintf(id, sizeof id, "10000000-0000-4000-8000-%012d", i);
    return vt::hub::parse_uuid(id).value();
}

vt::hub::msg::PeerList crowd(int count)
{
    vt::hub::msg::PeerList list;
    for (int i = 0; i < count; ++i) {
        vt::hub::WirePeer p;
        p.peer_id = crowd_peer(i);
        p.name = "Игрок_" + std::to_string(i);
        p.flag_color1 = static_cast<std::uint8_t>(i % 8);
        p.flag_color2 = static_cast<std::uint8_t>((i + 3) % 8);
        list.peers.push_back(std::move(p));
    }
    return list;
}

// The panel draws only the rows near its view: the list is full once it scrolls over as many
// rows as there are players.
std::string players_shown(int count)
{
    return "(() => { const list = document.querySelector('.players-list'); "
           "const row = list && list.querySelector('li .player-name')?.closest('li'); "
           "return !!row && list.scrollHeight + 1 >= " +
           std::to_string(count) + " * row.getBoundingClientRect().height; })()";
}

// One letter from a player who is not online, which the player leaves unread.
std::string letter_frame()
{
    vt::hub::Envelope e;
    e.from = vt::hub::parse_uuid("20000000-0000-4000-8000-000000000001").value();
    e.seq = 1;
    e.body = vt::hub::msg::DmPush{"Письмо", "привет, сыграем вечером?", static_cast<std::int64_t>(epoch_ms()), "", ""};
    return e.to_json();
}

namespace {

// The chat line number n of the scene, from one of 50 senders: the first ChatLinesPerLang in
// English, then Russian, the language the page shows. The page keeps the newest 200 lines of
// the channel, so once both languages have come the shown list is full.
std::string chat_frame(int n)
{
    static const char* const words[] = {"привет", "кто", "играет", "сегодня", "вечером", "go", "ranked", "карта", "норм", "да"};
    vt::hub::msg::Chat chat;
    for (int i = 0; i < 3 + n % 5; ++i)
        chat.text += std::string(i ? " " : "") + words[(n * 7 + i * 3) % 10];
    chat.text += " " + std::to_string(n);
    // An hour before the current hour began, a millisecond apart: two runs in the same hour
    // show the same time labels, so their screenshots compare pixel for pixel.
    constexpr std::uint64_t Hour = 3'600'000;
    chat.ts_ms = (static_cast<std::uint64_t>(epoch_ms()) / Hour - 1) * Hour + static_cast<std::uint64_t>(n);
    chat.lang = n < ChatLinesPerLang ? vt::hub::ChatLang::En : vt::hub::ChatLang::Ru;
    chat.from_name = "Игрок" + std::to_string(n % 50);
    vt::hub::Envelope e;
    e.from = vt::hub::parse_uuid("00000000-0000-4000-8000-" + std::string(10, '0') + std::to_string(10 + n % 50)).value();
    e.seq = static_cast<std::uint64_t>(n + 1);
    e.body = std::move(chat);
    return e.to_json();
}

// Player i of the crowd says hello (joins, as it does in the list) or goodbye (leaves).
std::string peer_frame(int i, bool joins, std::uint64_t seq)
{
    vt::hub::Envelope e;
    e.from = crowd_peer(i);
    e.seq = seq;
    if (joins) {
        vt::hub::msg::Hello hello;
        hello.profile_name = "Игрок_" + std::to_string(i);
        hello.flag_color1 = static_cast<std::uint8_t>(i % 8);
        hello.flag_color2 = static_cast<std::uint8_t>((i + 3) % 8);
        e.body = std::move(hello);
    } else {
        e.body = vt::hub::msg::Bye{};
    }
    return e.to_json();
}

// The window as it is, for $BENCH_SHOTS: what a change of drawing does to the look.
void keep_shot(vt::test::WebDriverSession& page, const fs::path& file)
{
    auto shot = page.painted_screenshot();
    if (!shot) {
        std::fprintf(stderr, "screenshot: %s\n", shot.error().text.c_str());
        return;
    }
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << shot.value();
}

// Pixels of a PNG file, from its header; 0 for anything else.
std::uint64_t png_pixels(const fs::path& file)
{
    unsigned char h[24] = {};
    std::ifstream(file, std::ios::binary).read(reinterpret_cast<char*>(h), sizeof h);
    if (h[1] != 'P' || h[2] != 'N' || h[3] != 'G')
        return 0;
    auto be32 = [&](int at) { return std::uint64_t{h[at]} << 24 | std::uint64_t{h[at + 1]} << 16 | h[at + 2] << 8 | h[at + 3]; };
    return be32(16) * be32(20);
}

// The band starts on a random picture, and the pictures' decoded sizes differ by up to 9 MiB
// (1920 x 400 to 3840 x 800): every picture of the scenes' installation is made the largest, so
// that the pick moves no reading and the scenes differ only in what they show.
void same_band_pictures(const fs::path& install)
{
    const fs::path folder = install / "lobby_media" / "backgrounds";
    std::error_code ec;
    fs::path largest;
    std::uint64_t most = 0;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (const auto px = png_pixels(e.path()); px > most) {
            most = px;
            largest = e.path();
        }
    if (largest.empty())
        return;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path() != largest && png_pixels(e.path()) > 0)
            fs::copy_file(largest, e.path(), fs::copy_options::overwrite_existing, ec);
}

// The crowd's players come and go for $BENCH_PLAYERS_CHURN_S seconds, a step every ChurnStep:
// the oldest player leaves, then a new one joins, so 199 or 200 besides the own player are
// online. The page counts the players events it gets; the last must hold the whole crowd, the
// last to join and not the last to leave.
bool churn_players(vt::test::LoopbackHub& hub, vt::test::WebDriverSession& page, pid_t launcher, Crowded& c)
{
    if (auto r = page.execute("window.__churn = { events: 0, last: [] };"
                              "window.vormu.listen('lobby:players', (e) => { window.__churn.events += 1; "
                              "window.__churn.last = e.payload.map((p) => p.name); });");
        !r) {
        std::fprintf(stderr, "players events not counted: %s\n", r.error().text.c_str());
        return false;
    }
    const int steps = rounds_from("BENCH_PLAYERS_CHURN_S", ChurnSpan) * 1000 / static_cast<int>(ChurnStep.count()) / 2 * 2;
    const double cpu_from = tree_cpu_s(launcher);
    const auto from = Clock::now();
    for (int step = 0; step < steps; ++step) {
        const int k = step / 2;
        const bool joins = step % 2 == 1;
        hub.broadcast_raw(peer_frame(joins ? ChurnPlayers + k : k, joins, static_cast<std::uint64_t>(step + 1)));
        sleep_until(from + ChurnStep * (step + 1));
        const auto stepped = ChurnStep * (step + 1);
        if (step + 1 < steps && stepped % std::chrono::seconds(ChurnReadEvery) == 0s) {
            const TreeMemory m = tree_memory(launcher);
            std::printf("    churn %3lld s: launcher PSS/anon %.1f/%.1f MiB (%+.1f anon), web anon %.0f MiB\n",
                        static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(stepped).count()), m.ui.pss,
                        m.ui.anon, m.ui.anon - c.at.ui.anon, m.web.anon);
            std::fflush(stdout);
        }
    }
    c.churn_cpu_pct = 100.0 * (tree_cpu_s(launcher) - cpu_from) / std::chrono::duration<double>(Clock::now() - from).count();
    c.churned = tree_memory(launcher);
    // The own player is on the list too.
    const std::string arrived = "window.__churn.last.length === " + std::to_string(ChurnPlayers + 1) +
                                " && window.__churn.last.includes('Игрок_" + std::to_string(ChurnPlayers + steps / 2 - 1) +
                                "') && !window.__churn.last.includes('Игрок_" + std::to_string(steps / 2 - 1) + "')";
    if (auto r = page.wait_for(arrived, 30s); !r) {
        auto got = page.execute("return [window.__churn.events, window.__churn.last.length];");
        std::fprintf(stderr, "the last players event did not come (events, players: %s): %s\n",
                     got ? got.value().dump().c_str() : "?", r.error().text.c_str());
        return false;
    }
    if (auto n = page.execute("return window.__churn.events;"); n && n.value().is_number_integer())
        c.churn_events = n.value().get<int>();
    std::printf("    churn: %d joins and leaves in %.0f s, %d players events reached the page\n", steps,
                std::chrono::duration<double>(Clock::now() - from).count(), c.churn_events);
    return true;
}

}  // namespace

// The launcher signed in at the crowd's hub (any login is accepted), in the lobby.
std::optional<LobbyLauncher> signed_in(const fs::path& launcher_exe, const fs::path& scratch, const fs::path& release,
                                       const vt::test::TestCa& ca, const std::string& login,
                                       const std::map<std::string, std::string>& env)
{
    auto s = start_launcher(
        launcher_exe, scratch, release, ca.cert_file(),
        [](const LobbyLauncher& l) {
            std::ofstream(l.exe.parent_path() / ".devnoupdate");  // no release is served here
            same_band_pictures(l.exe.parent_path());
        },
        env);
    if (!s)
        return std::nullopt;
    auto& p = *s->page;
    if (auto r = p.wait_for("document.querySelector('[data-frame-state]')?.dataset.frameState === 'signed-out'", 45s); !r) {
        std::fprintf(stderr, "no login window: %s\n", r.error().text.c_str());
        return std::nullopt;
    }
    if (!type_into(p, "Логин или почта", login) || !type_into(p, "Пароль", "password-" + login + "\xee\x80\x87")) {
        std::fprintf(stderr, "login form not filled\n");
        return std::nullopt;
    }
    if (!wait_for_lobby(*s))
        return std::nullopt;
    return s;
}

namespace {

std::optional<Crowded> run_crowded_once(const fs::path& launcher_exe, const fs::path& scratch, const fs::path& release,
                                        const std::string& login, Scene scene,
                                        const std::map<std::string, std::string>& env = {},
                                        Clock::duration peak_span = 0s)
{
    vt::test::TestCa ca;
    auto hub = crowd_hub(ca);
    auto s = signed_in(launcher_exe, scratch, release, ca, login, env);
    if (!s)
        return std::nullopt;
    auto& p = *s->page;
    const auto in_lobby = s->in_lobby;
    int sent = 0;
    if (scene == Scene::Quiet || scene == Scene::UnreadLetter || scene == Scene::PlayersStill ||
        scene == Scene::PlayersChurnCpu) {
        if (scene == Scene::UnreadLetter) {
            hub->broadcast_raw(letter_frame());
            if (auto r = p.wait_for("!!document.querySelector('.btn-icon-unread')", 30s); !r) {
                std::fprintf(stderr, "the letter did not come: %s\n", r.error().text.c_str());
                return std::nullopt;
            }
        }
        if (scene == Scene::PlayersStill || scene == Scene::PlayersChurnCpu) {
            hub->broadcast(crowd(ChurnPlayers));
            const std::string shown = "(() => { const h = document.querySelector('.players-header'); return !!h && "
                                      "document.querySelectorAll('.players-list > li').length >= " +
                                      std::to_string(ChurnPlayers) + "; })()";
            if (auto r = p.wait_for(shown, 30s); !r) {
                std::fprintf(stderr, "the players did not come: %s\n", r.error().text.c_str());
                return std::nullopt;
            }
        }
        // $BENCH_CPU_SCRIPT, when set, runs in the page before the span: a probe, as in the idle rounds.
        if (const char* probe = std::getenv("BENCH_CPU_SCRIPT"))
            if (auto r = p.execute(probe); !r) {
                std::fprintf(stderr, "BENCH_CPU_SCRIPT: %s\n", r.error().text.c_str());
                return std::nullopt;
            }
        sleep_until(in_lobby + CpuSettle);
        // A join, then a leave of the same player: the list the hub sends is whole each time.
        bool joined = false;
        auto churn = [&] {
            if (scene != Scene::PlayersChurnCpu)
                return Clock::time_point::max();
            joined = !joined;
            hub->broadcast(crowd(ChurnPlayers + (joined ? 1 : 0)));
            return Clock::now() + ChurnStep;
        };
        Crowded c;
        const TreeCpu c0 = tree_cpu_by_process(s->pid);
        const auto t0 = Clock::now();
        c.cpu_pct = cpu_share(s->pid, CpuSpan, churn);
        const TreeCpu c1 = tree_cpu_by_process(s->pid);
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        c.ui_pct = 100.0 * (c1.ui - c0.ui) / wall;
        c.web_pct = 100.0 * (c1.web - c0.web) / wall;
        c.at = tree_memory(s->pid);
        if (const char* shots = std::getenv("BENCH_SHOTS"))
            keep_shot(p, fs::path(shots) / (login + "-cpu.png"));
        (void)p.close();
        return c;
    }
    if (scene == Scene::FullChat) {
        const auto gap = FillTime / (2 * ChatLinesPerLang);
        for (; sent < 2 * ChatLinesPerLang; ++sent) {
            hub->broadcast_raw(chat_frame(sent));
            sleep_until(in_lobby + gap * (sent + 1));
        }
        const std::string full = "document.querySelectorAll('.chat-messages .msg').length === " +
                                 std::to_string(ChatLinesPerLang);
        if (auto r = p.wait_for(full, 30s); !r) {
            std::fprintf(stderr, "the chat did not fill: %s\n", r.error().text.c_str());
            return std::nullopt;
        }
    } else if (scene == Scene::Players || scene == Scene::PlayersChurn) {
        const int count = scene == Scene::Players ? CrowdPlayers : ChurnPlayers;
        hub->broadcast(crowd(count));
        if (auto r = p.wait_for(players_shown(count), 30s); !r) {
            std::fprintf(stderr, "the players panel did not fill: %s\n", r.error().text.c_str());
            return std::nullopt;
        }
    }
    sleep_until(in_lobby + FillTime + LateMark);
    Crowded c;
    c.at = tree_memory(s->pid);
    if (scene == Scene::PlayersChurn && !churn_players(*hub, p, s->pid, c))
        return std::nullopt;
    if (const char* shots = std::getenv("BENCH_SHOTS"); shots && (scene != Scene::Empty || !env.empty()))
        keep_shot(p, fs::path(shots) / (login + (scene == Scene::FullChat ? "-chat.png"
                                                 : scene == Scene::Players ? "-players.png"
                                                                           : "-lobby.png")));
    // The highest reading over `peak_span` after the rest's, every PeakEvery: a band fade and
    // the few seconds before it when the span holds a band period.
    if (peak_span > 0s) {
        Memory peak = c.at.web;
        for (const auto until = Clock::now() + peak_span; Clock::now() < until;) {
            sleep_until(Clock::now() + PeakEvery);
            const Memory m = tree_memory(s->pid).web;
            peak.pss = std::max(peak.pss, m.pss);
            peak.anon = std::max(peak.anon, m.anon);
        }
        c.web_peak = peak;
    }
    if (scene == Scene::FullChat) {
        const int lines = std::max(ChurnLines, rounds_from("BENCH_CHURN_LINES", ChurnLines));
        auto report = [&](const std::string& when, const TreeMemory& m) {
            std::printf("    %s: web PSS/anon %.0f/%.0f MiB (%+.1f anon since full)\n", when.c_str(), m.web.pss, m.web.anon,
                        m.web.anon - c.at.web.anon);
            std::fflush(stdout);
        };
        const auto from = Clock::now();
        for (int i = 0; i < lines; ++i, ++sent) {
            hub->broadcast_raw(chat_frame(sent));
            sleep_until(from + ChurnGap * (i + 1));
            if ((i + 1) % ChurnLines != 0)
                continue;
            const TreeMemory m = tree_memory(s->pid);
            if (i + 1 == ChurnLines)
                c.churned = m;
            if (lines > ChurnLines)
                report("churn " + std::to_string(i + 1) + " lines", m);
        }
        if (lines > ChurnLines) {
            // Whether what the lines left is garbage: the collector's full collections come
            // once the page has gone quiet.
            sleep_until(Clock::now() + QuietTime);
            report("quiet " + std::to_string(QuietTime.count()) + " s later", tree_memory(s->pid));
        }
    }
    (void)p.close();
    return c;
}

std::optional<Crowded> run_crowded(const fs::path& launcher_exe, const fs::path& scratch, const fs::path& release,
                                   const std::string& login, Scene scene,
                                   const std::map<std::string, std::string>& env = {},
                                   Clock::duration peak_span = 0s)
{
    return with_attempts(scratch, [&](const fs::path& at, int i) {
        return run_crowded_once(launcher_exe, at, release, login + "t" + std::to_string(i), scene, env, peak_span);
    });
}

}  // namespace

std::unique_ptr<vt::test::LoopbackHub> lobby_hub(const vt::test::TestCa& ca) { return crowd_hub(ca); }

std::optional<LobbyLauncher> signed_in_lobby(const fs::path& launcher_exe, const fs::path& scratch, const fs::path& release,
                                             const vt::test::TestCa& ca, const std::string& login,
                                             const std::map<std::string, std::string>& env)
{
    return signed_in(launcher_exe, scratch, release, ca, login, env);
}

// The three scenes of one round, in turn; the local server gives the port up meanwhile.
std::optional<CrowdRound> run_crowd_round(const fs::path& launcher_exe, const fs::path& scratch, const fs::path& release,
                                          int round)
{
    CrowdRound r;
    const std::string login = "crowd" + std::to_string(round);
    auto empty = run_crowded(launcher_exe, scratch / "empty", release, login + "e", Scene::Empty);
    auto chat = run_crowded(launcher_exe, scratch / "chat", release, login + "c", Scene::FullChat);
    auto players = run_crowded(launcher_exe, scratch / "players", release, login + "p", Scene::Players);
    if (!empty || !chat || !players || !chat->churned)
        return std::nullopt;
    r.empty = *empty;
    r.chat = *chat;
    r.players = *players;
    const auto& e = r.empty.at;
    std::printf("  crowd (load %.1f): tree PSS empty %.0f, full chat %.0f (%+.0f) then %.0f after %d more lines (%+.0f), "
                "%d players %.0f (%+.0f) MiB\n",
                load_average(), e.tree.pss, r.chat.at.tree.pss, r.chat.at.tree.pss - e.tree.pss, r.chat.churned->tree.pss,
                ChurnLines, r.chat.churned->tree.pss - r.chat.at.tree.pss, CrowdPlayers, r.players.at.tree.pss,
                r.players.at.tree.pss - e.tree.pss);
    auto by_process = [](const char* what, const TreeMemory& m) {
        std::printf("    %-8s PSS/anon/file MiB: launcher %.0f/%.0f/%.0f  web %.0f/%.0f/%.0f  network %.0f/%.0f/%.0f\n", what,
                    m.ui.pss, m.ui.anon, m.ui.file, m.web.pss, m.web.anon, m.web.file, m.network.pss, m.network.anon,
                    m.network.file);
    };
    by_process("empty", e);
    by_process("chat", r.chat.at);
    by_process("churned", *r.chat.churned);
    by_process("players", r.players.at);
    std::fflush(stdout);
    return r;
}

namespace {

// The crowded scenes alone, $BENCH_CROWD_ROUNDS rounds (3 by default), without the start-up
// rounds around them; the counters are the medians of the web process's anonymous PSS gaps.
void BM_CrowdedLobby(benchmark::State& state)
{
    const int rounds = rounds_from("BENCH_CROWD_ROUNDS", 3);
    auto setup = set_up(state, "bench-crowd");
    if (!setup)
        return;
    // Its release is all the scenes need; they bring their own hub to the port.
    setup->local_server.reset();
    std::vector<double> chat, churn, players;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            const fs::path r = setup->dir.path() / ("round" + std::to_string(i));
            auto c = run_crowd_round(setup->launcher_exe, r, setup->server_dir / "release" / "files", i);
            if (!c) {
                state.SkipWithError("a round did not finish (see the lines above)");
                return;
            }
            chat.push_back(c->chat.at.web.anon - c->empty.at.web.anon);
            churn.push_back(c->chat.churned->web.anon - c->chat.at.web.anon);
            players.push_back(c->players.at.web.anon - c->empty.at.web.anon);
            fs::remove_all(r);
        }
    }
    state.counters["web_anon_full_chat_gap_mib"] = median(chat);
    state.counters["web_anon_churn_growth_mib"] = median(churn);
    state.counters["web_anon_players_gap_mib"] = median(players);
}
BENCHMARK(BM_CrowdedLobby)->Iterations(1)->Unit(benchmark::kSecond);

// The crowd's players coming and going, $BENCH_PLAYERS_ROUNDS rounds (2 by default), each in a
// fresh start: what the launcher's own memory grows by over the churn (its anonymous PSS, the
// heap; the target is at most 5 MiB in 120 s) and the tree's CPU meanwhile. A round whose start
// fails every attempt is left out; the counters are the medians of the rounds that finished.
void BM_PlayersChurn(benchmark::State& state)
{
    const int rounds = rounds_from("BENCH_PLAYERS_ROUNDS", 2);
    auto setup = set_up(state, "bench-churn");
    if (!setup)
        return;
    setup->local_server.reset();
    std::vector<double> ui_anon, ui_pss, web_anon, cpu;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            const fs::path r = setup->dir.path() / ("round" + std::to_string(i));
            const double load_before = load_average();
            auto c = run_crowded(setup->launcher_exe, r, setup->server_dir / "release" / "files",
                                 "churn" + std::to_string(i) + "x", Scene::PlayersChurn);
            fs::remove_all(r);
            if (!c || !c->churned) {
                std::printf("  churn: round %d left out (see the lines above)\n", i);
                continue;
            }
            const TreeMemory& a = c->at;
            const TreeMemory& b = *c->churned;
            std::printf("  churn round %d (load %.1f -> %.1f): launcher PSS/anon %.1f/%.1f -> %.1f/%.1f MiB (%+.1f/%+.1f); "
                        "web anon %.0f -> %.0f (%+.0f); tree %.1f %% of a core\n",
                        i + 1, load_before, load_average(), a.ui.pss, a.ui.anon, b.ui.pss, b.ui.anon, b.ui.pss - a.ui.pss,
                        b.ui.anon - a.ui.anon, a.web.anon, b.web.anon, b.web.anon - a.web.anon, c->churn_cpu_pct);
            std::fflush(stdout);
            ui_anon.push_back(b.ui.anon - a.ui.anon);
            ui_pss.push_back(b.ui.pss - a.ui.pss);
            web_anon.push_back(b.web.anon - a.web.anon);
            cpu.push_back(c->churn_cpu_pct);
        }
    }
    if (ui_anon.empty()) {
        state.SkipWithError("no round finished (see the lines above)");
        return;
    }
    state.counters["launcher_anon_growth_mib"] = median(ui_anon);
    state.counters["launcher_pss_growth_mib"] = median(ui_pss);
    state.counters["web_anon_growth_mib"] = median(web_anon);
    state.counters["tree_cpu_pct"] = median(cpu);
    state.counters["failed_attempts"] = failed_attempts();
}
BENCHMARK(BM_PlayersChurn)->Iterations(1)->Unit(benchmark::kSecond);
// What the lobby left alone costs in CPU, like with like, $BENCH_CPU_ROUNDS rounds (2 by
// default), each four starts in turn: the quiet lobby, the same with one letter left unread,
// ChurnPlayers players online and still, and the same players with a join or a leave every
// ChurnStep; each read over CpuSpan from CpuSettle after the lobby shows. The counters are the
// medians: the shares with the letter and with the churn, and their gaps to the scene without.
void BM_LobbyCpu(benchmark::State& state)
{
    const int rounds = rounds_from("BENCH_CPU_ROUNDS", 2);
    auto setup = set_up(state, "bench-cpu");
    if (!setup)
        return;
    setup->local_server.reset();
    std::vector<double> quiet, letter, letter_gap, still, churn, churn_gap;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            const fs::path r = setup->dir.path() / ("round" + std::to_string(i));
            const fs::path release = setup->server_dir / "release" / "files";
            const std::string login = "cpu" + std::to_string(i);
            const double load_before = load_average();
            // $BENCH_CPU_SCENES picks some of them (q, l, s, c), for probes; a scene left out reads 0.
            const char* pick = std::getenv("BENCH_CPU_SCENES");
            auto scene = [&](char key, const char* name, Scene which) -> std::optional<Crowded> {
                if (pick && !std::strchr(pick, key))
                    return Crowded{};
                return run_crowded(setup->launcher_exe, r / name, release, login + key, which);
            };
            auto q = scene('q', "quiet", Scene::Quiet);
            auto l = scene('l', "letter", Scene::UnreadLetter);
            auto st = scene('s', "still", Scene::PlayersStill);
            auto ch = scene('c', "churn", Scene::PlayersChurnCpu);
            if (!q || !l || !st || !ch) {
                state.SkipWithError("a round did not finish (see the lines above)");
                return;
            }
            std::printf("  cpu round %d (load %.1f -> %.1f): quiet %.2f %%, one letter unread %.2f %% (%+.2f); %d players "
                        "still %.2f %%, a join or leave every %lld ms %.2f %% (%+.2f) of a core; %d failed attempts\n",
                        i + 1, load_before, load_average(), q->cpu_pct, l->cpu_pct, l->cpu_pct - q->cpu_pct, ChurnPlayers,
                        st->cpu_pct,
                        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(ChurnStep).count()),
                        ch->cpu_pct, ch->cpu_pct - st->cpu_pct, failed_attempts());
            std::printf("    launcher / web process, %% of a core: quiet %.2f / %.2f, letter %.2f / %.2f, still %.2f / %.2f, "
                        "churn %.2f / %.2f\n",
                        q->ui_pct, q->web_pct, l->ui_pct, l->web_pct, st->ui_pct, st->web_pct, ch->ui_pct, ch->web_pct);
            std::fflush(stdout);
            quiet.push_back(q->cpu_pct);
            letter.push_back(l->cpu_pct);
            letter_gap.push_back(l->cpu_pct - q->cpu_pct);
            still.push_back(st->cpu_pct);
            churn.push_back(ch->cpu_pct);
            churn_gap.push_back(ch->cpu_pct - st->cpu_pct);
            fs::remove_all(r);
        }
    }
    state.counters["quiet_pct"] = median(quiet);
    state.counters["unread_letter_pct"] = median(letter);
    state.counters["unread_letter_gap_pct"] = median(letter_gap);
    state.counters["players_still_pct"] = median(still);
    state.counters["players_churn_pct"] = median(churn);
    state.counters["players_churn_gap_pct"] = median(churn_gap);
    state.counters["failed_attempts"] = failed_attempts();
}
BENCHMARK(BM_LobbyCpu)->Iterations(1)->Unit(benchmark::kSecond);

// The empty lobby at GDK's window scale 1 and 2, in turn, $BENCH_HIDPI_ROUNDS rounds (3 by
// default): what the page's pictures and canvases cost at a device pixel ratio of 2. The window
// is 1920 x 1080 at both scales, 3840 x 2160 device pixels at 2, so the display should be at
// least that large. A round whose start fails every attempt is left out (under a heavy load
// the renderer probe often does not answer in time); the counters are the medians of the
// rounds that finished. With $BENCH_SHOTS both lobbies are saved as pictures. After the reading
// at rest each lobby is read every PeakEvery for PeakSpan, a band period and a fade, and the
// highest readings give the peak gaps.
void BM_HiDpiLobby(benchmark::State& state)
{
    const int rounds = rounds_from("BENCH_HIDPI_ROUNDS", 3);
    auto setup = set_up(state, "bench-hidpi");
    if (!setup)
        return;
    setup->local_server.reset();
    std::vector<double> pss, anon, peak_pss, peak_anon;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            const fs::path r = setup->dir.path() / ("round" + std::to_string(i));
            const fs::path release = setup->server_dir / "release" / "files";
            const std::string login = "hidpi" + std::to_string(i);
            auto one = run_crowded(setup->launcher_exe, r / "scale1", release, login + "s1x", Scene::Empty, {{"GDK_SCALE", "1"}}, PeakSpan);
            auto two = run_crowded(setup->launcher_exe, r / "scale2", release, login + "s2x", Scene::Empty, {{"GDK_SCALE", "2"}}, PeakSpan);
            if (!one || !two) {
                std::printf("  hidpi: round %d left out (see the lines above)\n", i);
                fs::remove_all(r);
                continue;
            }
            const Memory& a = one->at.web;
            const Memory& b = two->at.web;
            const Memory& pa = *one->web_peak;
            const Memory& pb = *two->web_peak;
            std::printf("  hidpi (load %.1f): web PSS/anon MiB at scale 1 %.0f/%.0f, at scale 2 %.0f/%.0f (%+.0f/%+.0f); "
                        "peak at scale 1 %.0f/%.0f, at scale 2 %.0f/%.0f (%+.0f/%+.0f); tree PSS %.0f, %.0f\n",
                        load_average(), a.pss, a.anon, b.pss, b.anon, b.pss - a.pss, b.anon - a.anon, pa.pss, pa.anon, pb.pss,
                        pb.anon, pb.pss - pa.pss, pb.anon - pa.anon, one->at.tree.pss, two->at.tree.pss);
            std::fflush(stdout);
            pss.push_back(b.pss - a.pss);
            anon.push_back(b.anon - a.anon);
            peak_pss.push_back(pb.pss - pa.pss);
            peak_anon.push_back(pb.anon - pa.anon);
            fs::remove_all(r);
        }
    }
    if (pss.empty()) {
        state.SkipWithError("no round finished (see the lines above)");
        return;
    }
    state.counters["web_pss_scale2_gap_mib"] = median(pss);
    state.counters["web_anon_scale2_gap_mib"] = median(anon);
    state.counters["web_pss_scale2_peak_gap_mib"] = median(peak_pss);
    state.counters["web_anon_scale2_peak_gap_mib"] = median(peak_anon);
}
BENCHMARK(BM_HiDpiLobby)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vt::bench
