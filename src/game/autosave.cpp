/*
 * Reads a game's autosave folders into AutosaveEntry values, turns those into JSON, and writes the
 * room's settings file for a game. Listing goes folder by folder: meta.json is decoded and parsed
 * into an entry, then the turn files are gathered by name and the settings are read beside them. A
 * folder without a usable meta.json is skipped, while missing turns or settings leave the entry in
 * the list. Titles are not filled in by the listing; game_titles_from_json gives them as a map by
 * game id. No state is kept between calls.
 */
#include "game/autosave.h"

#include "base/system_error.h"
#include "base/text.h"
#include "game/cp1251.h"
#include "game/files.h"
#include "net/hub/json_node.h"
#include "net/hub/peer_limits.h"
#include "platform/folders.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <limits>

namespace vt::game {
namespace fs = std::filesystem;
using hub::json::Node;

namespace {

constexpr std::string_view RoomSettingsName = "room_settings.json";

// The last member of that key (a repeated key: the last one counts), or nullptr.
const Node* member(const Node& obj, std::string_view key)
{
    const Node* found = nullptr;
    if (obj.is_object())
        for (const auto& m : obj.members)
            if (m.key == key)
                found = &m.value;
    return found;
}

// A number without fraction or exponent that fits 64 signed bits; none for anything else.
std::optional<std::int64_t> integer(const Node* n)
{
    if (!n)
        return std::nullopt;
    if (n->type == Node::Type::Int)
        return n->int_value;
    // Compared as unsigned before the cast: a value above 9223372036854775807 has no signed form
    // and counts as absent, so the caller's default applies.
    if (n->type == Node::Type::Uint && n->uint_value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(n->uint_value);
    return std::nullopt;
}

// Keeps the low 32 bits instead of refusing a wide value: 4294967297 becomes 1, and -1 stays -1.
std::int32_t low32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

std::optional<std::string> string_of(const Node* n)
{
    if (n && n->type == Node::Type::String)
        return n->text;
    return std::nullopt;
}

std::uint32_t clock_value(const Node& meta, std::string_view key)
{
    const std::int64_t v = integer(member(meta, key)).value_or(0);
    // A negative value counts as 0; cast directly, -1 would become 4294967295.
    return v < 0 ? 0 : static_cast<std::uint32_t>(v);
}

std::optional<AutosaveSlot> slot_from_meta(const Node& item)
{
    if (!item.is_object())
        return std::nullopt;
    auto slot = integer(member(item, "slot"));
    auto name = string_of(member(item, "name"));
    auto avatar = integer(member(item, "avatar"));
    // slot, name and avatar are required, and a player lacking one of them is dropped alone while
    // the rest of the entry stays. A missing control falls back to 1.
    if (!slot || !name || !avatar)
        return std::nullopt;
    AutosaveSlot s;
    s.slot = low32(*slot);
    s.name = std::move(*name);
    s.avatar = low32(*avatar);
    s.control = low32(integer(member(item, "control")).value_or(1));
    return s;
}

// Only game_id is required. Another member that is absent or of the wrong type takes its default,
// so a sparse meta.json still gives an entry.
std::optional<AutosaveEntry> entry_from_meta(const Node& meta)
{
    auto game_id = string_of(member(meta, "game_id"));
    if (!game_id || game_id->empty())
        return std::nullopt;
    AutosaveEntry e;
    e.game_id = std::move(*game_id);
    e.created_unix = integer(member(meta, "created_unix")).value_or(0);
    e.updated_unix = integer(member(meta, "updated_unix")).value_or(0);
    e.last_turn = low32(integer(member(meta, "last_turn")).value_or(0));
    e.my_role = string_of(member(meta, "my_role")).value_or("host");
    if (const Node* players = member(meta, "players"); players && players->is_array())
        for (const Node& item : players->items)
            if (auto slot = slot_from_meta(item))
                e.players.push_back(std::move(*slot));
    // The role counts even where "solo" says 0.
    e.solo = integer(member(meta, "solo")).value_or(0) != 0 || e.my_role == "solo";
    // A stated count wins, even 0. Without one, the players read above are counted by control:
    // values 1, 2 and 3 give 2. This must therefore come after the players are filled, and a
    // player dropped for missing members is not counted.
    if (auto ai = integer(member(meta, "ai_players"))) {
        e.ai_players = low32(*ai);
    } else {
        for (const auto& p : e.players)
            e.ai_players += p.control > 1 ? 1 : 0;
    }
    e.solo_bot = low32(integer(member(meta, "solo_bot")).value_or(0));
    e.ally_race = low32(integer(member(meta, "ally_race")).value_or(0));
    e.ai_difficulty = low32(integer(member(meta, "ai_difficulty")).value_or(-1));
    e.test_mode = integer(member(meta, "test_mode")).value_or(0) != 0;
    e.turn_clock_base_sec = clock_value(meta, "turn_clock_base_sec");
    e.turn_clock_turn_sec = clock_value(meta, "turn_clock_turn_sec");
    e.turn_clock_battle_sec = clock_value(meta, "turn_clock_battle_sec");
    return e;
}

// "+7" is a number too; an empty or signed-minus text is not.
std::optional<std::uint32_t> turn_number(std::string_view text)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    std::uint32_t n = 0;
    auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), n);
    // from_chars stops at the first non-digit and reports success, so the end check is what
    // refuses "7x". A lone "+" is empty by now, and 4294967296 fails as out of range.
    if (text.empty() || err != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return n;
}

std::int64_t mtime_seconds(const struct stat& st) { return st.st_mtim.tv_sec > 0 ? st.st_mtim.tv_sec : 0; }

// Groups the files by turn number, then by kind and role. turn_12_host.lan loses its extension and
// prefix, leaving 12_host, which splits at the first "_" into turn 12 and role host, so
// present[0][0] is set; map_12_host.lan sets present[1][0]. A folder that cannot be opened gives
// no turns.
std::vector<AutosaveTurn> list_turns(const fs::path& folder)
{
    std::map<std::uint32_t, autosave::TurnFiles> turns;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return {};
    while (dirent* d = ::readdir(dir)) {
        const std::string_view name(d->d_name);
        const std::size_t dot = name.rfind('.');
        if (dot == std::string_view::npos || dot == 0 || name.substr(dot + 1) != "lan")
            continue;
        std::string_view stem = name.substr(0, dot);
        int kind;
        if (stem.starts_with("turn_")) {
            kind = 0;
            stem.remove_prefix(5);
        } else if (stem.starts_with("map_")) {
            kind = 1;
            stem.remove_prefix(4);
        } else {
            continue;
        }
        const std::size_t split = stem.find('_');
        if (split == std::string_view::npos || split == 0)
            continue;
        auto number = turn_number(stem.substr(0, split));
        if (!number)
            continue;
        const std::string_view role = stem.substr(split + 1);
        struct stat st {};
        // An empty file is passed over like a missing one: its turn then lacks that half of the
        // pair.
        if (::stat((folder / std::string(name)).c_str(), &st) != 0 || st.st_size == 0)
            continue;
        // Made before the role is looked at: a file of another role still puts its turn in the
        // list and can move its time, but sets no flag. The turn's time is the latest among its
        // files.
        auto& t = turns[*number];
        t.mtime_unix = std::max(t.mtime_unix, mtime_seconds(st));
        const int r = role == "host" ? 0 : role == "client" ? 1 : role == "solo" ? 2 : -1;
        if (r >= 0)
            t.present[kind][r] = true;
    }
    ::closedir(dir);
    return autosave::collect_turns(turns);
}

// Settings are optional to an entry. A file that cannot be read gives none silently; one that is
// read but does not parse also gives none, with a line in the log.
std::optional<hub::RoomSettings> read_settings(const fs::path& folder)
{
    auto text = read_whole(folder / RoomSettingsName);
    if (!text)
        return std::nullopt;
    auto settings = hub::RoomSettings::from_json(text.value());
    if (!settings) {
        std::fprintf(stderr, "[autosave] %s in %s unreadable: %s\n", std::string(RoomSettingsName).c_str(),
                     platform::path_text(folder).c_str(), settings.error().text.c_str());
        return std::nullopt;
    }
    return settings.value();
}

nlohmann::ordered_json slot_json(const AutosaveSlot& s)
{
    nlohmann::ordered_json j;
    j["slot"] = s.slot;
    j["name"] = s.name;
    j["avatar"] = s.avatar;
    j["control"] = s.control;
    return j;
}

nlohmann::ordered_json turn_json(const AutosaveTurn& t)
{
    nlohmann::ordered_json j;
    j["turn"] = t.turn;
    j["has_host"] = t.has_host;
    j["has_client"] = t.has_client;
    j["has_solo"] = t.has_solo;
    j["mtime_unix"] = t.mtime_unix;
    return j;
}

}  // namespace

