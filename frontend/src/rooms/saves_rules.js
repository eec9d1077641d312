// Saved games as the load dialog and the resume button see them: names of a game, the preset
// title of a continued turn, available turns, the resumable game, and the solo settings a
// continue starts with. Pure functions.
import { cutUnits } from '../lobby/chat_rules.js';
import { uiText } from '../texts.js';
import { PageDefaults, allyRaceName } from './settings_model.js';

export const TitleLimit = 64;

const isBlank = (s) => typeof s !== 'string' || s.trim() === '';

export function opponentNames(entry, ownName) {
  const names = (entry.players ?? []).map((p) => p?.name).filter((n) => !isBlank(n));
  if (!ownName) return names;
  const others = names.filter((n) => n !== ownName);
  return others.length ? others : names;
}

export function matchupText(entry, ownName, lang) {
  const slot0 = (entry.players ?? []).find((p) => p?.slot === 0)?.name;
  const me = ownName || (!isBlank(slot0) ? slot0 : uiText('load.me', lang));
  const opponents = opponentNames(entry, ownName);
  return `${me} vs ${opponents.length ? opponents.join(', ') : '?'}`;
}

// The trimmed title unless it is empty or the default room title of the own name.
export function customTitle(entry, ownName) {
  const t = typeof entry.title === 'string' ? entry.title.trim() : '';
  if (!t) return null;
  if (ownName && t.toLowerCase() === `${ownName}'s game`.toLowerCase()) return null;
  return t;
}

const PresetParts = /^(?:Продолжение|Загрузка|Continue|Load): ([\s\S]*), (?:ход|turn) \d+$/;

// Removes preset prefixes and turn suffixes as often as they wrap the text.
export function stripPreset(text) {
  let t = String(text).trim();
  for (let m = PresetParts.exec(t); m; m = PresetParts.exec(t)) t = m[1].trim();
  return t;
}

export function presetTitle(entry, turn, ownName, lang) {
  const prefix = uiText(turn === entry.last_turn ? 'load.preset_continue' : 'load.preset_load', lang);
  const suffix = `, ${uiText('load.turn', lang)} ${turn}`;
  const matchup = matchupText(entry, ownName, lang);
  let body = stripPreset(customTitle(entry, ownName) ?? matchup) || matchup;
  const room = TitleLimit - prefix.length - 2 - suffix.length;
  if (body.length > room) body = cutUnits(body, Math.max(1, room - 3)).trimEnd() + '...';
  return `${prefix}: ${body}${suffix}`;
}

// What the header line of a game shows.
export function headerOf(entry, ownName, lang) {
  const matchup = matchupText(entry, ownName, lang);
  const title = customTitle(entry, ownName);
  const sub = title && stripPreset(title) !== matchup ? matchup : null;
  let soloLine = null;
  if (entry.solo) {
    soloLine = `${uiText('load.solo_ai', lang)} ${Math.max(0, entry.ai_players ?? 0)}`;
    if (entry.ally_race > 0) soloLine += `, ${uiText('load.solo_ally', lang)} ${allyRaceName(entry.ally_race)}`;
  }
  return { title, matchup, sub, soloLine };
}

// ---- turns ----

export const isAvailableTurn = (entry, t) => (entry.solo ? !!t.has_solo : !!t.has_host);

export function newestAvailableTurn(entry) {
  let best = null;
  for (const t of entry.turns ?? []) if (isAvailableTurn(entry, t) && (best === null || t.turn > best)) best = t.turn;
  return best;
}

// Turns newest first, each with its availability and the reason key when it is not.
export function turnRows(entry) {
  return [...(entry.turns ?? [])]
    .sort((a, b) => b.turn - a.turn)
    .map((t) => {
      const available = isAvailableTurn(entry, t);
      const reason = available ? null : entry.my_role === 'client' && t.has_client ? 'load.host_starts' : 'load.no_host_save';
      return { ...t, available, reason, local: !entry.solo && !!t.has_host && !!t.has_client };
    });
}

// The newest game (first of equals) when it has an available turn.
export function resumableGame(list) {
  let newest = null;
  for (const e of list ?? []) if (newest === null || (e.updated_unix ?? 0) > (newest.updated_unix ?? 0)) newest = e;
  if (!newest) return null;
  const turn = newestAvailableTurn(newest);
  return turn === null ? null : { entry: newest, turn };
}

// ---- the list ----

export function shownGames(list, search, ownName) {
  const q = String(search ?? '').trim().toLowerCase();
  const kept = q
    ? list.filter(
        (e) =>
          opponentNames(e, ownName).some((n) => n.toLowerCase().includes(q)) ||
          (typeof e.title === 'string' && e.title.toLowerCase().includes(q)),
      )
    : list;
  return kept
    .map((e, i) => [e, i])
    .sort((a, b) => (b[0].updated_unix ?? 0) - (a[0].updated_unix ?? 0) || a[1] - b[1])
    .map(([e]) => e);
}

// ---- continuing ----

const int = (v, fallback) => (Number.isInteger(v) ? v : fallback);

export function soloSaveSpec(entry) {
  if (!entry.solo) return null;
  return {
    soloBot: int(entry.solo_bot, 0),
    aiPlayers: int(entry.ai_players, 1),
    allyRace: int(entry.ally_race, 0),
    aiDifficulty: int(entry.ai_difficulty, -1),
    testMode: !!entry.test_mode,
    clock: {
      base: int(entry.turn_clock_base_sec, 0),
      turn: int(entry.turn_clock_turn_sec, 0),
      battle: int(entry.turn_clock_battle_sec, 0),
    },
    settings: entry.settings && typeof entry.settings === 'object' ? entry.settings : null,
  };
}

export function loadChoice(entry, turn, title) {
  return { title, gameId: entry.game_id, turn, continueBranch: turn === entry.last_turn, solo: soloSaveSpec(entry) };
}

// The settings `launch_solo` gets for a solo continue.
export function soloLoadSettings(save) {
  return {
    ...PageDefaults,
    ...(save.settings ?? {}),
    load_save: null,
    solo: true,
    solo_bot: save.soloBot,
    ai_players: Math.max(1, save.aiPlayers),
    ally_race: save.allyRace,
    ai_difficulty: save.aiDifficulty >= 0 ? save.aiDifficulty : PageDefaults.ai_difficulty,
    test_mode: save.testMode,
    turn_clock_base_sec: save.clock.base,
    turn_clock_turn_sec: save.clock.turn,
    turn_clock_battle_sec: save.clock.battle,
    max_players: 1,
  };
}

// The solo room's settings once that continue has started.
export function soloRoomSettings(settings, choice) {
  const ai = Math.max(1, choice.solo.aiPlayers);
  return {
    ...settings,
    ai_players: ai,
    max_players: ai + 1,
    load_save: { game_id: choice.gameId, turn: choice.turn, continue_branch: choice.continueBranch },
  };
}

export function resumeTooltip(entry, turn, ownName, lang) {
  return `${customTitle(entry, ownName) ?? matchupText(entry, ownName, lang)}, ${uiText('load.turn', lang)} ${turn}`;
}
