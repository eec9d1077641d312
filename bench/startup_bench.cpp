// Start-up of the end-to-end launcher (vormu-lobby-e2e) beside a bare WebKitGTK window showing
// a one-element custom-scheme page (bench_bare_webview), in alternating rounds, each start with
// a fresh home, data and launcher folder. Per round:
//   - the launcher as a player starts it: time to its window being mapped, then the process
//     tree's proportional set size (PSS) and CPU time 10 s after the start;
//   - the bare window the same way, with the time to its page's first frame (the page reports
//     it) and its PSS 20 s after the start, once as it starts by default and once drawn the
//     way the launcher draws (the same renderer probe and hardware-acceleration choice);
//   - the launcher against vormu-local-server on the build's end-to-end port, driven through
//     WebDriver: the time to its window being mapped and to the login window's first frame
//     (the page's performance mark),
//     then a sign-up, and the tree's PSS 20 s after the lobby shows;
//   - the lobby as players meet it, against a loopback hub of its own on that port: signed in,
//     then empty, with a full chat (and again after more lines, a line in and a line out) and
//     with 300 players online, each read at the same age, by process and kind of memory.
// Prints every round with its ratios and reports the medians as counters. Rounds: $BENCH_ROUNDS
// (9 by default). Needs an X display (xvfb-run).

// The hub's headers before Xlib's, whose macros (None, Bool) would break them.
#include "hub/loopback_hub.h"
#include "net/hub/envelope.h"
#include "tls/test_ca.h"

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../tests/local_server/server_process.h"
#include "fs/temp_dir.h"
#include "webdriver.h"
#include "x11_probe.h"

extern char** environ;

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr auto EarlyMark = 10s;   // PSS and CPU of a plain start
constexpr auto LateMark = 20s;    // the bare window's PSS; the launcher's in the lobby
constexpr auto MapDeadline = 30s;
constexpr const char* LauncherTitle = "Vormu Talisbern - Lobby";
constexpr const char* BareTitle = "bare webview";
constexpr const char* DrawnMark = "login-window-drawn";

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double epoch_ms()
{
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct Started {
    pid_t pid = -1;
    Clock::time_point at;
    double at_epoch_ms = 0;
};

std::optional<Started> spawn(const std::string& exe, const std::map<std::string, std::string>& extra,
                             const fs::path& stdout_file)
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

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);  // its own group, ended as one
    posix_spawnattr_setpgroup(&attr, 0);
    Started s;
    s.at = Clock::now();
    s.at_epoch_ms = epoch_ms();
    int rc = posix_spawn(&s.pid, exe.c_str(), &files, &attr, argv, envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&files);
    if (rc != 0)
        return std::nullopt;
    return s;
}

std::vector<std::string> stat_fields(pid_t pid);

bool ended(pid_t pid)
{
    auto f = stat_fields(pid);
    return f.empty() || f[0] == "Z";
}

// The time from the start to a viewable top-level window of that title, or none (also when
// the process ended first).
std::optional<double> wait_mapped(pid_t pid, Clock::time_point from, const std::string& title)
{
    while (Clock::now() - from < MapDeadline && !ended(pid)) {
        for (const auto& w : vt::test::find_x11_windows(pid, title))
            if (w.viewable)
                return ms_since(from);
        std::this_thread::sleep_for(2ms);
    }
    return std::nullopt;
}

// The fields of /proc/<pid>/stat after the command name, from the state on (field 3).
std::vector<std::string> stat_fields(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    auto close = stat.rfind(')');
    std::vector<std::string> out;
    if (close == std::string::npos)
        return out;
    std::istringstream rest(stat.substr(close + 2));
    for (std::string f; rest >> f;)
        out.push_back(f);
    return out;
}

pid_t parent_of(pid_t pid)
{
    auto f = stat_fields(pid);
    return f.size() > 1 ? static_cast<pid_t>(std::stol(f[1])) : -1;
}

