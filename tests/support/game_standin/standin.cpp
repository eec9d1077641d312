#include "game_standin/standin.h"

#include "game_standin/bytes.h"
#include "game/cp1251.h"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace vt::test {
namespace fs = std::filesystem;

namespace {

using namespace standin_bytes;




std::optional<StandinRecord> parse_record(const fs::path& p)
{
    // With exceptions off, unreadable or broken JSON gives a discarded value, which is not an
    // object and ends as nullopt.
    nlohmann::json j = nlohmann::json::parse(read_all(p), nullptr, false);
    if (!j.is_object())
        return std::nullopt;
    StandinRecord r;
    r.args = j.value("args", std::vector<std::string>{});
    r.argv0 = j.value("argv0", "");
    r.cwd = j.value("cwd", "");
    r.pid = j.value("pid", 0);
    r.start_time = j.value("start_time", "");
    if (j.contains("pulse_prop") && j["pulse_prop"].is_string())
        r.pulse_prop = j["pulse_prop"].get<std::string>();
    r.fds = j.value("fds", std::vector<int>{});
    r.sid = j.value("sid", 0);
    r.sig_blocked = j.value("sig_blocked", "");
    r.sig_ignored = j.value("sig_ignored", "");
    r.session_ini = from_hex(j.value("session_ini_hex", ""));
    return r;
}

// State and start time of a live process, from /proc/<pid>/stat.
bool proc_state(int pid, char& state, std::string& start)
{
    const std::string stat = read_all("/proc/" + std::to_string(pid) + "/stat");
    // The process name sits in parentheses and may itself hold spaces or ')', so fields are
    // counted only from the last ')'.
    const size_t pos = stat.rfind(')');
    if (pos == std::string::npos || pos + 2 >= stat.size())
        return false;
    std::istringstream rest(stat.substr(pos + 2));
    std::string field;
    // The first field read here is number 3, the state; the loop stops after field 22, leaving the
    // start time in `field`.
    for (int i = 3; i <= 22 && (rest >> field); ++i)
        if (i == 3)
            state = field.empty() ? '?' : field[0];
    start = field;
    return true;
}

}  // namespace

std::string StandinRecord::session_text() const { return game::decode_cp1251(session_ini); }

std::string StandinRecord::session_value(const std::string& key) const
{
    const std::string text = session_text();
    // The newline in front keeps a key from matching the tail of a longer one.
    const std::size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos)
        return "<none>";
    // Skips the newline, the key and '='. For key "Seed" found at 10, the value starts at 16.
    // Without a closing newline, substr stops at the end of the text.
    const std::size_t from = at + key.size() + 2;
    return text.substr(from, text.find('\n', from) - from);
}

fs::path standin_program() { return VT_GAME_STANDIN; }

fs::path install_standin(const fs::path& root)
{
    const fs::path game_dir = root / "code" / "Wex";
    fs::create_directories(game_dir);
    fs::copy_file(standin_program(), game_dir / "Vormu.exe", fs::copy_options::overwrite_existing);
    fs::permissions(game_dir / "Vormu.exe", fs::perms(0755));
    return game_dir;
}

fs::path install_script_standin(const fs::path& root)
{
    const fs::path game_dir = root / "code" / "Wex";
    fs::create_directories(game_dir);
    const fs::path exe = game_dir / "Vormu.exe";
    // Removing first gives the script a fresh file, so a program still running from the old one is
    // not written over.
    fs::remove(exe);
    // Not exec: the shell stays the process that is "Vormu.exe" while the stand-in runs.
    std::ofstream(exe, std::ios::binary) << "#!/bin/sh\n\"" << standin_program().native() << "\" \"$@\"\nexit $?\n";
    fs::permissions(exe, fs::perms(0755));
    return game_dir;
}

void replace_game_file(const fs::path& game_dir)
{
    const fs::path exe = game_dir / "Vormu.exe";
    const fs::path fresh = game_dir / "Vormu.exe.new";
    fs::copy_file(exe, fresh, fs::copy_options::overwrite_existing);
    // The rename only moves the name to the new copy; a running process keeps the old file, which
    // now has no name.
    fs::rename(fresh, exe);
}

fs::path record_path(const fs::path& game_dir, std::string_view role)
{
    return game_dir / "standin" / (std::string(role) + ".json");
}

std::optional<StandinRecord> wait_record(const fs::path& game_dir, std::string_view role, std::chrono::milliseconds limit)
{
    std::optional<StandinRecord> found;
    // A record that does not parse yet counts as not there, so polling goes on until the limit.
    wait_until([&] {
        std::error_code ec;
        if (!fs::exists(record_path(game_dir, role), ec))
            return false;
        found = parse_record(record_path(game_dir, role));
        return found.has_value();
    }, limit);
    return found;
}

void standin_command(const fs::path& game_dir, std::string_view role, const nlohmann::json& cmd)
{
    fs::create_directories(game_dir / "standin");
    std::ofstream out(game_dir / "standin" / (std::string(role) + ".cmd"), std::ios::binary | std::ios::app);
    out << cmd.dump() << '\n';
}

void standin_chat(const fs::path& game_dir, std::string_view role, std::string_view text)
{
    standin_command(game_dir, role, {{"op", "chat"}, {"text", std::string(text)}});
}

void standin_append(const fs::path& game_dir, std::string_view role, std::string_view rel_path, std::string_view bytes)
{
    standin_command(game_dir, role, {{"op", "append"}, {"path", std::string(rel_path)}, {"hex", to_hex(bytes)}});
}

void standin_exit(const fs::path& game_dir, std::string_view role, int code)
{
    standin_command(game_dir, role, {{"op", "exit"}, {"code", code}});
}

bool standin_alive(const StandinRecord& record)
{
    char state = '?';
    std::string start;
    if (record.pid <= 0 || !proc_state(record.pid, state, start))
        return false;
    // A pid can be reused, so the start time must match too. A zombie still has its /proc entry
    // but no longer runs.
    return start == record.start_time && state != 'Z' && state != 'X';
}

bool wait_standin_gone(const StandinRecord& record, std::chrono::milliseconds limit)
{
    return wait_until([&] { return !standin_alive(record); }, limit);
}

void end_standins(const fs::path& game_dir)
{
    std::error_code ec;
    // A missing folder leaves `ec` set and the loop empty. Command files and half-written
    // ".json.tmp" records fail the extension check.
    for (const auto& e : fs::directory_iterator(game_dir / "standin", ec)) {
        if (e.path().extension() != ".json")
            continue;
        if (auto r = parse_record(e.path()); r && standin_alive(*r))
            ::kill(r->pid, SIGKILL);
    }
}

}  // namespace vt::test