bool is_valid_game_id(std::string_view id)
{
    // Checked before an id becomes part of a path: with no slash among the allowed characters and
    // no leading dot, the id names one folder directly under the root. "a.b" passes, "a..b" does
    // not.
    if (id.empty() || id.size() > 63 || id.front() == '.' || id.find("..") != std::string_view::npos)
        return false;
    for (unsigned char c : id) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_';
        if (!plain)
            return false;
    }
    return true;
}

fs::path autosave_root(const fs::path& game_dir) { return game_dir / "save" / "auto_lan"; }

// ordered_json keeps members in the order they are added, so the order of these statements is the
// order in the output. An unset title or settings is written as null rather than left out.
nlohmann::ordered_json autosave_json(const AutosaveEntry& e)
{
    nlohmann::ordered_json j;
    j["game_id"] = e.game_id;
    j["created_unix"] = e.created_unix;
    j["updated_unix"] = e.updated_unix;
    j["last_turn"] = e.last_turn;
    j["my_role"] = e.my_role;
    j["solo"] = e.solo;
    j["solo_bot"] = e.solo_bot;
    j["ai_players"] = e.ai_players;
    j["ally_race"] = e.ally_race;
    j["ai_difficulty"] = e.ai_difficulty;
    j["test_mode"] = e.test_mode;
    j["title"] = e.title ? nlohmann::ordered_json(*e.title) : nlohmann::ordered_json(nullptr);
    j["players"] = nlohmann::ordered_json::array();
    for (const auto& p : e.players)
        j["players"].push_back(slot_json(p));
    j["turns"] = nlohmann::ordered_json::array();
    for (const auto& t : e.turns)
        j["turns"].push_back(turn_json(t));
    j["turn_clock_base_sec"] = e.turn_clock_base_sec;
    j["turn_clock_turn_sec"] = e.turn_clock_turn_sec;
    j["turn_clock_battle_sec"] = e.turn_clock_battle_sec;
    j["settings"] = e.settings ? nlohmann::ordered_json::parse(e.settings->to_json()) : nlohmann::ordered_json(nullptr);
    return j;
}

