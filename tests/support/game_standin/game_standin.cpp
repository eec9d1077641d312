// Stands in for the game executable in tests. Copied (not linked) into a test root as
// code/Wex/Vormu.exe, so /proc shows it running from that game folder.
//
// At start it writes standin/<role>.json in its working folder (through a temporary name and
// a rename): its arguments, working folder, pid, start time (/proc/self/stat field 22), the
// PULSE_PROP it got, its open fds and the bytes of mp_session.ini as hex. The role comes from
// the first argument: qlobby host, qclobby client, qsolo solo, anything else "other".
//
// Then it follows standin/<role>.cmd, one JSON object a line, read from its beginning:
//   {"op":"chat","text":T}            appends "<ms>\tT\n" to save/chat_out_<role>.txt
//   {"op":"append","path":P,"hex":H}  appends the bytes H to P (relative to the working folder)
//   {"op":"exit","code":N}            exits with N
// It exits by itself after VT_STANDIN_LIFETIME_MS (30 s by default).

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "bytes.h"

namespace fs = std::filesystem;

namespace {

using namespace vt::test::standin_bytes;




std::string start_time()
{
    std::string stat = read_all("/proc/self/stat");
    size_t pos = stat.rfind(')');
    if (pos == std::string::npos)
        return "";
    std::istringstream rest(stat.substr(pos + 2));
    std::string field;
    // Fields after the name start at 3 (state); start time is field 22.
    for (int i = 3; i <= 22 && (rest >> field); ++i) {
    }
    return field;
}

nlohmann::json open_fds()
{
    nlohmann::json fds = nlohmann::json::array();
    DIR* d = ::opendir("/proc/self/fd");
    if (!d)
        return fds;
    const int own = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        int fd = std::atoi(e->d_name);
        if (fd != own)
            fds.push_back(fd);
    }
    ::closedir(d);
    std::sort(fds.begin(), fds.end());
    return fds;
}

void append(const fs::path& p, std::string_view bytes)
{
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0)
            break;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string role = "other";
    if (argc > 1) {
        std::string_view flag = argv[1];
        role = flag == "qlobby" ? "host" : flag == "qclobby" ? "client" : flag == "qsolo" ? "solo" : "other";
    }
    const fs::path cwd = fs::current_path();
    const fs::path dir = cwd / "standin";
    std::error_code ec;
    fs::create_directories(dir, ec);

    nlohmann::json record;
    record["args"] = nlohmann::json::array();
    for (int i = 1; i < argc; ++i)
        record["args"].push_back(argv[i]);
    record["argv0"] = argv[0];
    record["cwd"] = cwd.native();
    record["pid"] = ::getpid();
    record["start_time"] = start_time();
    const char* pulse = std::getenv("PULSE_PROP");
    record["pulse_prop"] = pulse ? nlohmann::json(pulse) : nlohmann::json(nullptr);
    record["fds"] = open_fds();
    record["sid"] = ::getsid(0);
    // "SigBlk:\t<hex>" and "SigIgn:\t<hex>" of /proc/self/status
    std::istringstream status(read_all("/proc/self/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigBlk:", 0) == 0)
            record["sig_blocked"] = line.substr(line.find_first_not_of(" \t", 7));
        if (line.rfind("SigIgn:", 0) == 0)
            record["sig_ignored"] = line.substr(line.find_first_not_of(" \t", 7));
    }
    record["session_ini_hex"] = fs::exists(cwd / "mp_session.ini") ? to_hex(read_all(cwd / "mp_session.ini")) : "";
    const fs::path tmp = dir / (role + ".json.tmp");
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << record.dump();
    }
    fs::rename(tmp, dir / (role + ".json"), ec);

    // Let go of the starter's output: a stand-in left running must not hold a test runner's pipe.
    if (int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC); null >= 0) {
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::close(null);
    }

    long lifetime_ms = 30000;
    if (const char* v = std::getenv("VT_STANDIN_LIFETIME_MS"))
        lifetime_ms = std::atol(v);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(lifetime_ms);
    const fs::path commands = dir / (role + ".cmd");
    size_t done = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string text = read_all(commands);
        size_t nl;
        while ((nl = text.find('\n', done)) != std::string::npos) {
            const std::string line = text.substr(done, nl - done);
            done = nl + 1;
            nlohmann::json cmd = nlohmann::json::parse(line, nullptr, false);
            if (!cmd.is_object())
                continue;
            const std::string op = cmd.value("op", "");
            if (op == "exit")
                return cmd.value("code", 0);
            if (op == "chat") {
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
                append(cwd / "save" / ("chat_out_" + role + ".txt"),
                       std::to_string(ms) + "\t" + cmd.value("text", "") + "\n");
            } else if (op == "append") {
                append(cwd / cmd.value("path", ""), from_hex(cmd.value("hex", "")));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}
