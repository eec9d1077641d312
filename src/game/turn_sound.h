#pragma once
// Turn sounds: the signal the game plays when a player's turn comes, one per karma tier. A
// tier's custom WAV lives in save/custom_sounds and is named in local_prefs.ini; its standard
// clip is one object of the game's sound bank dat/spell_sound.dat (an uncompressed Allegro
// datafile). A damaged bank or WAV is an error text, never a crash. GTK thread; no lock.

#include "base/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::game::turn_sound {

inline constexpr std::size_t MaxWavBytes = 4'000'000;

// "saint" 0, "good" 1, "neutral" 2, "evil" 3, "dark" 4; else "неизвестная ступень кармы: <t>".
Result<int> parse_tier(std::string_view tier);
// The bank object of each tier's standard clip.
std::uint32_t standard_object(int tier);

std::filesystem::path custom_sound_path(const std::filesystem::path& game_dir, std::string_view tier);
// The value stored for a custom sound: save\custom_sounds\turn_signal_<tier>.wav
std::string custom_sound_value(std::string_view tier);

struct CustomSound {
    std::optional<std::string> path;  // none: the standard sound
    bool legacy = false;              // from the older single key
};
CustomSound custom_sound_pref(std::string_view prefs_text, std::string_view tier);

// Backslashes become "/"; an absolute value stays, anything else is joined to the game folder.
std::filesystem::path resolve_sound_path(const std::filesystem::path& game_dir, std::string_view stored);

struct TurnSignalTier {
    std::string tier;
    std::optional<std::string> path;
    std::optional<std::uint64_t> bytes;
    bool legacy = false;
    nlohmann::ordered_json to_json() const;
};
std::vector<TurnSignalTier> collect_tiers(std::string_view prefs_text, const std::filesystem::path& game_dir);
// {"tiers": [...]}
nlohmann::ordered_json tiers_json(const std::vector<TurnSignalTier>& tiers);

struct WavInfo {
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    double seconds = 0;
};
// 16-bit PCM, 1 or 2 channels, 8000..96000 Hz, a non-empty data chunk; else the first
// failing check's text.
Result<WavInfo> validate_wav(std::string_view bytes);

// The data bytes of object `index` of an uncompressed datafile.
Result<std::string> read_datafile_object(const std::filesystem::path& bank, std::uint32_t index);

// Standard base64, padded; decoding refuses a non-canonical text.
std::string base64_encode(std::string_view bytes);
Result<std::string> base64_decode(std::string_view text);

// "4.0": fixed notation, never the user's locale.
std::string fixed_text(double value, int decimals);

}  // namespace vt::game::turn_sound
