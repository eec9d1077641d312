/*
 * These commands turn requests about saved games, preferences and turn sounds into file, database
 * and hub operations. Listing saves merges titles from three sources: the save folders, then the
 * local database, then the hub. A save can also be turned into a two-player room, with its own
 * settings and clocks copied over the defaults. Setting a turn sound puts the clip in place before
 * the preference names it, and resetting goes the other way round, so the order of steps in both
 * matters. Failures come back as Result errors, except for title storage, which is best effort.
 */
#include "cmds/game_commands.h"

#include "base/system_error.h"
#include "base/text.h"
#include "cmds/game_launch.h"
#include "cmds/game_titles.h"
#include "cmds/hub_rpc.h"
#include "db/queries.h"
#include "game/autosave.h"
#include "game/clock.h"
#include "game/files.h"
#include "game/turn_sound.h"
#include "net/hub/peer_limits.h"
#include "platform/folders.h"

#include <cstdio>

namespace vt::cmds {
namespace fs = std::filesystem;

Result<nlohmann::ordered_json> list_autosaves(AppState& state, const fs::path& game_dir)
{
    auto listed = game::autosave::list(game_dir);
    if (!listed)
        return listed.error();
    std::vector<game::AutosaveEntry> saves = std::move(listed).value();

    // A failed database read skips the whole block, and the saves keep the titles that list gave
    // them.
    if (auto local = state.db.with([](db::Connection& c) { return db::game_titles_all(c); }))
        for (auto& e : saves)
            if (auto it = local->find(e.game_id); it != local->end()) {
                // An older build stored the hub's titles whole.
                (void)cut_text(it->second, hub::TitleLimit, TextCount::Utf16Units);
                e.title = it->second;
            }
    // With no saves there are no ids to ask about, so the hub is not called.
    if (saves.empty())
        return game::autosave_json(saves);

    nlohmann::json ids = nlohmann::json::array();
    for (const auto& e : saves)
        ids.push_back(e.game_id);
    // No lock is held while the hub answers.
    auto reply = hub_rpc_call_blocking(state, "titles_get", nlohmann::json{{"game_ids", std::move(ids)}});
    // The local titles are already in place here, so a hub that is offline or refuses costs only
    // fresher titles and the list still succeeds.
    if (!reply) {
        std::fprintf(stderr, "[rpc] titles_get fallback to local: %s\n", reply.error().text.c_str());
        return game::autosave_json(saves);
    }
    const nlohmann::json* titles = reply::member(reply.value(), "titles");
    const auto hub_titles = titles ? game::game_titles_from_json(*titles)
                                   : std::unordered_map<std::string, std::string>{};
    // One database call covers the whole batch, and its result is dropped because storing is only
    // a cache for the next listing. The titles shown are changed inside the same callback.
    if (!hub_titles.empty()) {
        (void)state.db.with([&](db::Connection& c) {
            for (auto& e : saves) {
                auto it = hub_titles.find(e.game_id);
                if (it == hub_titles.end())
                    continue;
                // The hub's title replaces the local one in the answer even when it is blank; the
                // check below only keeps a blank one out of the database.
                e.title = it->second;
                if (trim_unicode(it->second).empty())
                    continue;
                // The catch sits inside the loop so that one failed insert does not stop the
                // titles after it.
                try {
                    insert_game_title(c, e.game_id, it->second, game::unix_seconds());
                } catch (const std::exception&) {
                    // A title we cannot keep is still shown.
                }
            }
        });
    }
    return game::autosave_json(saves);
}

Result<void> delete_autosave(AppState& state, const fs::path& game_dir, const std::string& game_id)
{
    // The id becomes a path component of a recursive delete, so it has to be checked before the
    // path is built.
    if (!game::is_valid_game_id(game_id))
        return Error{"invalid game_id: " + game_id};
    const fs::path folder = game::autosave_root(game_dir) / game_id;
    std::error_code ec;
    // symlink_status looks at the entry itself, so a dangling link also counts as present and gets
    // removed. A folder that is already gone is no error: the title is still deleted and the call
    // succeeds.
    if (fs::exists(fs::symlink_status(folder, ec))) {
        // remove_all takes a symlinked folder's link, never the files it points to.
        fs::remove_all(folder, ec);
        // Returning here keeps the stored title, so a save that could not be removed does not lose
        // its name.
        if (ec)
            return Error{system_error_text(ec.value())};
    }
    (void)state.db.with([&](db::Connection& c) { delete_game_title(c, game_id); });
    return {};
}

Result<hub::Uuid> lobby_create_room_from_save(AppState& state, const fs::path& game_dir, std::string title,
                                              const std::string& game_id, std::uint32_t turn, bool continue_branch)
{
    std::vector<game::AutosaveEntry> saves;
    if (auto listed = game::autosave::list(game_dir))
        saves = std::move(listed).value();
    // The entry points into `saves`, which therefore has to stay alive and unchanged until the
    // settings are copied.
    const game::AutosaveEntry* entry = game::find_autosave_entry(saves, game_id);

    // A missing entry does not stop the room: it gets default settings, zero clocks and no test
    // mode. The assignments below also override whatever the stored settings held for clocks,
    // seats and solo play.
    hub::RoomSettings s = entry && entry->settings ? *entry->settings : hub::RoomSettings::defaults();
    s.turn_clock_base_sec = entry ? entry->turn_clock_base_sec : 0;
    s.turn_clock_turn_sec = entry ? entry->turn_clock_turn_sec : 0;
    s.turn_clock_battle_sec = entry ? entry->turn_clock_battle_sec : 0;
    s.test_mode = entry ? entry->test_mode : false;
    s.max_players = 2;
    s.solo = false;
    s.load_save = hub::LoadSaveSpec{game_id, turn, continue_branch};
    auto created = state.net.create_room(std::move(title), 2, std::move(s));
    if (!created)
        return Error{created.error().message()};
    return created.value();
}

Result<void> set_pref(const fs::path& game_dir, const game::PrefSetting& setting, std::int32_t value)
{
    // A folder that cannot be created is only logged here; the write below is what reports failure
    // to the caller.
    ensure_save_dirs(game_dir);
    return game::write_pref(game_dir, setting, value);
}

nlohmann::ordered_json get_turn_signal(const fs::path& game_dir)
{
    // The preferences are read once and the same text serves every tier, so the answer reflects a
    // single state of the file.
    const std::string prefs = game::local_prefs::read_for_lookup(game::local_prefs::path(game_dir));
    return game::turn_sound::tiers_json(game::turn_sound::collect_tiers(prefs, game_dir));
}

Result<double> set_turn_signal(const fs::path& game_dir, const std::string& tier, const std::string& wav_base64)
{
    namespace ts = game::turn_sound;
    auto wav = ts::base64_decode(wav_base64);
    if (!wav)
        return wav.error();
    ensure_save_dirs(game_dir);
    if (auto t = ts::parse_tier(tier); !t)
        return t.error();
    // The message counts decimal megabytes: 6,500,000 bytes become 6.5.
    if (wav->size() > ts::MaxWavBytes)
        return Error{"файл " + ts::fixed_text(static_cast<double>(wav->size()) / 1e6, 1) + " МБ, предел 4 МБ"};
    // The clip is checked before anything in the sound folder changes, so a rejected one leaves
    // the current sound as it was.
    auto info = ts::validate_wav(wav.value());
    if (!info)
        return info.error();

    const fs::path target = ts::custom_sound_path(game_dir, tier);
    const fs::path folder = target.parent_path();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return Error{"create " + platform::path_text(folder) + ": " + system_error_text(ec.value())};
    // The temporary file lies in the target's own folder, which keeps the rename within one
    // directory. The target is replaced only after the whole clip has been written.
    const fs::path tmp = folder / "wav.tmp";
    if (auto w = game::write_whole(tmp, wav.value()); !w)
        return Error{"write " + platform::path_text(tmp) + ": " + w.error().text};
    if (auto r = game::rename_over(tmp, target); !r)
        return Error{"rename " + platform::path_text(target) + ": " + r.error().text};
    // The preference is stored last, so it never names a clip whose write or rename failed.
    if (auto stored = game::local_prefs::set(game::local_prefs::path(game_dir), "turn_signal_custom_" + tier,
                                             ts::custom_sound_value(tier));
        !stored)
        return stored.error();
    std::fprintf(stderr, "[lobby] turn signal saved: tier=%s, %zu bytes, %ss, %u ch, %u Hz\n", tier.c_str(),
                 wav->size(), ts::fixed_text(info->seconds, 2).c_str(), static_cast<unsigned>(info->channels),
                 static_cast<unsigned>(info->sample_rate));
    return info->seconds;
}

Result<void> reset_turn_signal(const fs::path& game_dir, const std::string& tier)
{
    namespace ts = game::turn_sound;
    if (auto t = ts::parse_tier(tier); !t)
        return t.error();
    std::error_code ec;
    // Unlike ensure_save_dirs, a failure here is returned, because the preference could not be
    // stored without the folder.
    fs::create_directories(game_dir / "save", ec);
    if (ec)
        return Error{"create save: " + system_error_text(ec.value())};
    // The preference is changed before the file goes, so it does not point at a deleted clip. If
    // the removal then fails, the caller gets an error although the preference has already
    // changed.
    if (auto stored = game::local_prefs::set(game::local_prefs::path(game_dir), "turn_signal_custom_" + tier, "");
        !stored)
        return stored.error();
    const fs::path file = ts::custom_sound_path(game_dir, tier);
    // remove returning false without an error code means the file vanished after the check, which
    // counts as success.
    if (fs::exists(fs::symlink_status(file, ec)) && !fs::remove(file, ec) && ec)
        return Error{"remove " + platform::path_text(file) + ": " + system_error_text(ec.value())};
    return {};
}

Result<std::string> get_turn_signal_clip(const fs::path& game_dir, const std::string& tier)
{
    namespace ts = game::turn_sound;
    if (auto t = ts::parse_tier(tier); !t)
        return t.error();
    const std::string prefs = game::local_prefs::read_for_lookup(game::local_prefs::path(game_dir));
    const ts::CustomSound sound = ts::custom_sound_pref(prefs, tier);
    // A tier without a custom path has no clip to return; its sound comes from
    // get_turn_signal_standard instead.
    if (!sound.path)
        return Error{"на этой ступени стоит стандартный звук"};
    const fs::path file = ts::resolve_sound_path(game_dir, *sound.path);
    auto bytes = game::read_whole(file);
    if (!bytes)
        return Error{platform::path_text(file) + ": " + bytes.error().text};
    return ts::base64_encode(bytes.value());
}

Result<std::string> get_turn_signal_standard(const fs::path& game_dir, const std::string& tier)
{
    namespace ts = game::turn_sound;
    auto t = ts::parse_tier(tier);
    if (!t)
        return t.error();
    // The parsed tier, not the caller's text, picks the object inside the data file.
    auto data = ts::read_datafile_object(game_dir / "dat" / "spell_sound.dat", ts::standard_object(t.value()));
    if (!data)
        return data.error();
    return ts::base64_encode(data.value());
}

}  // namespace vt::cmds
