/*
 * Starts the launcher or the bare window in a home and data folder under a scratch folder, drives
 * the launcher's login window through WebDriver, and measures the resulting processes through
 * /proc. set_up comes first: it copies the binaries, asks the launcher's probe how drawing is
 * expected to go, and starts the local server. That expectation is state shared by the whole
 * process: later starts get its record written into their data folder, and finished starts are
 * compared with it. Measurements begin at a root pid and climb parent links to find its tree, so
 * they cover what is alive at that moment.
 */
#include "startup_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "app/context.h"
#include "app/gl_compositing.h"
#include "platform/gl_renderer.h"
#include "x11_probe.h"

// Last: Xlib's macros (None, Bool) would break the headers above.
#include <X11/Xlib.h>

// POSIX leaves it to the program to declare this variable; spawn walks it to copy the current
// environment.
extern char** environ;

namespace vt::bench {

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Wall-clock time, unlike ms_since's steady clock, so it can be set against an epoch time that
// another process printed (bare_drawn_epoch).
double epoch_ms()
{
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A time already past returns at once, which cpu_share relies on when its callback asks to be
// called again immediately.
void sleep_until(Clock::time_point t)
{
    if (Clock::now() < t)
        std::this_thread::sleep_until(t);
}

// Takes the first number of /proc/loadavg; an unreadable file gives 0.
double load_average()
{
    std::ifstream in("/proc/loadavg");
    double one = 0;
    in >> one;
    return one;
}

// Sorts its own copy, so the caller's order stays. {4, 1, 3, 2} becomes 1, 2, 3, 4 and gives (2 +
// 3) / 2 = 2.5; an empty vector gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

namespace {

// Starts `exe` without arguments, leading a new process group, with its standard output sent to
// `stdout_file`. The folder of that file has to exist already; start_fresh gets it from
// fresh_home. On success the caller owns the child and has to reap it, as stop does.
std::optional<Started> spawn(const std::string& exe, const std::map<std::string, std::string>& extra,
                             const fs::path& stdout_file)
{
    // A map keeps one entry per name, so a variable in `extra` replaces the inherited one instead
    // of standing beside it.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string s(*e);
        // Split at the first '=' only, since a value may contain more of them.
        auto eq = s.find('=');
        if (eq != std::string::npos)
            env[s.substr(0, eq)] = s.substr(eq + 1);
    }
    for (const auto& [k, v] : extra)
        env[k] = v;
    std::vector<std::string> entries;
    for (const auto& [k, v] : env)
        entries.push_back(k + "=" + v);
    // These pointers lead into the strings of `entries`, which therefore has to be complete first:
    // growing it could move the strings, and it must outlive the posix_spawn call.
    std::vector<char*> envp;
    for (auto& s : entries)
        envp.push_back(s.data());
    // posix_spawn finds the end of the list by this null pointer.
    envp.push_back(nullptr);
    std::string arg0 = exe;
    char* argv[] = {arg0.data(), nullptr};

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);  // its own group, ended as one
    // Group 0 means a new group whose id is the child's own pid; stop depends on it when it
    // signals -pid.
    posix_spawnattr_setpgroup(&attr, 0);
    Started s;
    s.out = stdout_file;
    // Both clocks are read before the spawn, so the cost of creating the process counts as part of
    // the start.
    s.at = Clock::now();
    s.at_epoch_ms = epoch_ms();
    int rc = posix_spawn(&s.pid, exe.c_str(), &files, &attr, argv, envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&files);
    // posix_spawn returns the error number itself, so any value but 0 means no child was started.
    if (rc != 0)
        return std::nullopt;
    return s;
}

// The one copy of the expectation, made on first use: set_up_gl writes it, fresh_home and
// gl_expected read it.
GlExpectation& expectation()
{
    static GlExpectation e;
    return e;
}

// A fresh home and data folder under `scratch`, as the variables that point a process at them;
// with the drawing path's record in place unless every start is to be a first one.
std::map<std::string, std::string> fresh_home(const fs::path& scratch)
{
    fs::create_directories(scratch / "home");
    fs::create_directories(scratch / "data");
    // The record is empty until set_up_gl has run, and stays so when every start is to be a first
    // one.
    if (!expectation().record.empty()) {
        fs::create_directories(scratch / "data" / vt::app::AppIdentifier);
        // The temporary stream closes at the end of this statement, so the record is written out
        // before any process is started on the folder.
        std::ofstream(scratch / "data" / vt::app::AppIdentifier / "gl_renderer.txt") << expectation().record;
    }
    return {{"HOME", (scratch / "home").string()}, {"XDG_DATA_HOME", (scratch / "data").string()}};
}

// The fields of /proc/<pid>/stat after the command name, from the state on (field 3).
std::vector<std::string> stat_fields(pid_t pid)
{
    // One line, read through the stream: a process gone between the open and the read leaves
    // it empty rather than throwing out of the reader.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    // The command name may itself hold spaces and parentheses, so the last ')' marks its end.
    auto close = stat.rfind(')');
    std::vector<std::string> out;
    if (close == std::string::npos)
        return out;
    // Skips ") ". Field n of the line lands at index n - 3: "42 (a b) S 7" gives f[0] = "S" and
    // f[1] = "7", the state and the parent.
    std::istringstream rest(stat.substr(close + 2));
    for (std::string f; rest >> f;)
        out.push_back(f);
    return out;
}

// A child that exited stays as a zombie, state Z, until it is waited for, so a readable stat line
// alone doesn't mean it still runs.
bool ended(pid_t pid)
{
    auto f = stat_fields(pid);
    return f.empty() || f[0] == "Z";
}

// The parent is field 4, index 1. The -1 for a vanished process ends the climb in tree_of.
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
        // Only all-digit names in /proc are processes.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = std::stoi(name);
        // Climbs from each process towards init until it meets the root, which matches itself on
        // the first step. With root 50, a process 70 whose parent is 60, a child of 50, is found
        // after two steps up. The stat files are read anew at each step, so the result isn't a
        // snapshot of one instant.
        for (pid_t p = pid; p > 1; p = parent_of(p))
            if (p == root) {
                out.push_back(pid);
                break;
            }
    }
    return out;
}

