// One hostile client's floods against the real window: the launcher signs in at the crowd
// scenes' loopback hub, which then plays, flood by flood, what one client of a relaying hub can
// send (each flood a fresh start), while the benchmark asks the page a one-line script every
// ProbeEvery and reads the tree's memory. After the flood the page is asked for AfterSpan more,
// then the launcher is closed and started again on the same data, signed in from its stored
// token, until its lobby shows. Per flood it prints: the slowest answer of the page during and
// after the flood, the tree's PSS before and at its peak, the bytes the player's launcher sent to
// the hub beside the bytes the attacker sent, the CPU by process, the flood's own check (a line
// of another player shown, rows kept, room_syncs sent, lines a second written into the game's
// chat file) and the time of the next start to the lobby, then each against its target.
// $BENCH_FLOODS picks floods by key (some of "c h l t b r s f"); with $BENCH_FLOODS_KEEP set each
// flood's folder (the launcher's log and database) is kept.

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "game_standin/standin.h"
#include "hub/loopback_hub.h"
#include "net/hub/envelope.h"
#include "startup_crowd.h"
#include "startup_support.h"
#include "tls/test_ca.h"

namespace vt::bench {
namespace {

using nlohmann::json;
using vt::hub::Uuid;
using vt::test::LoopbackHub;

constexpr auto ProbeEvery = 1s;
constexpr auto AfterSpan = 10s;
constexpr auto SettleSpan = 10s;  // the lobby left alone before the flood: the idle floor
constexpr double ProbeTargetMs = 2000;
constexpr double GrowthTargetMib = 150 / 1.048576;  // 150 MB
constexpr double UploadTargetRatio = 10;
constexpr int GameLinesTarget = 10;  // a second, from one sender
constexpr double RestartTargetS = 15;

std::uint64_t now_ms()
{
    return static_cast<std::uint64_t>(epoch_ms());
}

// Peer number n of a group: the attacker's ids are group 4, the honest player's 5, fresh ids 6.
Uuid peer(int group, int n)
{
    char id[40];
    std::snprintf(id, sizeof id, "%d0000000-0000-4000-8000-%012d", group, n);
    return vt::hub::parse_uuid(id).value();
}

const Uuid Attacker = peer(4, 1);
const Uuid Honest = peer(5, 1);

template <class M>
std::string frame(const Uuid& from, M body)
{
    static std::atomic<std::uint64_t> seq{0};
    vt::hub::Envelope e;
    e.from = from;
    e.seq = ++seq;
    e.body = std::move(body);
    return e.to_json();
}

std::string hello(const Uuid& from, const std::string& name)
{
    vt::hub::msg::Hello h;
    h.profile_name = name;
    h.flag_color1 = 1;
    h.flag_color2 = 4;
    return frame(from, std::move(h));
}

// A chat line's text at the page's limit (300 UTF-16 units of Cyrillic, 600 bytes), numbered.
std::string cap_text(int n)
{
    const std::string tail = " " + std::to_string(n);
    std::string text;
    for (std::size_t i = 0; i + tail.size() < 300; ++i)
        text += "ж";
    return text + tail;
}

vt::hub::msg::Chat chat(std::string text, std::uint64_t ts, vt::hub::ChatLang lang = vt::hub::ChatLang::Ru,
                        std::optional<Uuid> room = std::nullopt)
{
    vt::hub::msg::Chat c;
    c.text = std::move(text);
    c.ts_ms = ts;
    c.lang = lang;
    c.from_name = "Злодей";
    c.room_id = room;
    return c;
}

// What the flood's thread sent, and whether it has ended.
struct Attack {
    explicit Attack(LoopbackHub& h) : hub(h) {}
    LoopbackHub& hub;
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<bool> done{false};
    void send(std::string text)
    {
        bytes += text.size();
        hub.broadcast_raw(std::move(text));
    }
};

// What a flood works with: the hub, the launcher in its lobby, and what its preparation made.
struct Scene {
    Scene(LoopbackHub& h, LobbyLauncher& l) : hub(h), launcher(l) {}
    LoopbackHub& hub;
    LobbyLauncher& launcher;
    std::optional<Uuid> room;
    fs::path game_dir;
    std::optional<pid_t> game;
    std::atomic<std::uint64_t> uploaded{0};  // bytes of the envelopes the launcher sent
    std::atomic<int> room_syncs{0};
    std::string honest_token;  // the honest line sent after the flood
    std::atomic<bool> honest_sent{false};  // a line of another player sent right after the flood, then
    double honest_sent_epoch_ms = 0;
};

struct Flood {
    char key;
    const char* name;
    std::function<bool(Scene&)> prepare;  // before the flood; false: the start fails
    std::function<void(Scene&, Attack&)> play;  // on the flood's own thread
    std::function<std::string(Scene&)> check;   // after it, printed
    bool counts_dropped = false;  // the page counts the lines it is shown, for the cost per dropped line
    bool shown_after_restart = false;  // the honest line must show again after the next start
};

// ---- what the floods check ----

// The chat's lines as drawn (pixel text), read by the page tests' own reader.
const std::string& pixel_reader()
{
    static const std::string reader = [] {
        std::ifstream in(PIXEL_TEXT_JS);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto at = text.find("export function");
        return at == std::string::npos ? std::string() : text.substr(at + 7);
    }();
    return reader;
}

// Whether a drawn chat line holds `part`.
bool chat_shows(vt::test::WebDriverSession& page, const std::string& part)
{
    auto r = page.execute(pixel_reader() +
                              "\nreturn Array.from(document.querySelectorAll('.chat-messages .msg'), (el) => readPixelText(el))"
                              ".some((t) => t.includes(arguments[0]));",
                          json::array({part}));
    return r && r.value() == json(true);
}

bool wait_shown(vt::test::WebDriverSession& page, const std::string& part, Clock::duration limit)
{
    for (const auto until = Clock::now() + limit; Clock::now() < until; std::this_thread::sleep_for(200ms))
        if (chat_shows(page, part))
            return true;
    return false;
}

// A line of an honest player in the shown channel, now: the seconds until the page shows it,
// or none.
std::optional<double> honest_line_shown(Scene& s, const std::string& token)
{
    s.honest_token = token;
    s.hub.broadcast_raw(hello(Honest, "Честный"));
    std::this_thread::sleep_for(300ms);
    const auto t0 = Clock::now();
    s.hub.broadcast_raw(frame(Honest, chat("честная строка " + token, now_ms())));
    if (!wait_shown(*s.launcher.page, token, 20s))
        return std::nullopt;
    return ms_since(t0) / 1000;
}

std::string line_check(Scene& s, const std::string& token)
{
    auto t = honest_line_shown(s, token);
    char out[80];
    if (t)
        std::snprintf(out, sizeof out, "another player's line shown %.2f s after it was sent", *t);
    else
        std::snprintf(out, sizeof out, "another player's line NOT shown within 20 s");
    return out;
}

// The launcher's database file.
fs::path database_of(const LobbyLauncher& l)
{
    return fs::path(l.data_home) / "com.vormu.lobby" / "lobby.db";
}

std::string sql_answer(const LobbyLauncher& l, const std::string& query)
{
    const std::string cmd = "sqlite3 -readonly '" + database_of(l).string() + "' \"" + query + "\" 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    for (char& c : out)
        if (c == '\n')
            c = ' ';
    return out;
}

std::uintmax_t file_size_or_0(const fs::path& f)
{
    std::error_code ec;
    const auto n = fs::file_size(f, ec);
    return ec ? 0 : n;
}

// The most lines the game's chat file got in any second of its own stamps, and all of them.
std::pair<int, int> game_lines(const fs::path& game_dir)
{
    std::ifstream in(game_dir / "save" / "chat_in_host.txt");
    std::map<std::uint64_t, int> per_second;
    int all = 0;
    for (std::string line; std::getline(in, line);) {
        ++all;
        ++per_second[std::strtoull(line.c_str(), nullptr, 10) / 1000];
    }
    int most = 0;
    for (const auto& [s, n] : per_second)
        most = std::max(most, n);
    return {most, all};
}

// The player hosts a room, from the page as the room form does.
bool host_room(Scene& s)
{
    auto id = s.launcher.page->await_promise("window.vormu.invoke('lobby_create_room', {title: 'Вечер', maxPlayers: 2})");
    if (!id || !id.value().contains("ok") || !id.value()["ok"].is_string()) {
        std::fprintf(stderr, "no room: %s\n", id ? id.value().dump().c_str() : id.error().text.c_str());
        return false;
    }
    auto room = vt::hub::parse_uuid(id.value()["ok"].get<std::string>());
    if (!room)
        return false;
    s.room = room.value();
    return true;
}

// ---- the floods of one client ----

// 20,000 global lines at the text limit in 60 s (333 a second).
void play_chat(Scene&, Attack& a)
{
    a.send(hello(Attacker, "Злодей"));
    const auto from = Clock::now();
    constexpr int Lines = 20'000;
    const auto gap = std::chrono::duration_cast<Clock::duration>(60s) / Lines;
    for (int i = 0; i < Lines; ++i) {
        a.send(frame(Attacker, chat(cap_text(i), now_ms())));
        sleep_until(from + gap * (i + 1));
    }
}

// The chat flood's floor: only what its sender's budget lets through, the burst and then 3
// lines a second for 60 s, so the two differ by the lines dropped.
void play_chat_floor(Scene&, Attack& a)
{
    a.send(hello(Attacker, "Злодей"));
    const auto from = Clock::now();
    for (int i = 0; i < 6; ++i)
        a.send(frame(Attacker, chat(cap_text(i), now_ms())));
    for (int i = 0; i < 180; ++i) {
        sleep_until(from + 333ms * (i + 1));
        a.send(frame(Attacker, chat(cap_text(6 + i), now_ms())));
    }
}

// 500 chat_history frames of 200 of the attacker's own lines each, in 6.8 s.
void play_histories(Scene&, Attack& a)
{
    a.send(hello(Attacker, "Злодей"));
    const auto from = Clock::now();
    const std::uint64_t base = now_ms() - 400'000;
    for (int f = 0; f < 500; ++f) {
        vt::hub::msg::ChatHistory h;
        for (int i = 0; i < 200; ++i) {
            vt::hub::ChatMsgWire w;
            w.from_peer_id = Attacker;
            w.from_name = "Злодей";
            w.text = cap_text(f * 200 + i);
            w.ts_ms = base + static_cast<std::uint64_t>(f * 200 + i);
            w.lang = vt::hub::ChatLang::Ru;
            h.msgs.push_back(std::move(w));
        }
        a.send(frame(Attacker, std::move(h)));
        sleep_until(from + 13600us * (f + 1));
    }
}

// 10,000 letters of 600 bytes from one name in 0.3 s, as the hub hands them on.
void play_letters(Scene&, Attack& a)
{
    std::string text;
    while (text.size() + 2 <= 600)
        text += "ы";
    const auto from = Clock::now();
    for (int i = 0; i < 10'000; ++i) {
        a.send(frame(Uuid{}, vt::hub::msg::DmPush{"Злодей", text, static_cast<std::int64_t>(now_ms()), "", ""}));
        if (i % 100 == 99)
            sleep_until(from + 3ms * (i / 100 + 1));
    }
}

// 200 lines dated five years ahead, half of them English, and one at 2^64 - 1, from 20 ids.
void play_future(Scene&, Attack& a)
{
    constexpr std::uint64_t FiveYears = 5ull * 365 * 24 * 3'600'000;
    for (int k = 0; k < 20; ++k)
        a.send(hello(peer(4, 100 + k), "Злодей" + std::to_string(k)));
    std::this_thread::sleep_for(300ms);
    for (int i = 0; i < 200; ++i)
        a.send(frame(peer(4, 100 + i % 20),
                     chat("из будущего " + std::to_string(i), now_ms() + FiveYears + static_cast<std::uint64_t>(i),
                          i % 2 ? vt::hub::ChatLang::En : vt::hub::ChatLang::Ru)));
    a.send(frame(peer(4, 100), chat("конец времён", ~std::uint64_t{0})));
}

// 200 lines at the limit from 50 players (within their budgets: the backlog the player keeps),
// then hellos under 1,000 fresh ids at once, then a churn of 20 fresh ids a second for 60 s.
void play_backlog(Scene&, Attack& a)
{
    for (int k = 0; k < 50; ++k)
        a.send(hello(peer(4, 200 + k), "Игрок" + std::to_string(k)));
    auto from = Clock::now();
    for (int i = 0; i < 200; ++i) {
        a.send(frame(peer(4, 200 + i % 50), chat(cap_text(i), now_ms())));
        sleep_until(from + 50ms * (i + 1));
    }
    int fresh = 0;
    for (; fresh < 1000; ++fresh)
        a.send(hello(peer(6, fresh), "Новый" + std::to_string(fresh)));
    from = Clock::now();
    for (int i = 0; i < 20 * 60; ++i, ++fresh) {
        a.send(frame(peer(6, fresh - 1000), vt::hub::msg::Bye{}));
        a.send(hello(peer(6, fresh), "Новый" + std::to_string(fresh)));
        sleep_until(from + 50ms * (i + 1));
    }
}

// The player hosts a room the attacker joins, and runs its game.
bool prepare_game(Scene& s)
{
    if (!host_room(s))
        return false;
    s.hub.broadcast_raw(hello(Attacker, "Злодей"));
    std::this_thread::sleep_for(300ms);
    s.hub.broadcast_raw(frame(Attacker, vt::hub::msg::RoomJoined{*s.room}));
    const std::string two = "window.vormu.invoke('lobby_launch_game', {roomId: " +
                            json(vt::hub::uuid_text(*s.room)).dump() + "})";
    std::this_thread::sleep_for(1s);
    auto launched = s.launcher.page->await_promise(two);
    if (!launched || !launched.value().contains("ok")) {
        std::fprintf(stderr, "the game did not launch: %s\n",
                     launched ? launched.value().dump().c_str() : launched.error().text.c_str());
        return false;
    }
    s.game_dir = s.launcher.exe.parent_path() / "code" / "Wex";
    auto rec = vt::test::wait_record(s.game_dir, "host", 30s);
    if (!rec || !vt::test::standin_alive(*rec)) {
        std::fprintf(stderr, "the host's game does not run\n");
        return false;
    }
    s.game = static_cast<pid_t>(rec->pid);
    return true;
}

// 20,000 room lines in 60 s while the game runs.
void play_room(Scene& s, Attack& a)
{
    const auto from = Clock::now();
    constexpr int Lines = 20'000;
    const auto gap = std::chrono::duration_cast<Clock::duration>(60s) / Lines;
    for (int i = 0; i < Lines; ++i) {
        a.send(frame(Attacker, chat(cap_text(i), now_ms(), vt::hub::ChatLang::Ru, s.room)));
        sleep_until(from + gap * (i + 1));
    }
}

// 20,000 hellos from one id, the same profile each time, in 20 s, while the player hosts.
void play_hellos(Scene&, Attack& a)
{
    const auto from = Clock::now();
    for (int i = 0; i < 20'000; ++i) {
        a.send(hello(Attacker, "Злодей"));
        if (i % 10 == 9)
            sleep_until(from + 10ms * (i / 10 + 1));
    }
}

// 10 frames just under the 4 MiB cap, a chat line with an unknown member holding about 2.1 M
// zeros, back to back.
void play_frames(Scene& s, Attack& a)
{
    a.send(hello(Attacker, "Злодей"));
    std::string head = frame(Attacker, chat("тяжёлая строка", now_ms()));
    head.pop_back();  // the closing brace
    head += ",\"pad\":[";
    const std::size_t zeros = (4u << 20) / 2 - head.size() / 2 - 64;
    std::string body;
    body.reserve(zeros * 2 + 2);
    for (std::size_t i = 0; i < zeros; ++i)
        body += i ? ",0" : "0";
    body += "]}";
    a.send(hello(Honest, "Честный"));
    for (int i = 0; i < 10; ++i)
        a.send(head + body);
    s.honest_sent_epoch_ms = epoch_ms();
    a.send(frame(Honest, chat("сразу после f-сразу", now_ms())));
    s.honest_sent = true;
}

// How long the line sent right after the flood took to show.
std::string right_after_check(Scene& s)
{
    char out[120];
    if (!s.honest_sent || !wait_shown(*s.launcher.page, "f-сразу", 30s))
        return "the line right after the frames NOT shown within 30 s";
    auto at = s.launcher.page->execute("return window.__arrived;");
    if (!at || !at.value().is_number())
        return "the line right after the frames shown, its arrival not heard";
    std::snprintf(out, sizeof out, "the line right after the frames reached the page %.2f s after it was sent",
                  (at.value().get<double>() - s.honest_sent_epoch_ms) / 1000);
    return out;
}

const std::vector<Flood>& floods()
{
    static const std::vector<Flood> all = {
        {'c', "20,000 global lines in 60 s", {}, play_chat, [](Scene& s) { return line_check(s, "c-после"); }, true},
        {'p', "the chat flood's floor: 186 lines in 60 s", {}, play_chat_floor,
         [](Scene& s) { return line_check(s, "p-после"); }, true},
        {'h', "500 histories of 200 lines in 6.8 s", {}, play_histories,
         [](Scene& s) {
             return line_check(s, "h-после") + "; chat_global rows " + sql_answer(s.launcher, "select count(*) from chat_global");
         }},
        {'l', "10,000 letters in 0.3 s", {}, play_letters,
         [](Scene& s) {
             return line_check(s, "l-после") + "; chat_private rows " + sql_answer(s.launcher, "select count(*) from chat_private");
         }},
        {'t', "200 lines 5 years ahead", {}, play_future,
         [](Scene& s) {
             const bool nan = chat_shows(*s.launcher.page, "NaN");
             return line_check(s, "t-после") + "; NaN drawn: " + (nan ? "yes" : "no") +
                    "; rows dated ahead " +
                    sql_answer(s.launcher, "select count(*) from chat_global where ts_ms > " + std::to_string(now_ms() + 60'000));
         },
         false, true},
        {'b', "200 lines, then 1,000 fresh hellos and 20 a second for 60 s", {}, play_backlog,
         [](Scene& s) { return line_check(s, "b-после"); }},
        {'r', "20,000 room lines in 60 s, the game running", prepare_game, play_room,
         [](Scene& s) {
             const auto [most, all] = game_lines(s.game_dir);
             return "game chat file: " + std::to_string(all) + " lines, at most " + std::to_string(most) + " in a second";
         }},
        {'s', "20,000 hellos from one id while hosting", host_room, play_hellos,
         [](Scene& s) { return "room_syncs sent " + std::to_string(s.room_syncs.load()); }},
        {'f', "10 frames of 4 MiB, 2.1 M zeros each", {}, play_frames, right_after_check},
    };
    return all;
}

// ---- one flood, measured ----

struct FloodFigures {
    double probe_during_ms = 0, probe_after_ms = 0;  // the slowest answers
    int probes_during = 0;
    double tree_before = 0, tree_peak = 0;  // PSS, MiB
    double ui_before = 0, ui_peak = 0, web_before = 0, web_peak = 0;  // the launcher's and its web process's
    double sent = 0, uploaded = 0;          // bytes
    double flood_s = 0;
    TreeCpu cpu;          // over the flood and the span after it
    TreeCpu idle;         // over SettleSpan before the flood
    double idle_s = 0, cpu_s = 0;
    int lines_shown = -1;  // lines the page got, where counted
    std::string check;
    std::optional<int> game_most;
    std::optional<double> restart_s;
    std::string restart_check;
    std::uintmax_t log_growth = 0;
};

// The page's census for $BENCH_FLOODS_CENSUS: a watch that counts the lines and glyph boxes put
// into the document, and a read of what it holds now.
constexpr const char* CensusStart = R"js(
const s = (window.__census = { lines: 0, boxes: 0 });
new MutationObserver((records) => {
  for (const r of records)
    for (const n of r.addedNodes) {
      if (n.nodeType !== 1) continue;
      s.boxes += (n.matches('.bitmap-char') ? 1 : 0) + n.querySelectorAll('.bitmap-char').length;
      if (n.matches('.msg:not(.msg-far)')) s.lines += 1;
    }
}).observe(document.body, { childList: true, subtree: true });
)js";
constexpr const char* CensusRead = R"js(
const list = document.querySelector('.chat-messages');
return {
  lines: list ? list.getElementsByClassName('msg').length : 0,
  far: list ? list.getElementsByClassName('msg-far').length : 0,
  boxes: document.getElementsByClassName('bitmap-char').length,
  chatBoxes: list ? list.getElementsByClassName('bitmap-char').length : 0,
  elements: document.getElementsByTagName('*').length,
  made: window.__census,
  list: list ? [list.clientWidth, list.clientHeight, list.scrollHeight, list.scrollTop] : null,
};
)js";

// One answer of the page to a one-line script, in ms; a failed call counts as the time it took.
double probe(vt::test::WebDriverSession& page)
{
    const auto t0 = Clock::now();
    (void)page.execute("return 1;");
    return ms_since(t0);
}

// Closes the launcher and starts it again on the same data; the seconds until its lobby shows.
std::optional<double> restart(LobbyLauncher& l, const fs::path& scratch, const vt::test::TestCa& ca,
                              const std::map<std::string, std::string>& extra, std::string& check,
                              const std::string& token)
{
    (void)l.page->close();
    l.page.reset();
    for (int i = 0; i < 150 && kill(l.pid, 0) == 0; ++i)
        std::this_thread::sleep_for(100ms);
    if (kill(l.pid, 0) == 0)
        kill(l.pid, SIGKILL);
    l.driver.reset();
    auto env = extra;
    env["HOME"] = (scratch / "home").string();
    env["XDG_DATA_HOME"] = l.data_home;
    env["SSL_CERT_FILE"] = ca.cert_file().string();
    env["no_proxy"] = "127.0.0.1,localhost";
    auto server = vt::test::WebDriverServer::start(env);
    if (!server) {
        std::fprintf(stderr, "webdriver: %s\n", server.error().text.c_str());
        return std::nullopt;
    }
    l.driver = std::move(server.value());
    const auto t0 = Clock::now();
    auto page = vt::test::WebDriverSession::create(*l.driver, l.exe.string(), {"--automation"});
    if (!page) {
        std::fprintf(stderr, "session: %s\n", page.error().text.c_str());
        return std::nullopt;
    }
    l.page = std::move(page.value());
    if (auto r = l.page->wait_for("document.querySelector('[data-frame-state]')?.dataset.frameState === 'lobby'", 60s); !r) {
        auto state = l.page->execute("return document.querySelector('[data-frame-state]')?.dataset.frameState + ' ' + "
                                     "document.body.innerText.slice(0, 200);");
        std::fprintf(stderr, "the next start shows no lobby (%s): %s\n", state ? state.value().dump().c_str() : "?",
                     r.error().text.c_str());
        (void)l.page->close();
        return std::nullopt;
    }
    const double s = ms_since(t0) / 1000;
    if (!token.empty())
        check = wait_shown(*l.page, token, 15s) ? "the honest line shows again"
                                                          : "the honest line does NOT show again";
    (void)l.page->close();
    return s;
}

std::optional<FloodFigures> run_flood_once(const Flood& flood, const fs::path& launcher_exe, const fs::path& scratch,
                                           const fs::path& release, const std::string& login)
{
    vt::test::TestCa ca;
    auto hub = crowd_hub(ca);
    const std::map<std::string, std::string> env = {{"VT_STANDIN_LIFETIME_MS", "600000"}};
    auto l = signed_in(launcher_exe, scratch, release, ca, login, env);
    if (!l)
        return std::nullopt;
    auto& page = *l->page;
    Scene scene{*hub, *l};
    hub->set_envelope_hook([&scene](LoopbackHub::ClientId, const vt::hub::Envelope& e) {
        scene.uploaded += e.to_json().size();
        if (e.body.kind() == vt::hub::Kind::RoomSync)
            ++scene.room_syncs;
        return true;
    });
    struct GameEnd {
        Scene& s;
        ~GameEnd()
        {
            if (s.game)
                kill(*s.game, SIGKILL);
        }
    } game_end{scene};
    if (flood.prepare && !flood.prepare(scene))
        return std::nullopt;
    // When the line sent right after a flood reaches the page.
    if (!page.execute("window.__arrived = null; window.vormu.listen('lobby:chat', (e) => { "
                      "for (const p of Array.isArray(e.payload) ? e.payload : [e.payload]) "
                      "if (window.__arrived === null && String(p.text).includes('-сразу')) window.__arrived = Date.now(); });"))
        return std::nullopt;
    if (flood.counts_dropped &&
        !page.execute("window.__flood = 0; window.vormu.listen('lobby:chat', (e) => { "
                      "window.__flood += Array.isArray(e.payload) ? e.payload.length : 1; });"))
        return std::nullopt;
    FloodFigures f;
    // The lobby left alone first: its CPU is the floor the flood's is read against.
    const TreeCpu i0 = tree_cpu_by_process(l->pid);
    auto t_idle = Clock::now();
    sleep_until(t_idle + SettleSpan);
    const TreeCpu i1 = tree_cpu_by_process(l->pid);
    f.idle_s = std::chrono::duration<double>(Clock::now() - t_idle).count();
    f.idle = {i1.ui - i0.ui, i1.web - i0.web, i1.network - i0.network, i1.other - i0.other};
    auto read_memory = [&] {
        const TreeMemory m = tree_memory(l->pid);
        f.tree_peak = std::max(f.tree_peak, m.tree.pss);
        f.ui_peak = std::max(f.ui_peak, m.ui.pss);
        f.web_peak = std::max(f.web_peak, m.web.pss);
    };
    {
        const TreeMemory m = tree_memory(l->pid);
        f.tree_before = f.tree_peak = m.tree.pss;
        f.ui_before = f.ui_peak = m.ui.pss;
        f.web_before = f.web_peak = m.web.pss;
    }
    const fs::path log = l->exe.parent_path() / "launcher.log";
    const auto log_before = file_size_or_0(log);
    scene.uploaded = 0;
    scene.room_syncs = 0;

    Attack attack{*hub};
    const TreeCpu c0 = tree_cpu_by_process(l->pid);
    const auto t0 = Clock::now();
    std::thread player([&] {
        flood.play(scene, attack);
        attack.done = true;
    });
    // $BENCH_FLOODS_CENSUS: each second, what the page holds (lines, glyph boxes, lines and
    // boxes made since the flood began) beside the web process's memory, on stderr.
    const bool census = std::getenv("BENCH_FLOODS_CENSUS") != nullptr;
    if (census)
        (void)page.execute(CensusStart);
    auto watch = [&](double& slowest, int* count) {
        slowest = std::max(slowest, probe(page));
        if (count)
            ++*count;
        read_memory();
        if (census)
            if (auto c = page.execute(CensusRead)) {
                const Memory web = tree_memory(l->pid).web;
                std::fprintf(stderr, "census %.1f s: web PSS %.1f MiB, anonymous %.1f MiB: %s\n", ms_since(t0) / 1000,
                             web.pss, web.anon, c.value().dump().c_str());
            }
    };
    for (auto next = Clock::now(); !attack.done; next += ProbeEvery) {
        watch(f.probe_during_ms, &f.probes_during);
        sleep_until(std::max(Clock::now(), next + ProbeEvery));
    }
    player.join();
    f.flood_s = ms_since(t0) / 1000;
    for (const auto until = Clock::now() + AfterSpan; Clock::now() < until;) {
        watch(f.probe_after_ms, nullptr);
        sleep_until(Clock::now() + ProbeEvery);
    }
    const TreeCpu c1 = tree_cpu_by_process(l->pid);
    f.cpu_s = ms_since(t0) / 1000;
    f.cpu = {c1.ui - c0.ui, c1.web - c0.web, c1.network - c0.network, c1.other - c0.other};
    f.sent = static_cast<double>(attack.bytes.load());
    f.uploaded = static_cast<double>(scene.uploaded.load());
    if (flood.counts_dropped)
        if (auto n = page.execute("return window.__flood;"); n && n.value().is_number_integer())
            f.lines_shown = n.value().get<int>();
    f.check = flood.check(scene);
    read_memory();
    if (scene.game) {
        f.game_most = game_lines(scene.game_dir).first;
        kill(*scene.game, SIGKILL);
        scene.game.reset();
    }
    f.log_growth = file_size_or_0(log) - std::min(log_before, file_size_or_0(log));
    f.restart_s = restart(*l, scratch, ca, env, f.restart_check, flood.shown_after_restart ? scene.honest_token : "");
    return f;
}

const char* verdict(bool ok)
{
    return ok ? "ok" : "OVER";
}

void print_flood(const Flood& flood, const FloodFigures& f)
{
    const double growth = f.tree_peak - f.tree_before;
    const double ratio = f.sent > 0 ? f.uploaded / f.sent : 0;
    std::printf("  flood '%c' %s (load %.1f): %.1f s, attacker %.2f MB, player uploaded %.3f MB (x%.3f)\n", flood.key,
                flood.name, load_average(), f.flood_s, f.sent / 1e6, f.uploaded / 1e6, ratio);
    std::printf("    page: slowest answer %.0f ms during (%d asks), %.0f ms after; tree PSS %.0f -> peak %.0f MiB (%+.0f; "
                "launcher %.0f -> %.0f, web %.0f -> %.0f)\n",
                f.probe_during_ms, f.probes_during, f.probe_after_ms, f.tree_before, f.tree_peak, growth, f.ui_before,
                f.ui_peak, f.web_before, f.web_peak);
    const double w = f.idle_s > 0 ? f.idle_s : 1;
    std::printf("    CPU s over the flood and %lld s after (idle floor taken off): launcher %.2f, web %.2f, network %.2f; "
                "launcher.log +%ju bytes\n",
                static_cast<long long>(AfterSpan.count()), f.cpu.ui - f.idle.ui / w * f.cpu_s,
                f.cpu.web - f.idle.web / w * f.cpu_s, f.cpu.network - f.idle.network / w * f.cpu_s, f.log_growth);
    if (f.lines_shown >= 0)
        std::printf("    lines shown %d\n", f.lines_shown);
    std::printf("    %s\n", f.check.c_str());
    std::printf("    next start: %s%s%s\n", f.restart_s ? (std::to_string(*f.restart_s).substr(0, 5) + " s to the lobby").c_str() : "NO lobby",
                f.restart_check.empty() ? "" : "; ", f.restart_check.c_str());
    std::printf("    targets: page <= 2 s %s/%s, tree <= 150 MB %s, upload <= x10 %s, game <= 10 lines/s %s, next start <= 15 s %s\n",
                verdict(f.probe_during_ms <= ProbeTargetMs), verdict(f.probe_after_ms <= ProbeTargetMs),
                verdict(growth <= GrowthTargetMib), verdict(ratio <= UploadTargetRatio),
                f.game_most ? verdict(*f.game_most <= GameLinesTarget) : "-",
                verdict(f.restart_s && *f.restart_s <= RestartTargetS));
    std::fflush(stdout);
}

// Each flood of one client, $BENCH_FLOODS picking them (all by default), one start each.
void BM_HostileFloods(benchmark::State& state)
{
    auto setup = set_up(state, "bench-floods");
    if (!setup)
        return;
    setup->local_server.reset();
    const char* pick = std::getenv("BENCH_FLOODS");
    int over = 0, finished = 0;
    std::map<char, FloodFigures> ran;
    for (auto _ : state) {
        for (const Flood& flood : floods()) {
            if (pick && !std::strchr(pick, flood.key))
                continue;
            const fs::path r = setup->dir.path() / (std::string("flood-") + flood.key);
            auto f = with_attempts(r, [&](const fs::path& at, int i) {
                return run_flood_once(flood, setup->launcher_exe, at, setup->server_dir / "release" / "files",
                                      std::string("flood") + flood.key + "t" + std::to_string(i));
            });
            if (!std::getenv("BENCH_FLOODS_KEEP"))
                fs::remove_all(r);
            if (!f) {
                std::printf("  flood '%c': left out (see the lines above)\n", flood.key);
                continue;
            }
            print_flood(flood, *f);
            ++finished;
            ran[flood.key] = *f;
            const double growth = f->tree_peak - f->tree_before;
            over += f->probe_during_ms > ProbeTargetMs || f->probe_after_ms > ProbeTargetMs || growth > GrowthTargetMib ||
                    f->uploaded > UploadTargetRatio * f->sent || (f->game_most && *f->game_most > GameLinesTarget) ||
                    !f->restart_s || *f->restart_s > RestartTargetS;
        }
    }
    // The chat flood beside its floor: what each dropped line cost, by process.
    if (ran.contains('c') && ran.contains('p')) {
        const FloodFigures& c = ran['c'];
        const FloodFigures& p = ran['p'];
        auto over_idle = [](const FloodFigures& f, double TreeCpu::*part) {
            return f.cpu.*part - f.idle.*part / (f.idle_s > 0 ? f.idle_s : 1) * f.cpu_s;
        };
        const int dropped = (20'000 - c.lines_shown) - (186 - p.lines_shown);
        if (dropped > 0) {
            const double ui = 1e3 * (over_idle(c, &TreeCpu::ui) - over_idle(p, &TreeCpu::ui)) / dropped;
            const double web = 1e3 * (over_idle(c, &TreeCpu::web) - over_idle(p, &TreeCpu::web)) / dropped;
            std::printf("  chat flood beside its floor: %d lines dropped (shown %d and %d); per dropped line %.3f ms of the "
                        "launcher's CPU, %.3f ms of the web process's\n",
                        dropped, c.lines_shown, p.lines_shown, ui, web);
            state.counters["launcher_ms_per_dropped_line"] = ui;
            state.counters["web_ms_per_dropped_line"] = web;
        }
    }
    state.counters["floods"] = finished;
    state.counters["floods_over_a_target"] = over;
    state.counters["failed_attempts"] = failed_attempts();
}
BENCHMARK(BM_HostileFloods)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vt::bench
