#pragma once
// The launcher folder, the install root and the per-user data folder.
// Nothing here caches: a changed install_path.txt counts at the next call.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vt::platform {

inline constexpr std::string_view InstallPathFileName = "install_path.txt";

// Once, first thing in main(), before any thread starts: remembers /proc/self/exe.
// Captured early because /proc/self/exe follows a later rename of the running file.
void capture_executable_path();

// The captured path; empty when it could not be read.
std::filesystem::path executable_path();

// Folder of the executable, "." when the path is unknown or has no parent.
std::filesystem::path launcher_dir();
std::filesystem::path launcher_dir_of(const std::filesystem::path& exe);

// install_path.txt beside the launcher (no instance suffix: instances share one root).
std::filesystem::path install_path_file();
std::filesystem::path install_path_file_in(const std::filesystem::path& launcher_dir);

// The trimmed content of install_path.txt when it reads as valid UTF-8, is not blank and holds
// no control character, else the launcher folder.
std::filesystem::path install_root();
std::filesystem::path install_root_in(const std::filesystem::path& launcher_dir);

// Whether install_path.txt is there, whatever it holds; one whose path holds a control
// character counts as missing (a NUL would cut the path short).
bool install_path_file_present_in(const std::filesystem::path& launcher_dir);

// root/code/Wex/Vormu.exe
std::filesystem::path game_executable_in(const std::filesystem::path& install_root);

// $XDG_DATA_HOME when set to an absolute path, else $HOME/.local/share (HOME from the
// password database when the variable is unusable). Error: the resolver's text.
Result<std::filesystem::path> roaming_app_data_dir();
// The rule itself, over given variable values (nullopt = unset).
Result<std::filesystem::path> resolve_data_home(std::optional<std::string_view> xdg_data_home,
                                                std::optional<std::string_view> home);

// roaming_app_data_dir() / identifier ("com.vormu.lobby"); not created here.
Result<std::filesystem::path> app_data_dir(std::string_view identifier);

// Creates `dir` with its missing parents, new folders mode 0700; an existing folder is fine.
// Error: "create <dir>: <system error>".
Result<void> create_private_dir(const std::filesystem::path& dir);

// A path as UTF-8 text for the page: byte sequences that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& p);

}  // namespace vt::platform
