#pragma once
// The game's command line, the texts a refused start gives the player, and the check whether
// the game of a folder is running. Any thread.

#include "platform/process.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::game {

inline constexpr std::string_view GameExecutableName = "Vormu.exe";

enum class GameRole { Host, Client, Solo };

// "host", "client", "solo"; none for any other text.
std::optional<GameRole> parse_role(std::string_view role);
// "qlobby", "qclobby", "qsolo"
std::string_view role_flag(GameRole role);

// role flag, extra (when not empty), "sid=" + session id (when not empty), "disp=" + mode.
std::vector<std::string> launch_args(GameRole role, std::string_view extra, std::string_view session_id,
                                     std::uint8_t disp_mode);
// role flag, extra (when not empty), "me=" + slot (when given), "disp=" + mode.
std::vector<std::string> spawn_args(GameRole role, std::string_view extra, std::optional<std::uint8_t> slot,
                                    std::uint8_t disp_mode);

// A refused start as the texts know it: the Windows code of the same failure, when there is
// one, and the system's error text.
struct StartError {
    std::optional<int> windows_code;
    std::string text;
};
StartError start_error_of(const platform::StartFailure& failure);

// ["a", "b\"c"]: each argument quoted, quotes and backslashes escaped.
std::string argument_list_text(const std::vector<std::string>& args);

// The player's text for a refused start, chosen by its Windows code; logs one "[spawn]" line.
std::string launch_error_text(const std::vector<std::string>& args, const StartError& error);

// The canonical path (links resolved) as lower-case text; none when it does not resolve.
std::optional<std::string> canonical_lower(const std::filesystem::path& path);

// Whether a process runs this very executable: its /proc/<pid>/exe is that file (a file
// replaced while it ran by the path it had), or, as Wine runs a Windows program, its first
// argument names the file, or it is Wine's loader with the file as its next argument, or its
// name is the file's (the kernel's first 15 bytes of it) and its working folder the file's
// folder. Only processes of that name or image (or Wine's loader) have their command line read,
// only arguments with the file's name are looked up on disk, and a Windows path is read in the
// Wine prefix of the process that shows it; what cannot be read of a process is skipped.
bool is_running(const std::filesystem::path& executable);

}  // namespace vt::game