// Pss and its anonymous and file-backed parts from the process's smaps_rollup.
Memory rollup(pid_t pid)
{
    Memory m;
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(in, line);) {
        // The file counts in kB and the result is in MiB: "Pss:    2048 kB" gives 2.0. stol skips
        // the blanks and stops before the unit.
        auto value = [&] { return std::stol(line.substr(line.find(':') + 1)) / 1024.0; };
        // The colon belongs to the match; it keeps the Pss_Anon and Pss_File lines out of the
        // total.
        if (line.rfind("Pss:", 0) == 0)
            m.pss = value();
        else if (line.rfind("Pss_Anon:", 0) == 0)
            m.anon = value();
        else if (line.rfind("Pss_File:", 0) == 0)
            m.file = value();
    }
    return m;
}

}  // namespace

std::optional<Started> start_fresh(const std::string& exe, const fs::path& scratch,
                                   const std::map<std::string, std::string>& env)
{
    auto vars = env;
    // Applied after the caller's variables, so `env` can't point the process away from its own
    // home and data folder.
    for (auto& [k, v] : fresh_home(scratch))
        vars[k] = v;
    return spawn(exe, vars, scratch / "stdout.txt");
}

// `pid` has to be a child of this process that leads its own group, as start_fresh makes it. The
// signals reach the whole group, but only the leader is waited for.
void stop(pid_t pid)
{
    kill(-pid, SIGTERM);
    // 100 polls of 20 ms make up the 2 s of grace; a poll that finds the process ended also reaps
    // it.
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(20ms);
    }
    kill(-pid, SIGKILL);
    // Blocks until the killed leader is reaped, so no zombie of it stays behind.
    waitpid(pid, nullptr, 0);
}

std::optional<double> wait_mapped(pid_t pid, Clock::time_point from, const std::string& title)
{
    // The deadline counts from `from`, not from this call, and a process that ended stops the wait
    // early.
    while (Clock::now() - from < MapDeadline && !ended(pid)) {
        for (const auto& w : vt::test::find_x11_windows(pid, title))
            if (w.viewable)
                return ms_since(from);
        // The poll interval limits the precision: the time returned can be this pause plus one
        // window search late.
        std::this_thread::sleep_for(2ms);
    }
    return std::nullopt;
}