nlohmann::ordered_json autosave_json(const std::vector<AutosaveEntry>& entries)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& e : entries)
        out.push_back(autosave_json(e));
    return out;
}

// The result points into the caller's vector and is good only until that vector changes or goes
// away.
const AutosaveEntry* find_autosave_entry(const std::vector<AutosaveEntry>& entries, std::string_view game_id)
{
    for (const auto& e : entries)
        if (e.game_id == game_id)
            return &e;
    return nullptr;
}

std::unordered_map<std::string, std::string> game_titles_from_json(const nlohmann::json& titles)
{
    std::unordered_map<std::string, std::string> out;
    if (!titles.is_array())
        return out;
    for (const auto& item : titles) {
        if (!item.is_object())
            continue;
        auto id = item.find("game_id");
        auto title = item.find("title");
        if (id == item.end() || title == item.end() || !id->is_string() || !title->is_string())
            continue;
        // A title is another player's text: cut as a room title that came over the hub.
        std::string text = title->get<std::string>();
        (void)cut_text(text, hub::TitleLimit, TextCount::Utf16Units);
        out[id->get<std::string>()] = std::move(text);
    }
    return out;
}

namespace autosave {

// The map is ordered by turn, which gives the ascending result without a sort. A turn with no
// complete pair is still returned, with all three flags false: if turn 12 has a host turn file but
// no map file, has_host is false.
std::vector<AutosaveTurn> collect_turns(const std::map<std::uint32_t, TurnFiles>& turns)
{
    std::vector<AutosaveTurn> out;
    out.reserve(turns.size());
    for (const auto& [n, f] : turns) {
        AutosaveTurn t;
        t.turn = n;
        t.has_host = f.present[0][0] && f.present[1][0];
        t.has_client = f.present[0][1] && f.present[1][1];
        t.has_solo = f.present[0][2] && f.present[1][2];
        t.mtime_unix = f.mtime_unix;
        out.push_back(t);
    }
    return out;
}

Result<std::vector<AutosaveEntry>> list(const fs::path& game_dir)
{
    const fs::path root = autosave_root(game_dir);
    DIR* dir = ::opendir(root.c_str());
    if (!dir) {
        if (errno == ENOENT)
            return std::vector<AutosaveEntry>{};
        return Error{system_error_text(errno)};
    }
    std::vector<AutosaveEntry> out;
    while (dirent* d = ::readdir(dir)) {
        const std::string_view name(d->d_name);
        if (name == "." || name == "..")
            continue;
        const fs::path folder = root / std::string(name);
        struct stat st {};
        // lstat does not follow links, so a symbolic link to a folder is skipped along with plain
        // files.
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        auto meta_bytes = read_whole(folder / "meta.json");
        if (!meta_bytes)
            continue;
        auto meta = hub::json::parse_text(decode_cp1251(meta_bytes.value()));
        if (!meta)
            continue;
        // The id comes from meta.json and is not compared with the folder's name; turns and
        // settings are read from the folder itself.
        auto entry = entry_from_meta(meta.value());
        if (!entry)
            continue;
        entry->turns = list_turns(folder);
        entry->settings = read_settings(folder);
        out.push_back(std::move(*entry));
    }
    ::closedir(dir);
    return out;
}

Result<void> write_room_settings(const fs::path& game_dir, const std::string& game_id,
                                 const std::string& load_game_id, std::optional<std::uint32_t> load_turn,
                                 const hub::RoomSettings& settings)
{
    if (game_id.empty())
        return {};
    if (!is_valid_game_id(game_id))
        return Error{"invalid game_id: " + game_id};
    const fs::path root = autosave_root(game_dir);
    std::string content;
    // A load turn means the game starts from a saved one. Under the same id there is nothing to
    // do; under another id, say b loaded from a, the file of a is copied as it is and the settings
    // argument goes unused.
    if (load_turn) {
        if (load_game_id.empty() || load_game_id == game_id)
            return {};  // continues in its own folder, which keeps its file
        if (!is_valid_game_id(load_game_id))
            return Error{"invalid load_game_id: " + load_game_id};
        auto copied = read_whole(root / load_game_id / RoomSettingsName);
        if (!copied) {
            // The source game has no settings file, so there is nothing to copy: this is success,
            // and no folder is created. Other read failures are errors.
            if (copied.error().missing())
                return {};
            return Error{copied.error().text};
        }
        content = std::move(copied).value();
    } else {
        content = settings.to_json_pretty();
    }
    const fs::path folder = root / game_id;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return Error{system_error_text(ec.value())};
    // Written beside the target and then renamed onto it. A failed write leaves the earlier
    // room_settings.json as it was, and having both names in one folder keeps the rename within
    // one file system.
    fs::path tmp = folder / RoomSettingsName;
    tmp += ".tmp";
    if (auto w = write_whole(tmp, content); !w)
        return Error{w.error().text};
    if (auto r = rename_over(tmp, folder / RoomSettingsName); !r)
        return Error{r.error().text};
    return {};
}

}  // namespace autosave
}  // namespace vt::game
