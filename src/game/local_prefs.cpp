/*
 * Looks up and rewrites single keys in key=value text, with integer settings built on top. The
 * readers get and get_int and the writer set all go through lines() and prefix_of(), so they agree
 * on what counts as a line of a key. With duplicate lines get takes the last and get_int the first
 * that parses; set leaves one line, after which both look at the same one. read_pref and
 * write_pref pass numbers through the setting's map, so an out-of-range number is corrected in
 * both directions.
 */
#include "game/local_prefs.h"

#include "base/text.h"
#include "game/files.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace vt::game::local_prefs {
namespace fs = std::filesystem;

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// A signed 32-bit decimal: optional sign, digits only, no overflow.
std::optional<std::int32_t> parse_i32(std::string_view t)
{
    // std::from_chars accepts a minus but no plus, so "+7" needs its plus removed to parse as 7.
    if (!t.empty() && t.front() == '+')
        t.remove_prefix(1);
    std::int32_t v = 0;
    auto [end, err] = std::from_chars(t.data(), t.data() + t.size(), v);
    // The end must reach the last byte, so "12x" is refused rather than read as 12; 2147483648
    // fails through err.
    if (t.empty() || err != std::errc() || end != t.data() + t.size() || t.front() == '+')
        return std::nullopt;
    return v;
}

// The "=" ends the match: key "smooth" finds "smooth=1" but neither "smooth_x=1" nor "smooth =1".
std::string prefix_of(std::string_view key) { return std::string(key) + "="; }

}  // namespace

fs::path path(const fs::path& game_dir) { return game_dir / "save" / "local_prefs.ini"; }

std::vector<std::string_view> lines(std::string_view text)
{
    // The views point into text, which must outlive them.
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (nl != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        out.push_back(line);
        if (nl == std::string_view::npos)
            break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

std::optional<std::string> get(std::string_view text, std::string_view key)
{
    const std::string prefix = prefix_of(key);
    std::optional<std::string> found;
    for (std::string_view line : lines(text)) {
        if (!line.starts_with(prefix))
            continue;
        std::string_view rest = line.substr(prefix.size());
        while (!rest.empty() && is_space(rest.back()))
            rest.remove_suffix(1);
        found = lossy_utf8(rest);
    }
    return found;
}

std::optional<std::int32_t> get_int(std::string_view text, std::string_view key)
{
    const std::string prefix = prefix_of(key);
    for (std::string_view line : lines(text)) {
        if (!line.starts_with(prefix))
            continue;
        if (auto v = parse_i32(trim_unicode(lossy_utf8(line.substr(prefix.size())))))
            return v;
    }
    return std::nullopt;
}

std::string read_for_lookup(const fs::path& file)
{
    auto read = read_whole(file);
    return read ? std::move(read).value() : std::string();
}

Result<void> set(const fs::path& file, std::string_view key, std::string_view value)
{
    std::string old;
    // A missing file counts as empty text and gets created below. Any other failure must stop
    // here, because going on from empty text would replace the other keys with this single line.
    if (auto read = read_whole(file))
        old = std::move(read).value();
    else if (!read.error().missing())
        return Error{"read local_prefs.ini: " + read.error().text};

    const std::string prefix = prefix_of(key);
    const std::string replacement = prefix + std::string(value);
    std::string out;
    bool placed = false;
    for (std::string_view line : lines(old)) {
        if (line.starts_with(prefix)) {
            // exchange returns the old flag, so only the first match is written: setting a to 9 in
            // "a=1, b=2, a=3" (one per line) leaves "a=9, b=2".
            if (std::exchange(placed, true))
                continue;
            out += replacement;
        } else {
            out += line;
        }
        out += '\n';
    }
    if (!placed)
        out += replacement + "\n";

    fs::path tmp = file;
    tmp += ".tmp";
    if (auto w = write_whole(tmp, out); !w)
        return Error{"write local_prefs.ini.tmp: " + w.error().text};
    if (auto r = rename_over(tmp, file); !r)
        return Error{"rename local_prefs.ini: " + r.error().text};
    return {};
}

}  // namespace vt::game::local_prefs

namespace vt::game {

const PrefSetting BattleSpeed{"battle_speed", 2, [](std::int32_t v) { return std::clamp(v, 0, 12); }};
const PrefSetting AnimSpeed{"refresh_delay", 20, [](std::int32_t v) { return v < 2 ? 1 : std::min(v, 40); }};
const PrefSetting SmoothMoves{"smooth", 0, [](std::int32_t v) { return v != 0 ? 1 : 0; }};

std::int32_t read_pref(const std::filesystem::path& game_dir, const PrefSetting& setting)
{
    auto read = read_whole(local_prefs::path(game_dir));
    if (!read)
        return setting.default_value;
    auto v = local_prefs::get_int(read.value(), setting.key);
    // The default is returned as it stands, without map, so it has to lie within the range
    // already.
    return v ? setting.map(*v) : setting.default_value;
}

Result<void> write_pref(const std::filesystem::path& game_dir, const PrefSetting& setting, std::int32_t value)
{
    return local_prefs::set(local_prefs::path(game_dir), setting.key, std::to_string(setting.map(value)));
}

}  // namespace vt::game