std::optional<double> bare_drawn_epoch(const fs::path& out)
{
    std::ifstream in(out);
    // Goes word by word, so "drawn" may stand anywhere in the output: "drawn 1500.25" gives
    // 1500.25. If no number follows, the stream fails and the loop ends without a value.
    for (std::string word; in >> word;)
        if (word == "drawn") {
            double at = 0;
            if (in >> at)
                return at;
        }
    return std::nullopt;
}

// Pss divides a shared page among the processes that map it, which is why it can be summed over
// the tree without counting shared pages several times.
double tree_pss_mib(pid_t root)
{
    double mib = 0;
    for (pid_t pid : tree_of(root))
        mib += rollup(pid).pss;
    return mib;
}

double tree_cpu_s(pid_t root)
{
    long ticks = 0;
    for (pid_t pid : tree_of(root)) {
        auto f = stat_fields(pid);  // utime, stime, cutime, cstime are fields 14-17
        // Fields 14 to 17 sit at indexes 11 to 14, so 15 entries are needed; a process that
        // vanished has none and adds nothing.
        if (f.size() > 14)
            for (int i = 11; i <= 14; ++i)
                ticks += std::stol(f[static_cast<size_t>(i)]);
    }
    // The kernel counts in clock ticks: at 100 ticks a second, 250 ticks are 2.5 s.
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

namespace {

enum class ProcessKind { Launcher, Web, Network, Other };

// What a process of the launcher's tree is, by its place and its name.
ProcessKind process_kind(pid_t pid, pid_t root)
{
    if (pid == root)
        return ProcessKind::Launcher;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    // The kernel cuts command names to 15 characters, hence the shortened names here. A process
    // already gone has an empty name and falls under Other.
    return name.rfind("WebKitWebProces", 0) == 0   ? ProcessKind::Web
           : name.rfind("WebKitNetworkPr", 0) == 0 ? ProcessKind::Network
                                                   : ProcessKind::Other;
}

}  // namespace

TreeCpu tree_cpu_by_process(pid_t root)
{
    TreeCpu c;
    for (pid_t pid : tree_of(root)) {
        const ProcessKind kind = process_kind(pid, root);
        // Several web processes add up in the same field; a process of no known kind still counts,
        // under `other`.
        double* into = kind == ProcessKind::Launcher  ? &c.ui
                       : kind == ProcessKind::Web     ? &c.web
                       : kind == ProcessKind::Network ? &c.network
                                                      : &c.other;
        auto f = stat_fields(pid);
        if (f.size() > 14) {
            for (int i = 11; i <= 14; ++i)
                *into += static_cast<double>(std::stol(f[static_cast<size_t>(i)])) / static_cast<double>(sysconf(_SC_CLK_TCK));
            // Index 7 is field 10, the minor faults of the process itself, without those of its
            // children.
            const double faults = std::stod(f[7]);
            if (kind == ProcessKind::Launcher)
                c.ui_faults += faults;
            else if (kind == ProcessKind::Web)
                c.web_faults += faults;
        }
    }
    return c;
}

double cpu_share(pid_t root, Clock::duration span)
{
    // A callback time that lies beyond any span leaves the end of the span as the minimum, so this
    // sleeps straight through.
    return cpu_share(root, span, [] { return Clock::time_point::max(); });
}

double cpu_share(pid_t root, Clock::duration span, const std::function<Clock::time_point()>& meanwhile)
{
    const double c0 = tree_cpu_s(root);
    const auto t0 = Clock::now();
    // `meanwhile` is called at once and again at each time it answers, cut off at the end of the
    // span; an answer in the past calls it again without a pause.
    while (Clock::now() < t0 + span)
        sleep_until(std::min(meanwhile(), t0 + span));
    // Divides by the time that really passed, since a slow callback can overrun `span`. 0.5 CPU
    // seconds over 2 s give 25; two cores kept busy give about 200.
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    return 100.0 * (tree_cpu_s(root) - c0) / wall;
}

TreeMemory tree_memory(pid_t root)
{
    TreeMemory m;
    for (pid_t pid : tree_of(root)) {
        const Memory one = rollup(pid);
        const ProcessKind which = process_kind(pid, root);
        // Other processes have no field of their own and count only in `tree`, so the three kinds
        // may sum to less than the tree.
        Memory* kind = which == ProcessKind::Launcher ? &m.ui
                       : which == ProcessKind::Web    ? &m.web
                       : which == ProcessKind::Network ? &m.network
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

fs::path copy_launcher(const fs::path& launcher_exe, const fs::path& root)
{
    const fs::path exe = root / "launcher" / "vormu-lobby-e2e";
    fs::create_directories(exe.parent_path());
    // Without an overwrite option copy_file throws if the target exists, so each `root` can take
    // one copy.
    fs::copy_file(launcher_exe, exe);
    return exe;
}

std::optional<LobbyLauncher> start_launcher(const fs::path& launcher_exe, const fs::path& scratch,
                                            const fs::path& release_files, const fs::path& ca_file,
                                            const std::function<void(const LobbyLauncher&)>& at_start,
                                            const std::map<std::string, std::string>& extra_env)
{
    LobbyLauncher s;
    s.exe = copy_launcher(launcher_exe, scratch);
    fs::copy(release_files, s.exe.parent_path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    auto env = extra_env;
    for (auto& [k, v] : fresh_home(scratch))
        env[k] = v;
    // Kept because wait_for_lobby recognises the launcher's process by this variable.
    s.data_home = env["XDG_DATA_HOME"];
    env["SSL_CERT_FILE"] = ca_file.string();
    // Keeps requests to the local server off any proxy set in the environment.
    env["no_proxy"] = "127.0.0.1,localhost";
    auto server = vt::test::WebDriverServer::start(env);
    if (!server) {
        std::fprintf(stderr, "webdriver: %s\n", server.error().text.c_str());
        return std::nullopt;
    }
    s.driver = std::move(server.value());
    // The driver is running here, but `page` is still null and `pid` still -1.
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

bool type_into(vt::test::WebDriverSession& page, const std::string& label, const std::string& text)
{
    // The label is pasted between single quotes in the selector, so it must not contain one.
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

// A JavaScript expression for wait_for, true once the page has recorded a performance entry named
// DrawnMark.
std::string login_drawn_check()
{
    return "!!window.performance && performance.getEntriesByName('" + std::string(DrawnMark) + "').length > 0";
}

bool wait_for_lobby(LobbyLauncher& s)
{
    if (auto r = s.page->wait_for("document.querySelector('[data-frame-state]')?.dataset.frameState === 'lobby'", 30s); !r) {
        std::fprintf(stderr, "no lobby: %s\n", r.error().text.c_str());
        return false;
    }
    // Taken before the process search, so the search doesn't delay the recorded moment.
    s.in_lobby = Clock::now();
    auto pids = vt::test::find_processes(s.exe.string(), "XDG_DATA_HOME=" + s.data_home);
    // Path and data folder together should name one process; none or several would leave it
    // unclear which tree to measure.
    if (pids.size() != 1) {
        std::fprintf(stderr, "%zu launchers of that data folder\n", pids.size());
        return false;
    }
    s.pid = pids.front();
    // A start whose probe was late, or that draws another way than expected, is kept and
    // counted by the caller (launcher_gl_path), never tried again.
    return true;
}

bool sign_up_into_lobby(LobbyLauncher& s, const std::string& login)
{
    auto& p = *s.page;
    // Until the login window has drawn its first frame the start-up cover lies over it.
    if (auto r = p.wait_for(login_drawn_check(), 30s); !r) {
        std::fprintf(stderr, "no login window: %s\n", r.error().text.c_str());
        return false;
    }
    auto tab = p.find_css("button[aria-label='Регистрация']");
    // Each step runs only if the one before succeeded, so `form` ends up holding the first error.
    // The repeat-password field appearing is the sign that the form has switched.
    auto clicked = tab ? p.click(tab.value()) : vt::Result<void>(tab.error());
    auto form = clicked ? p.wait_for("!!document.querySelector(\"input[aria-label='Повторите пароль']\")", 10s) : clicked;
    if (!form) {
        std::fprintf(stderr, "no sign-up form: %s\n", form.error().text.c_str());
        return false;
    }
    // Stops at the first field that fails. The password puts 7 characters before the login, so any
    // non-empty login reaches the minimum of 8 named in the label.
    if (!type_into(p, "Логин (для входа)", login) ||
        !type_into(p, "Ник (как тебя увидят)", login) || !type_into(p, "Почта (для связи)", login + "@example.org") ||
        !type_into(p, "Пароль (минимум 8 символов)", "пароль-" + login) ||
        !type_into(p, "Повторите пароль", "пароль-" + login + "\xee\x80\x87")) {
        std::fprintf(stderr, "sign-up form not filled\n");
        return false;
    }
    return wait_for_lobby(s);
}

namespace {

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

}  // namespace

bool display_answers(Clock::duration deadline)
{
    const auto until = Clock::now() + deadline;
    while (true) {
        // The first try comes before the deadline check, so even a deadline of zero makes one
        // attempt.
        if (Display* d = XOpenDisplay(nullptr)) {
            XCloseDisplay(d);
            return true;
        }
        if (Clock::now() >= until)
            return false;
        std::this_thread::sleep_for(100ms);
    }
}

int& failed_attempts()
{
    static int n = 0;
    return n;
}

namespace {

// A file that can't be opened reads as empty, which both parsers below turn into a path with
// `known` false.
std::string whole_file(const fs::path& p)
{
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

GlPath launcher_gl_path(const fs::path& log)
{
    const std::string text = whole_file(log);
    GlPath p;
    // Only the first such line counts, as the break at the end of the body leaves the loop.
    // Without a match the defaults stay: not known, compositing true.
    for (size_t at = 0; (at = text.find("[shell] GL renderer ", at)) != std::string::npos; ++at) {
        const std::string line = text.substr(at, text.find('\n', at) - at);
        p.known = true;
        p.compositing = line.find("the page is drawn without WebKit's GL compositor") == std::string::npos;
        p.late = line.find("(the probe did not answer within") != std::string::npos;
        p.from_record = line.find("(remembered from") != std::string::npos;
        break;
    }
    return p;
}

GlPath bare_gl_path(const fs::path& out)
{
    std::istringstream in(whole_file(out));
    std::string gl, word, source;
    int compositing = 1;
    GlPath p;
    // "gl compositing 0 late" gives known, no compositing, late. Output with fewer than four
    // words, or with others in front, leaves `known` false.
    if (in >> gl >> word >> compositing >> source && gl == "gl" && word == "compositing") {
        p.known = true;
        p.compositing = compositing != 0;
        p.late = source == "late";
        p.from_record = source == "record";
    }
    return p;
}

bool set_up_gl(const fs::path& launcher_exe)
{
    GlExpectation& e = expectation();
    // The launcher's own probe, entered as the launcher enters it.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    vt::platform::ProcessStart start(launcher_exe, {std::string(vt::platform::GlProbeArgument)});
    start.stdout_fd = fds[1];
    // The parent's write end is closed right after this; while it stayed open, the read loop below
    // would not see the end of the output.
    auto child = vt::platform::start_process(start);
    ::close(fds[1]);
    std::string text;
    char buf[4096];
    // Collects the output until end of file or a read error. If the child did not start, the loop
    // is skipped and the empty text goes to the parser.
    for (ssize_t n; child && (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    auto answer = vt::platform::parse_gl_answer(text);
    if (!answer) {
        std::fprintf(stderr, "the launcher's GL probe gave no answer: \"%s\"\n", text.c_str());
        return false;
    }
    e.compositing = vt::app::gl_choice(*answer).compositing;
    e.renderer = answer->renderer.value_or("unknown");
    const char* mode = std::getenv("BENCH_GL_RECORD");
    // Only the exact word "none" asks for first starts; other values act as if the variable were
    // unset.
    e.first_starts = mode && std::string_view(mode) == "none";
    if (!e.first_starts) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        e.record = vt::app::format_gl_record({vt::app::launcher_gl_fingerprint(),
                                               std::chrono::duration_cast<std::chrono::seconds>(now).count(), *answer, std::nullopt});
    }
    std::printf("drawing path expected: %s (%s), %s\n", e.compositing ? "WebKit's GL compositor" : "no GL compositor",
                e.renderer.c_str(), e.first_starts ? "every start a first start" : "each start with its record in place");
    // Flushed so that the line isn't held in the buffer while the rounds run.
    std::fflush(stdout);
    return true;
}

const GlExpectation& gl_expected() { return expectation(); }

bool gl_path_differs(const GlPath& p, int rasteriser_threads)
{
    const GlExpectation& e = gl_expected();
    // A start without a known decision counts as differing. Rasteriser threads matter only where
    // no compositing is expected: there one thread is enough, even if the log agrees.
    return !p.known || p.compositing != e.compositing || (!e.compositing && rasteriser_threads > 0);
}

void GlTally::count(const GlPath& p, int rasteriser_threads)
{
    // The two flags add 0 or 1 independently, so one start can count both as late and as
    // differing.
    ++starts;
    late += p.late;
    differs += gl_path_differs(p, rasteriser_threads);
}

std::string GlTally::text() const
{
    return std::to_string(late) + " late, " + std::to_string(differs) + " drawn otherwise of " + std::to_string(starts);
}

int rounds_from(const char* variable, int fallback)
{
    const char* value = std::getenv(variable);
    // atoi gives 0 for text that isn't a number, so "abc" and "0" both become 1 round and "5"
    // stays 5. The fallback is returned as given.
    return value ? std::max(1, std::atoi(value)) : fallback;
}

// The order matters: the copies need the bin folder, the probe runs the copied launcher, and the
// server needs its folder set. Returning null destroys the half-built Setup along with its temp
// dir object.
std::unique_ptr<Setup> set_up(benchmark::State& state, const std::string& prefix)
{
    if (!takes_display(state))
        return nullptr;
    auto s = std::make_unique<Setup>(prefix);
    s->launcher_exe = s->dir.path() / "bin" / "vormu-lobby-e2e";
    s->bare_exe = s->dir.path() / "bin" / "bench_bare_webview";
    fs::create_directories(s->launcher_exe.parent_path());
    // $BENCH_LAUNCHER measures another build of the launcher (one kept from before a change).
    const char* launcher = std::getenv("BENCH_LAUNCHER");
    // An empty $BENCH_LAUNCHER counts as unset.
    fs::copy_file(launcher && *launcher ? launcher : LAUNCHER_E2E_BINARY, s->launcher_exe);
    fs::copy_file(BARE_WEBVIEW_BINARY, s->bare_exe);
    if (!set_up_gl(s->launcher_exe)) {
        state.SkipWithError("the launcher's GL probe gave no answer");
        return nullptr;
    }
    s->server_dir = s->dir.path() / "server";
    if (!serve_locally(*s)) {
        state.SkipWithError("the local server does not listen on the end-to-end port (taken?)");
        return nullptr;
    }
    return s;
}

bool serve_locally(Setup& setup)
{
    // Starts a server only while the optional is empty; a caller that wants a new one has to reset
    // it first.
    if (!setup.local_server)
        setup.local_server.emplace(setup.server_dir, E2E_HUB_PORT);
    // The whole first line must match, line break included, so an error message there counts as
    // not listening.
    return setup.local_server->first_line() == "listening on 127.0.0.1:" + std::to_string(E2E_HUB_PORT) + "\n";
}

std::string drawn_summary(const std::vector<vt::test::X11Rect>& rects, int events)
{
    std::map<unsigned long, int> times;
    std::map<std::pair<int, int>, int> sizes;
    // Summed as double, because width times height over many rectangles could exceed an int.
    // Overlapping rectangles count in full each time.
    double area = 0;
    for (const auto& r : rects) {
        ++times[r.time];
        ++sizes[{r.width, r.height}];
        area += static_cast<double>(r.width) * r.height;
    }
    std::vector<std::pair<int, std::pair<int, int>>> top;
    for (const auto& [size, n] : sizes)
        top.push_back({n, size});
    // Sorting through reverse iterators puts the highest count first, and among equal counts the
    // larger width, then the larger height.
    std::sort(top.rbegin(), top.rend());
    // Zero or fewer events count as one, which avoids a division by zero.
    const double per = events > 0 ? events : 1;
    char head[200];
    std::snprintf(head, sizeof head, "drawn: %zu drawings, %zu rectangles, %.0f kpx; an event %.2f drawings, %.0f kpx; sizes",
                  times.size(), rects.size(), area / 1000, static_cast<double>(times.size()) / per, area / per / 1000);
    std::string out = head;
    // At most six sizes are listed. Rectangles 10x10 and 10x10 at time 5 and 200x100 at time 9,
    // over 4 events, give 2 drawings, 3 rectangles, 20 kpx, 0.50 drawings an event, and the sizes
    // " 10x10*2 200x100*1".
    for (std::size_t i = 0; i < top.size() && i < 6; ++i) {
        // Three ints of up to 11 characters each and the separators fit in 48 bytes with the
        // closing null.
        char size[48];
        std::snprintf(size, sizeof size, " %dx%d*%d", top[i].second.first, top[i].second.second, top[i].first);
        out += size;
    }
    return out;
}

}  // namespace vt::bench
