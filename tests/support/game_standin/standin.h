#pragma once
// Driving the stand-in game from a test: installing it into a test root, reading what it
// recorded at start, giving it commands, and ending the ones a test left running.

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vt::test {

// Copies the stand-in to root/code/Wex/Vormu.exe (mode 0755); returns the game folder.
std::filesystem::path install_standin(const std::filesystem::path& root);
// Root/code/Wex/Vormu.exe as a "#!" script that runs the stand-in, the way Wine runs a Windows
// program: the process's image is the interpreter, its name (comm) "Vormu.exe".
std::filesystem::path install_script_standin(const std::filesystem::path& root);
// Replaces the game folder's Vormu.exe with a copy through a rename, as an update does, so a
// running one's /proc/<pid>/exe ends in " (deleted)".
void replace_game_file(const std::filesystem::path& game_dir);
// The built stand-in program itself.
std::filesystem::path standin_program();

struct StandinRecord {
    std::vector<std::string> args;
    std::string argv0;
    std::string cwd;
    int pid = 0;
    std::string start_time;
    std::optional<std::string> pulse_prop;
    std::vector<int> fds;
    int sid = 0;
    std::string sig_blocked;  // hex masks of /proc/self/status
    std::string sig_ignored;
    std::string session_ini;  // the bytes of mp_session.ini at its start

    // The session file as text (the game's Windows-1251 decoded), and one key's value of it.
    std::string session_text() const;
    std::string session_value(const std::string& key) const;  // "<none>" when absent
};

// Waits for standin/<role>.json under the game folder (role: host, client, solo, other).
std::optional<StandinRecord> wait_record(const std::filesystem::path& game_dir, std::string_view role,
                                         std::chrono::milliseconds limit = std::chrono::seconds(10));
// The record path, so a test can remove it before a further start of the same role.
std::filesystem::path record_path(const std::filesystem::path& game_dir, std::string_view role);

// Appends one command line to standin/<role>.cmd (the folder is created when missing).
void standin_command(const std::filesystem::path& game_dir, std::string_view role, const nlohmann::json& cmd);
void standin_chat(const std::filesystem::path& game_dir, std::string_view role, std::string_view text);
void standin_append(const std::filesystem::path& game_dir, std::string_view role, std::string_view rel_path,
                    std::string_view bytes);
void standin_exit(const std::filesystem::path& game_dir, std::string_view role, int code = 0);

// True while the recorded process still runs (same pid and start time, not a zombie).
bool standin_alive(const StandinRecord& record);
// Waits until it no longer runs; false at the limit.
bool wait_standin_gone(const StandinRecord& record, std::chrono::milliseconds limit = std::chrono::seconds(10));
// Kills every recorded stand-in under the game folder that still runs.
void end_standins(const std::filesystem::path& game_dir);

// Waits until `pred` holds, polling every 10 ms; false at the limit.
template <class Pred>
bool wait_until(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace vt::test
