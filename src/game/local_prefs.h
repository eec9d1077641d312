#pragma once
// local_prefs.ini in the game's save folder: the game's key=value preferences, of which the
// launcher reads and edits a few. Lines are edited as bytes, whatever their encoding, so the
// game's other keys pass through untouched; every write goes to local_prefs.ini.tmp and is
// renamed into place. No lock: the GTK thread is the only writer on our side.

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::game::local_prefs {

std::filesystem::path path(const std::filesystem::path& game_dir);

// Cut at LF, a CR before the LF dropped; no empty line after a final LF.
std::vector<std::string_view> lines(std::string_view text);

// The value of the last line starting with key + "=", trailing white space removed.
std::optional<std::string> get(std::string_view text, std::string_view key);

// The first line starting with key + "=" whose trimmed rest is a signed 32-bit decimal.
std::optional<std::int32_t> get_int(std::string_view text, std::string_view key);

// Replaces the first line of the key, drops its later lines, or appends one. A file that
// exists but cannot be read is left alone: "read local_prefs.ini: <system error>". Write
// errors: "write local_prefs.ini.tmp: ...", "rename local_prefs.ini: ...".
Result<void> set(const std::filesystem::path& file, std::string_view key, std::string_view value);

// The file's text for the readers, "" when it cannot be read.
std::string read_for_lookup(const std::filesystem::path& file);

}  // namespace vt::game::local_prefs

namespace vt::game {

// The three settings the page edits, each with its range and default.
struct PrefSetting {
    std::string_view key;
    std::int32_t default_value;
    std::int32_t (*map)(std::int32_t);
};
extern const PrefSetting BattleSpeed;   // battle_speed 0..12, 2
extern const PrefSetting AnimSpeed;     // refresh_delay 1..40 (below 2: 1), 20
extern const PrefSetting SmoothMoves;   // smooth 0/1, 0

std::int32_t read_pref(const std::filesystem::path& game_dir, const PrefSetting& setting);
Result<void> write_pref(const std::filesystem::path& game_dir, const PrefSetting& setting, std::int32_t value);

}  // namespace vt::game