// The process and all its descendants (the web processes are children).
std::vector<pid_t> tree_of(pid_t root)
{
    std::vector<pid_t> out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = std::stoi(name);
        for (pid_t p = pid; p > 1; p = parent_of(p))
            if (p == root) {
                out.push_back(pid);
                break;
            }
    }
    return out;
}

double tree_pss_mib(pid_t root)
{
    long kib = 0;
    for (pid_t pid : tree_of(root)) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("Pss:", 0) == 0)
                kib += std::stol(line.substr(4));
    }
    return kib / 1024.0;
}

// User and system CPU seconds of the tree, with what its ended children left to their parents.
double tree_cpu_s(pid_t root)
{
    long ticks = 0;
    for (pid_t pid : tree_of(root)) {
        auto f = stat_fields(pid);  // utime, stime, cutime, cstime are fields 14-17
        if (f.size() > 14)
            for (int i = 11; i <= 14; ++i)
                ticks += std::stol(f[static_cast<size_t>(i)]);
    }
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void sleep_until(Clock::time_point t)
{
    if (Clock::now() < t)
        std::this_thread::sleep_until(t);
}

void stop(pid_t pid)
{
    kill(-pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(20ms);
    }
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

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
};

// "drawn <epoch ms>" from the bare window's standard output.
std::optional<double> bare_drawn_epoch(const fs::path& out)
{
    std::ifstream in(out);
    for (std::string word; in >> word;)
        if (word == "drawn") {
            double at = 0;
            if (in >> at)
                return at;
        }
    return std::nullopt;
}

std::optional<Plain> run_plain_once(const std::string& exe, const std::string& title, const fs::path& scratch, bool late,
                                    const std::map<std::string, std::string>& env)
{
    fs::create_directories(scratch / "home");
    fs::create_directories(scratch / "data");
    const fs::path out = scratch / "stdout.txt";
    auto vars = env;
    vars["HOME"] = (scratch / "home").string();
    vars["XDG_DATA_HOME"] = (scratch / "data").string();
    auto s = spawn(exe, vars, out);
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
        if (late) {
            sleep_until(s->at + LateMark);
            m->pss20 = tree_pss_mib(s->pid);
            if (auto drawn = bare_drawn_epoch(out)) {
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

// A start that shows no window or no first frame (on a machine shared with other X servers,
// once in a while the display is not there for it) is tried again in a fresh folder.
constexpr int Attempts = 3;

std::optional<Plain> run_plain(const std::string& exe, const std::string& title, const fs::path& scratch, bool late,
                               const std::map<std::string, std::string>& env = {})
{
    for (int i = 0; i < Attempts; ++i)
        if (auto m = run_plain_once(exe, title, scratch / ("try" + std::to_string(i)), late, env))
            return m;
    return std::nullopt;
}

struct Lobby {
    double shown_ms = 0, drawn_ms = 0, pss20 = 0;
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

bool type_into(vt::test::WebDriverSession& page, const std::string& label, const std::string& text)
{
    auto field = page.find_css("input[aria-label='" + label + "']");
    if (!field) {
        std::fprintf(stderr, "no field \"%s\": %s\n", label.c_str(), field.error().text.c_str());
        return false;
    }
    if (auto typed = page.send_keys(field.value(), text); !typed) {
        std::fprintf(stderr, "typing into \"%s\": %s\n", label.c_str(), typed.error().text.c_str());
        return false;
    }
    return true;
}

std::string login_drawn_check()
{
    return "!!window.performance && performance.getEntriesByName('" + std::string(DrawnMark) + "').length > 0";
}

// A launcher in a folder of its own, started by WebDriver against the local server's release
// and CA; `pid` is set once it is in the lobby.
struct LobbyLauncher {
    std::unique_ptr<vt::test::WebDriverServer> driver;
    std::unique_ptr<vt::test::WebDriverSession> page;
    fs::path exe;
    std::string data_home;
    pid_t pid = -1;
};

// `at_start` runs right before the session starts the launcher.
std::optional<LobbyLauncher> start_launcher(const fs::path& launcher_dir, const fs::path& scratch, const fs::path& server_dir,
                                      const std::function<void(const LobbyLauncher&)>& at_start = {})
{
    fs::create_directories(scratch / "home");
    fs::create_directories(scratch / "data");
    fs::copy(server_dir / "release" / "files", launcher_dir,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    LobbyLauncher s;
    s.exe = launcher_dir / "vormu-lobby-e2e";
    s.data_home = (scratch / "data").string();
    auto server = vt::test::WebDriverServer::start({{"HOME", (scratch / "home").string()},
                                                    {"XDG_DATA_HOME", s.data_home},
                                                    {"SSL_CERT_FILE", (server_dir / "ca.pem").string()},
                                                    {"no_proxy", "127.0.0.1,localhost"}});
    if (!server) {
        std::fprintf(stderr, "webdriver: %s\n", server.error().text.c_str());
        return std::nullopt;
    }
    s.driver = std::move(server.value());
    if (at_start)
        at_start(s);
    auto page = vt::test::WebDriverSession::create(*s.driver, s.exe.string(), {"--automation"});
    if (!page) {
        std::fprintf(stderr, "session: %s\n", page.error().text.c_str());
        return std::nullopt;
    }
    s.page = std::move(page.value());
    return s;
}

// Signs up a new player in the login window and waits for the lobby; false when it fails.
bool sign_up_into_lobby(LobbyLauncher& s, const std::string& login)
{
    auto& p = *s.page;
    // Until the login window has drawn its first frame the start-up cover lies over it.
    if (auto r = p.wait_for(login_drawn_check(), 30s); !r) {
        std::fprintf(stderr, "no login window: %s\n", r.error().text.c_str());
        return false;
    }
    auto tab = p.find_css("button[aria-label='Регистрация']");
    auto clicked = tab ? p.click(tab.value()) : vt::Result<void>(tab.error());
    auto form = clicked ? p.wait_for("!!document.querySelector(\"input[aria-label='Повторите пароль']\")", 10s) : clicked;
    if (!form) {
        std::fprintf(stderr, "no sign-up form: %s\n", form.error().text.c_str());
        return false;
    }
    if (!type_into(p, "Логин (для входа)", login) ||
        !type_into(p, "Ник (как тебя увидят)", login) || !type_into(p, "Почта (для связи)", login + "@example.org") ||
        !type_into(p, "Пароль (минимум 8 символов)", "пароль-" + login) ||
        !type_into(p, "Повторите пароль", "пароль-" + login + "\xee\x80\x87")) {
        std::fprintf(stderr, "sign-up form not filled\n");
        return false;
    }
    if (auto r = p.wait_for("document.querySelector('[data-frame-state]')?.dataset.frameState === 'lobby'", 30s); !r) {
        std::fprintf(stderr, "no lobby: %s\n", r.error().text.c_str());
        return false;
    }
    auto pids = vt::test::find_processes(s.exe.string(), "XDG_DATA_HOME=" + s.data_home);
    if (pids.size() != 1) {
        std::fprintf(stderr, "%zu launchers of that data folder\n", pids.size());
        return false;
    }
    s.pid = pids.front();
    return true;
}

// One launcher against the local server: the login window's first frame, a new player's
// sign-up, and the tree's PSS 20 s into the lobby.
std::optional<Lobby> run_lobby_once(const fs::path& launcher_dir, const fs::path& scratch, const fs::path& server_dir,
                                    const std::string& login)
{
    double started = 0;
    std::future<double> shown;
    auto s = start_launcher(launcher_dir, scratch, server_dir, [&](const LobbyLauncher& s) {
        started = epoch_ms();
        shown = watch_shown(s.exe.string(), s.data_home, Clock::now());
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
    (void)p.close();
    return l;
}

std::optional<Lobby> run_lobby(const fs::path& launcher_exe, const fs::path& scratch, const fs::path& server_dir,
                               const std::string& login)
{
    for (int i = 0; i < Attempts; ++i) {
        const fs::path at = scratch / ("try" + std::to_string(i));
        fs::create_directories(at / "launcher");
        fs::copy_file(launcher_exe, at / "launcher" / "vormu-lobby-e2e");
        if (auto l = run_lobby_once(at / "launcher", at, server_dir, login + "t" + std::to_string(i)))
            return l;
    }
    return std::nullopt;
}

// The one-minute load average, for the record of each round.
double load_average()
{
    std::ifstream in("/proc/loadavg");
    double one = 0;
    in >> one;
    return one;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// ---- The lobby as players meet it: a full chat, a crowded players panel ----
// The launcher signs in at a loopback hub of the benchmark's own on the end-to-end port (any
// login is accepted), then the hub fills the scene; the tree's memory is read when the scene
// has stood for LateMark. The empty lobby is the same run with nothing sent, read at the same
// age. The full chat then takes ChurnLines more lines, a line in and a line out, and is read
// again: what a full list gains per line.

enum class Scene { Empty, FullChat, Players };

constexpr int ChatLinesPerLang = 200;   // sent in each language; the page keeps 200 of the channel
constexpr int CrowdPlayers = 300;
constexpr auto FillTime = 10s;          // the chat fills over this; the others wait as long
constexpr int ChurnLines = 180;         // 3 lines a second for a minute
constexpr auto ChurnGap = 333ms;

// Proportional set size by kind, summed over processes.
struct Memory {
    double pss = 0, anon = 0, file = 0;
};

struct TreeMemory {
    Memory tree, ui, web, network;  // the whole tree; the launcher itself; its web and network processes
};

TreeMemory tree_memory(pid_t root)
{
    TreeMemory m;
    for (pid_t pid : tree_of(root)) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(comm, name);
        Memory one;
        std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
        for (std::string line; std::getline(in, line);) {
            auto value = [&] { return std::stol(line.substr(line.find(':') + 1)) / 1024.0; };
            if (line.rfind("Pss:", 0) == 0)
                one.pss = value();
            else if (line.rfind("Pss_Anon:", 0) == 0)
                one.anon = value();
            else if (line.rfind("Pss_File:", 0) == 0)
                one.file = value();
        }
        Memory* kind = pid == root                                 ? &m.ui
                       : name.rfind("WebKitWebProces", 0) == 0     ? &m.web
                       : name.rfind("WebKitNetworkPr", 0) == 0     ? &m.network
                                                                   : nullptr;
        for (Memory* into : {&m.tree, kind})
            if (into) {
                into->pss += one.pss;
                into->anon += one.anon;
                into->file += one.file;
            }
    }
    return m;
}

struct Crowded {
    TreeMemory at;                    // LateMark after the scene was set
    std::optional<TreeMemory> churned;  // the full chat after ChurnLines more
};

// A hub that takes every login and answers the launcher's requests with its local fallbacks.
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
        const std::string login = body.is_object() ? body.value("identifier", "") : "";
        if (r.target != "/api/login" || login.empty()) {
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

vt::hub::msg::PeerList crowd(int count)
{
    vt::hub::msg::PeerList list;
    for (int i = 0; i < count; ++i) {
        vt::hub::WirePeer p;
        char id[40];
        std::snprintf(id, sizeof id, "10000000-0000-4000-8000-%012d", i);
        p.peer_id = vt::hub::parse_uuid(id).value();
        p.name = "Игрок_" + std::to_string(i);
        p.flag_color1 = static_cast<std::uint8_t>(i % 8);
        p.flag_color2 = static_cast<std::uint8_t>((i + 3) % 8);
        list.peers.push_back(std::move(p));
    }
    return list;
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

std::optional<Crowded> run_crowded_once(const fs::path& launcher_dir, const fs::path& scratch, const fs::path& release,
                                        const std::string& login, Scene scene)
{
    fs::create_directories(scratch / "home");
    fs::create_directories(scratch / "data");
    fs::copy(release, launcher_dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    std::ofstream(launcher_dir / ".devnoupdate");  // no release is served here
    vt::test::TestCa ca;
    auto hub = crowd_hub(ca);
    const std::string data_home = (scratch / "data").string();
    auto server = vt::test::WebDriverServer::start({{"HOME", (scratch / "home").string()},
                                                    {"XDG_DATA_HOME", data_home},
                                                    {"SSL_CERT_FILE", ca.cert_file().string()},
                                                    {"no_proxy", "127.0.0.1,localhost"}});
    if (!server) {
        std::fprintf(stderr, "webdriver: %s\n", server.error().text.c_str());
        return std::nullopt;
    }
    const fs::path exe = launcher_dir / "vormu-lobby-e2e";
    auto page = vt::test::WebDriverSession::create(*server.value(), exe.string(), {"--automation"});
    if (!page) {
        std::fprintf(stderr, "session: %s\n", page.error().text.c_str());
        return std::nullopt;
    }
    auto& p = *page.value();
    if (auto r = p.wait_for("document.querySelector('[data-frame-state]')?.dataset.frameState === 'signed-out'", 45s); !r) {
        std::fprintf(stderr, "no login window: %s\n", r.error().text.c_str());
        return std::nullopt;
    }
    if (!type_into(p, "Логин или почта", login) || !type_into(p, "Пароль", "password-" + login + "\xee\x80\x87")) {
        std::fprintf(stderr, "login form not filled\n");
        return std::nullopt;
    }
    if (auto r = p.wait_for("document.querySelector('[data-frame-state]')?.dataset.frameState === 'lobby'", 30s); !r) {
        std::fprintf(stderr, "no lobby: %s\n", r.error().text.c_str());
        return std::nullopt;
    }
    const auto in_lobby = Clock::now();
    auto pids = vt::test::find_processes(exe.string(), "XDG_DATA_HOME=" + data_home);
    if (pids.size() != 1) {
        std::fprintf(stderr, "%zu launchers of that data folder\n", pids.size());
        return std::nullopt;
    }
    int sent = 0;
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
    } else if (scene == Scene::Players) {
        hub->broadcast(crowd(CrowdPlayers));
        const std::string full = "document.querySelectorAll('.players-list li').length >= " + std::to_string(CrowdPlayers);
        if (auto r = p.wait_for(full, 30s); !r) {
            std::fprintf(stderr, "the players panel did not fill: %s\n", r.error().text.c_str());
            return std::nullopt;
        }
    }
    sleep_until(in_lobby + FillTime + LateMark);
    Crowded c;
    c.at = tree_memory(pids.front());
    if (const char* shots = std::getenv("BENCH_SHOTS"); shots && scene != Scene::Empty)
        keep_shot(p, fs::path(shots) / (login + (scene == Scene::FullChat ? "-chat.png" : "-players.png")));
    if (scene == Scene::FullChat) {
        const auto from = Clock::now();
        for (int i = 0; i < ChurnLines; ++i, ++sent) {
            hub->broadcast_raw(chat_frame(sent));
            sleep_until(from + ChurnGap * (i + 1));
        }
        c.churned = tree_memory(pids.front());
    }
    (void)p.close();
    return c;
}

std::optional<Crowded> run_crowded(const fs::path& launcher_exe, const fs::path& scratch, const fs::path& release,
                                   const std::string& login, Scene scene)
{
    for (int i = 0; i < Attempts; ++i) {
        const fs::path at = scratch / ("try" + std::to_string(i));
        fs::create_directories(at / "launcher");
        fs::copy_file(launcher_exe, at / "launcher" / "vormu-lobby-e2e");
        if (auto c = run_crowded_once(at / "launcher", at, release, login + "t" + std::to_string(i), scene))
            return c;
    }
    return std::nullopt;
}

struct CrowdRound {
    Crowded empty, chat, players;
};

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

struct Round {
    Plain lobby, bare;
    Plain bare_same;  // drawn the way the launcher draws
    Lobby signed_in;
    CrowdRound crowd;
};

// False, with the benchmark skipped, without an X display.
bool takes_display(benchmark::State& state)
{
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs an X display (run under xvfb-run)");
        return false;
    }
    // Windows come and go while the probe looks at them; Xlib's default handler would exit.
    XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
    return true;
}

int rounds_from(const char* variable, int fallback)
{
    const char* value = std::getenv(variable);
    return value ? std::max(1, std::atoi(value)) : fallback;
}

// Copies of the launcher and the bare window taken once, so a build during the rounds changes
// nothing; the local server's release names the same launcher.
struct Binaries {
    fs::path launcher, bare;
};

Binaries copy_binaries(const fs::path& dir)
{
    Binaries b{dir / "bin" / "vormu-lobby-e2e", dir / "bin" / "bench_bare_webview"};
    fs::create_directories(b.launcher.parent_path());
    fs::copy_file(LAUNCHER_E2E_BINARY, b.launcher);
    fs::copy_file(BARE_WEBVIEW_BINARY, b.bare);
    return b;
}

void BM_StartupBesideBareWebView(benchmark::State& state)
{
    if (!takes_display(state))
        return;
    const int rounds = rounds_from("BENCH_ROUNDS", 9);
    vt::test::TempDir dir("bench-startup");
    const auto [launcher_exe, bare_exe] = copy_binaries(dir.path());
    const fs::path server_dir = dir.path() / "server";
    // The local server holds the end-to-end port; the crowded scenes bring a hub of their own
    // there, so it is stopped for them and started again for the next round's sign-up.
    std::optional<vt::test::ServerProcess> local_server;
    auto serve = [&] {
        if (!local_server)
            local_server.emplace(server_dir, E2E_HUB_PORT);
        return local_server->first_line() == "listening on 127.0.0.1:" + std::to_string(E2E_HUB_PORT) + "\n";
    };
    if (!serve()) {
        state.SkipWithError("the local server does not listen on the end-to-end port (taken?)");
        return;
    }
    // The launcher in a folder of its own each time: its log and install root go there.
    auto launcher_copy = [&](const fs::path& root) {
        const fs::path exe = root / "launcher" / "vormu-lobby-e2e";
        fs::create_directories(exe.parent_path());
        fs::copy_file(launcher_exe, exe);
        return exe;
    };
    std::vector<Round> done;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            const fs::path r = dir.path() / ("round" + std::to_string(i));
            Round round;
            auto lobby = run_plain(launcher_copy(r / "plain").string(), LauncherTitle, r / "plain", false);
            auto bare = run_plain(bare_exe.string(), BareTitle, r / "bare", true);
            auto bare_same = run_plain(bare_exe.string(), BareTitle, r / "bare-same", true, {{"BARE_WEBVIEW_GL", "launcher"}});
            std::optional<Lobby> signed_in;
            if (serve())
                signed_in = run_lobby(launcher_exe, r / "local", server_dir, "bench" + std::to_string(i));
            local_server.reset();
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
    state.counters["crowd_empty_pss_mib"] = med([](const Round& r) { return r.crowd.empty.at.tree.pss; });
    state.counters["full_chat_gap_mib"] = med([](const Round& r) { return r.crowd.chat.at.tree.pss - r.crowd.empty.at.tree.pss; });
    state.counters["chat_churn_growth_mib"] =
        med([](const Round& r) { return r.crowd.chat.churned->tree.pss - r.crowd.chat.at.tree.pss; });
    state.counters["players_gap_mib"] = med([](const Round& r) { return r.crowd.players.at.tree.pss - r.crowd.empty.at.tree.pss; });
}
BENCHMARK(BM_StartupBesideBareWebView)->Iterations(1)->Unit(benchmark::kSecond);

// ---- the lobby left alone ----
// The signed-in lobby and the bare window, each left alone: the share of one core the process
// tree uses over IdleSpan, from IdleSettle after the lobby (or the bare window's first frame)
// shows, so the start-up's own work is over. $BENCH_IDLE_SCRIPT, when set, runs in the lobby's
// page before the span (a probe, e.g. hiding a part of it to see what it costs).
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
    fs::create_directories(scratch / "home");
    fs::create_directories(scratch / "data");
    const fs::path out = scratch / "stdout.txt";
    auto s = spawn(exe, {{"HOME", (scratch / "home").string()}, {"XDG_DATA_HOME", (scratch / "data").string()}}, out);
    if (!s)
        return std::nullopt;
    std::optional<double> share;
    if (wait_mapped(s->pid, s->at, BareTitle)) {
        sleep_until(s->at + IdleSettle);
        if (bare_drawn_epoch(out))
            share = cpu_share(s->pid, IdleSpan);
        else
            std::fprintf(stderr, "%s: no first frame reported\n", exe.c_str());
    }
    stop(s->pid);
    return share;
}

std::optional<double> idle_lobby_once(const fs::path& launcher_dir, const fs::path& scratch, const fs::path& server_dir,
                                      const std::string& login)
{
    auto in = start_launcher(launcher_dir, scratch, server_dir);
    if (!in || !sign_up_into_lobby(*in, login))
        return std::nullopt;
    const auto in_lobby = Clock::now();
    if (const char* probe = std::getenv("BENCH_IDLE_SCRIPT"))
        if (auto r = in->page->execute(probe); !r) {
            std::fprintf(stderr, "BENCH_IDLE_SCRIPT: %s\n", r.error().text.c_str());
            return std::nullopt;
        }
    sleep_until(in_lobby + IdleSettle);
    const double share = cpu_share(in->pid, IdleSpan);
    (void)in->page->close();
    return share;
}

// Whether the display takes a connection within `deadline` (a shared machine's X server is,
// once in a while, not there for a moment).
bool display_answers(Clock::duration deadline)
{
    const auto until = Clock::now() + deadline;
    while (true) {
        if (Display* d = XOpenDisplay(nullptr)) {
            XCloseDisplay(d);
            return true;
        }
        if (Clock::now() >= until)
            return false;
        std::this_thread::sleep_for(100ms);
    }
}

template <typename Run>
auto with_attempts(const fs::path& scratch, Run run) -> decltype(run(scratch, 0))
{
    for (int i = 0; i < Attempts; ++i)
        if (display_answers(10s))
            if (auto m = run(scratch / ("try" + std::to_string(i)), i))
                return m;
    return std::nullopt;
}

void BM_IdleLobbyBesideBareWebView(benchmark::State& state)
{
    if (!takes_display(state))
        return;
    const int rounds = rounds_from("BENCH_IDLE_ROUNDS", 3);
    vt::test::TempDir dir("bench-idle");
    const auto [launcher_exe, bare_exe] = copy_binaries(dir.path());
    const fs::path server_dir = dir.path() / "server";
    vt::test::ServerProcess local_server(server_dir, E2E_HUB_PORT);
    if (local_server.first_line() != "listening on 127.0.0.1:" + std::to_string(E2E_HUB_PORT) + "\n") {
        state.SkipWithError("the local server does not listen on the end-to-end port (taken?)");
        return;
    }
    std::vector<double> lobby, bare, gap;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            const fs::path r = dir.path() / ("round" + std::to_string(i));
            const double load_before = load_average();
            auto b = with_attempts(r / "bare", [&](const fs::path& at, int) { return idle_bare_once(bare_exe.string(), at); });
            auto l = with_attempts(r / "lobby", [&](const fs::path& at, int k) -> std::optional<double> {
                fs::create_directories(at / "launcher");
                fs::copy_file(launcher_exe, at / "launcher" / "vormu-lobby-e2e");
                return idle_lobby_once(at / "launcher", at, server_dir, "idle" + std::to_string(i) + "t" + std::to_string(k));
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

BENCHMARK_MAIN();
