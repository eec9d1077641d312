#include "platform/audio_labels.h"

#include <dirent.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>
#include <thread>

#include "base/text.h"
#include "platform/folders.h"
#include "platform/read_file.h"
#include "platform/running_programs.h"

// What the real back-end does: a PulseAudio (or pipewire-pulse) client takes its
// application.name and application.icon_name from PULSE_PROP in its environment when it
// connects, and its streams carry them; nobody can rename another client's streams
// afterwards. So apply_lobby_audio_label() puts the lobby label into the launcher's own
// environment before the web view starts its helpers, which inherit it, and the game is
// started with game_audio_env_entry() in its environment. The labeller thread keeps the
// usual scan of the launcher's process tree; its sink can only confirm, process by process,
// that the label reached the environment, and that count paces the passes.

namespace vt::platform {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view PulsePropVariable = "PULSE_PROP";

std::string read_small_file(const fs::path& p)
{
    return detail::read_whole_file(p.c_str()).value_or(std::string());
}

// The executable's file name: the target of /proc/<pid>/exe, else the kernel's comm
// (which is cut at 15 bytes, hence only the fallback).
std::string image_name(const fs::path& proc_dir)
{
    std::string name;
    if (auto exe = executable_of(proc_dir)) {
        name = exe->filename().native();
    } else {
        name = read_small_file(proc_dir / "comm");
        if (!name.empty() && name.back() == '\n')
            name.pop_back();
    }
    return lower_unicode(path_text(fs::path(name)));
}

// Parent pid from /proc/<pid>/stat: the field after the ")" that closes the comm.
bool parent_pid(const fs::path& proc_dir, Pid& parent)
{
    std::string stat = read_small_file(proc_dir / "stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size())
        return false;
    // ") S 1234 ..."
    const char* p = stat.data() + close + 4;
    auto [end, err] = std::from_chars(p, stat.data() + stat.size(), parent);
    return err == std::errc() && end != p;
}

// The process's entry, from its /proc folder; false for a process that ended meanwhile, which
// is left out.
bool add_entry(Pid pid, const fs::path& proc_dir, std::vector<ProcessEntry>& out)
{
    ProcessEntry e;
    e.pid = pid;
    if (!parent_pid(proc_dir, e.parent))
        return false;
    e.name = image_name(proc_dir);
    out.push_back(std::move(e));
    return true;
}

// The pids in a /proc/<pid>/task/<tid>/children file (space-separated).
void read_children(const fs::path& file, std::vector<Pid>& out)
{
    const std::string text = read_small_file(file);
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        Pid pid = 0;
        auto [next, err] = std::from_chars(p, end, pid);
        if (err == std::errc()) {
            if (pid != 0)
                out.push_back(pid);
            p = next;
        } else {
            ++p;  // the space between two
        }
    }
}

// The kernel lists each thread's children (CONFIG_PROC_CHILDREN); asked once.
bool kernel_lists_children()
{
    static const bool listed =
        ::access(("/proc/self/task/" + std::to_string(::gettid()) + "/children").c_str(), R_OK) == 0;
    return listed;
}

bool environ_holds(Pid pid, std::string_view entry)
{
    std::string env = read_small_file("/proc/" + std::to_string(pid) + "/environ");
    std::string_view rest(env);
    while (!rest.empty()) {
        auto end = rest.find('\0');
        if (rest.substr(0, end) == entry)
            return true;
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

void append_quoted(std::string& out, std::string_view value)
{
    out += '\'';
    for (char c : value) {
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '\'';
}

std::string pulse_prop_entry(std::string_view value)
{
    return std::string(PulsePropVariable) + "=" + std::string(value);
}

std::string lobby_prop_value() { return pulse_prop_value(LobbyAudioLabel, LauncherIconName); }
std::string game_prop_value() { return pulse_prop_value(GameAudioLabel, ""); }

}  // namespace

bool is_web_view_helper(std::string_view lower_name)
{
    return lower_name.starts_with("webkit") && lower_name.ends_with("process");
}

LabelSets scan_process_tree(ProcessSource& source, Pid own)
{
    LabelSets sets;
    sets.lobby.insert(own);
    std::vector<ProcessEntry> entries;
    if (!source.list(entries))
        return sets;

    std::set<Pid> tree{own};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& e : entries) {
            if (tree.count(e.parent) && tree.insert(e.pid).second)
                grew = true;
        }
    }

    for (const auto& e : entries) {
        if (!tree.count(e.pid))
            continue;
        if (e.name == GameImageName)
            sets.game.insert(e.pid);
        else if (is_web_view_helper(e.name))
            sets.lobby.insert(e.pid);
    }
    return sets;
}

int next_pass_delay_ms(const Result<int>& pass) { return pass && *pass > 0 ? 5000 : 1000; }

int run_label_pass(ProcessSource& source, AudioLabelSink& sink, Pid own)
{
    LabelSets sets = scan_process_tree(source, own);
    return next_pass_delay_ms(sink.label(sets));
}

std::string pulse_prop_value(std::string_view name, std::string_view icon_name)
{
    std::string v = "application.name=";
    append_quoted(v, name);
    if (!icon_name.empty()) {
        v += " application.icon_name=";
        append_quoted(v, icon_name);
    }
    return v;
}

void apply_lobby_audio_label()
{
    ::setenv(std::string(PulsePropVariable).c_str(), lobby_prop_value().c_str(), 1);
}

std::string game_audio_env_entry() { return pulse_prop_entry(game_prop_value()); }

// This process and its descendants, walked down from it through the children the kernel lists
// for each thread: a pass reads the few processes of the launcher's tree, not every process of
// the system (it runs every few seconds for the life of the launcher). Where the kernel lists
// no children, the whole of /proc is read and the scan picks the tree out of it.
bool ProcProcessSource::list(std::vector<ProcessEntry>& out)
{
    if (!kernel_lists_children())
        return list_all(out);
    std::set<Pid> seen;
    std::vector<Pid> todo{static_cast<Pid>(::getpid())};
    while (!todo.empty()) {
        const Pid pid = todo.back();
        todo.pop_back();
        if (!seen.insert(pid).second)
            continue;
        const fs::path proc_dir = fs::path("/proc") / std::to_string(pid);
        // A process that ended meanwhile is left out, and so are its children.
        if (!add_entry(pid, proc_dir, out))
            continue;
        if (DIR* tasks = ::opendir((proc_dir / "task").c_str())) {
            while (dirent* t = ::readdir(tasks))
                if (t->d_name[0] != '.')
                    read_children(proc_dir / "task" / t->d_name / "children", todo);
            ::closedir(tasks);
        }
    }
    return true;
}

bool ProcProcessSource::list_all(std::vector<ProcessEntry>& out)
{
    DIR* dir = ::opendir("/proc");
    if (!dir)
        return false;
    while (dirent* d = ::readdir(dir)) {
        Pid pid = 0;
        std::string_view name(d->d_name);
        auto [end, err] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (err != std::errc() || end != name.data() + name.size() || pid == 0)
            continue;
        (void)add_entry(pid, fs::path("/proc") / name, out);
    }
    ::closedir(dir);
    return true;
}

Result<int> EnvironmentLabelSink::label(const LabelSets& sets)
{
    const Pid own = static_cast<Pid>(::getpid());
    const std::string lobby = lobby_prop_value();
    const std::string lobby_entry = pulse_prop_entry(lobby);
    const std::string game_entry = game_audio_env_entry();
    int labelled = 0;
    for (Pid pid : sets.lobby) {
        if (pid == own) {
            // /proc/self/environ shows the environment at exec, not setenv's.
            const char* v = std::getenv(std::string(PulsePropVariable).c_str());
            labelled += v && lobby == v;
        } else {
            labelled += environ_holds(pid, lobby_entry);
        }
    }
    for (Pid pid : sets.game)
        labelled += environ_holds(pid, game_entry);
    return labelled;
}

Result<void> spawn_audio_session_labeller()
{
    try {
        // Runs for the life of the process and touches nothing shared.
        std::thread([] {
            const Pid own = static_cast<Pid>(::getpid());
            ProcProcessSource source;
            EnvironmentLabelSink sink;
            for (;;) {
                int delay = run_label_pass(source, sink, own);
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            }
        }).detach();
    } catch (const std::system_error&) {
        return Error{"failed to spawn thread"};
    }
    return {};
}

}  // namespace vt::platform
