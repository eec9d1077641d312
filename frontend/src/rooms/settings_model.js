// The room and game settings as the page edits them: its own defaults, the value lists that
// turn numbers into words, the map sizes, the turn-timer presets and the custom timer, the
// stored room preferences, and the one way a change travels (a patch merged into the room's
// whole current settings). Pure functions; the room screen, the world windows, the local
// rooms and the load step share them.
import { DifficultyNames } from '../lobby/profile_rules.js';
import { readRoomPrefs, readTurnClockCustom, writeRoomPrefs } from '../storage.js';

export const SettingsKeys = Object.freeze([
  'map_size_index', 'max_players', 'map_type', 'map_isles', 'map_dissolve', 'map_water', 'map_forest',
  'map_hill', 'map_swamp', 'map_population', 'map_neutrals', 'map_resource', 'map_site', 'map_turn_timer',
  'turn_clock_base_sec', 'turn_clock_turn_sec', 'turn_clock_battle_sec', 'map_borders', 'diplomacy', 'fog',
  'difficulty', 'test_mode', 'world_template', 'load_save', 'solo', 'ai_players', 'ally_race', 'solo_bot',
  'ai_difficulty',
]);

// Every room, solo game and local test the page starts begins from these.
export const PageDefaults = Object.freeze({
  map_size_index: 2, max_players: 2, map_type: 2, map_isles: 2, map_dissolve: 2, map_water: 2, map_forest: 3,
  map_hill: 2, map_swamp: 2, map_population: 2, map_neutrals: 4, map_resource: 2, map_site: 2, map_turn_timer: 0,
  turn_clock_base_sec: 0, turn_clock_turn_sec: 0, turn_clock_battle_sec: 0, map_borders: 0, diplomacy: false,
  fog: true, difficulty: 2, test_mode: false, world_template: 0, load_save: null, solo: false, ai_players: 1,
  ally_race: 0, solo_bot: 0, ai_difficulty: 2,
});

// What a reader of the record assumes for an absent key: the page's defaults but for forest.
export const AbsentKeyDefaults = Object.freeze({ ...PageDefaults, map_forest: 2 });

export const LandscapeKeys = Object.freeze([
  'map_isles', 'map_dissolve', 'map_water', 'map_forest', 'map_hill', 'map_swamp', 'map_population',
  'map_neutrals', 'map_resource', 'map_site',
]);

// The 29 keys of a settings object, absent ones as the record's reader takes them.
export function completeSettings(settings) {
  const src = settings && typeof settings === 'object' ? settings : {};
  const out = {};
  for (const key of SettingsKeys) out[key] = Object.hasOwn(src, key) && src[key] !== undefined ? src[key] : AbsentKeyDefaults[key];
  return out;
}

// A change merged into the room's whole current settings: always all 29 keys, so that no
// other key falls back to its absent-key default on the native side.
export const mergeSettings = (current, patch) => ({ ...completeSettings(current), ...patch });

// ---- value lists ----

export const MapSizes = Object.freeze([
  { label: 'Маленький (6×6, 2)', players: 2 },
  { label: 'Небольшой (8×8, 3)', players: 3 },
  { label: 'Средний (10×10, 5)', players: 5 },
  { label: 'Крупный (12×12, 8)', players: 8 },
  { label: 'Большой (14×14, 11)', players: 11 },
  { label: 'Очень большой (16×16, 14)', players: 14 },
  { label: 'Огромный (18×18, 16)', players: 16 },
  { label: 'Гигантский (20×20, 16)', players: 16 },
]);
export const MapSizeMax = MapSizes.length - 1;

const sizeOf = (index) => (Number.isInteger(index) ? MapSizes[index] : undefined);
export const sizePlayers = (index) => sizeOf(index)?.players ?? 2;
export const mostOpponents = (index) => Math.max(1, sizePlayers(index) - 1);
// The room screen's short label: the part before " (".
export function sizeLabel(index) {
  const s = sizeOf(index);
  return s ? s.label.split(' (')[0] : '—';
}

export const AmountLabels = Object.freeze(['Мало', 'Немного', 'Средне', 'Много', 'Очень много']);
export const NeutralLabels = Object.freeze(['Ничтожные', 'Безобидные', 'Слабые', 'Ограниченные', 'Обычные']);
export const mapTypeLabel = (v) => (v === 1 ? 'Остров' : 'Обычный');
export const flipMapType = (v) => (v === 1 ? 2 : 1);

export const AllyRaces = Object.freeze([
  [0, 'Нет'], [2, 'Эльфы'], [3, 'Гномы'], [4, 'Гоблины'], [5, 'Орки'], [6, 'Половинчики'], [7, 'Кентавры'],
  [8, 'Чешуйчатые'], [9, 'Сумрачники'], [10, 'Гноллы'], [11, 'Крылатые'], [12, 'Норники'],
]);
export const OpponentKinds = Object.freeze([
  [0, 'Пропускает ходы'],
  [2, 'ИИ как в оригинале'],
]);

const indexIn = (list, id) => Math.max(0, list.findIndex(([v]) => v === id));
export const allyRaceName = (id) => AllyRaces.find(([v]) => v === id)?.[1] ?? AllyRaces[0][1];
export const opponentKindOf = (id) => OpponentKinds[indexIn(OpponentKinds, id)];
// One step through a list of [id, name], wrapping; an unknown id counts as the first entry.
export function stepId(list, id, step) {
  const n = list.length;
  return list[(((indexIn(list, id) + step) % n) + n) % n][0];
}

export const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
export const difficultyLabel = (v) => DifficultyNames[clamp(Number.isInteger(v) ? v : 2, 0, 6)];

// ---- map size and opponents ----

// The change of one step of the map size, or null at either end.
export function sizeStep(settings, step) {
  const s = completeSettings(settings);
  const from = Number.isInteger(s.map_size_index) ? s.map_size_index : 0;
  const next = clamp(from + step, 0, MapSizeMax);
  if (next === s.map_size_index) return null;
  if (s.solo) {
    const ai = Math.min(Math.max(1, s.ai_players), mostOpponents(next));
    return { map_size_index: next, ai_players: ai, max_players: ai + 1 };
  }
  return { map_size_index: next, max_players: Math.min(s.max_players, sizePlayers(next)) };
}

export function opponentsStep(settings, step) {
  const s = completeSettings(settings);
  const n = clamp(Math.max(1, s.ai_players) + step, 1, mostOpponents(s.map_size_index));
  return { ai_players: n, max_players: n + 1 };
}

// ---- turn timer ----

export const TimerPresets = Object.freeze([
  { label: 'Нет', base: 0, turn: 0, battle: 0 },
  { label: 'Быстрые', base: 300, turn: 60, battle: 120 },
  { label: 'Обычные', base: 600, turn: 120, battle: 180 },
  { label: 'Долгие', base: 1200, turn: 180, battle: 300 },
]);
export const CustomPlace = TimerPresets.length; // the fifth place
export const CustomFallback = Object.freeze({ base: 660, turn: 120, battle: 180 });
export const ClockMaxSec = 720 * 60;
export const ClockStepSec = 15;
export const CustomRanges = Object.freeze({ base: [0.25, 720], turn: [0, 720], battle: [0, 720] });

export function clockOf(settings) {
  const s = completeSettings(settings);
  return { base: s.turn_clock_base_sec, turn: s.turn_clock_turn_sec, battle: s.turn_clock_battle_sec };
}
export const clockPatch = ({ base, turn, battle }) => ({
  turn_clock_base_sec: base,
  turn_clock_turn_sec: turn,
  turn_clock_battle_sec: battle,
});

// 0..3 for a preset, CustomPlace for anything else.
export function timerPlace(clock) {
  const i = TimerPresets.findIndex((p) => p.base === clock.base && p.turn === clock.turn && p.battle === clock.battle);
  return i < 0 ? CustomPlace : i;
}
export const timerPlaceLabel = (place) => (place === CustomPlace ? 'Свои' : TimerPresets[place].label);

const minutesText = (sec) => {
  const m = sec / 60;
  return Number.isInteger(m) ? String(m) : String(Number(m.toFixed(2)));
};
// "10.5 / +2 / +3 мин"; a base of 0 or less reads "Нет".
export function timerText({ base, turn, battle }) {
  if (!(base > 0)) return 'Нет';
  return `${minutesText(base)} / +${minutesText(turn)} / +${minutesText(battle)} мин`;
}

export const roundClock = (sec) => Math.round(sec / ClockStepSec) * ClockStepSec;

// A custom timer made safe to send: whole 15-second steps within the window's ranges.
export function saneCustomClock(clock) {
  const fit = (row, v) => {
    const [lo, hi] = CustomRanges[row];
    const n = Number(v);
    return roundClock(clamp(Number.isFinite(n) ? n : lo * 60, lo * 60, hi * 60));
  };
  return { base: fit('base', clock.base), turn: fit('turn', clock.turn), battle: fit('battle', clock.battle) };
}

// One step of the timer row: the change to send, and whether the custom window opens.
export function timerStep(clock, step, storedCustom = readTurnClockCustom()) {
  const places = CustomPlace + 1;
  const next = (((timerPlace(clock) + step) % places) + places) % places;
  if (next < CustomPlace) return { clock: { ...TimerPresets[next] }, openCustom: false };
  if (storedCustom) {
    const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
    return { clock: saneCustomClock({ base: storedCustom.base, turn: num(storedCustom.turn), battle: num(storedCustom.battle) }), openCustom: false };
  }
  return { clock: { ...CustomFallback }, openCustom: true };
}

// A custom-timer field in minutes: "," as the decimal sign, other characters dropped; empty
// or not a number reads as the current value. Clamped to the row's range.
export function readMinutesField(text, currentMinutes, row) {
  const cleaned = String(text).replace(',', '.').replace(/[^0-9.]/g, '');
  const n = cleaned === '' || cleaned === '.' ? NaN : Number(cleaned);
  const [lo, hi] = CustomRanges[row];
  return clamp(Number.isFinite(n) ? n : currentMinutes, lo, hi);
}
export const minutesToClock = (minutes) => roundClock(minutes * 60);
// Typing keeps digits, "." and ",".
export const typedMinutes = (text) => String(text).replace(/[^0-9.,]/g, '').slice(0, 6);

// ---- stored room preferences ----

const NetPrefKeys = Object.freeze([
  'map_size_index', 'map_type', 'map_isles', 'map_dissolve', 'map_water', 'map_forest', 'map_hill', 'map_swamp',
  'map_population', 'map_neutrals', 'map_resource', 'map_site', 'turn_clock_base_sec', 'turn_clock_turn_sec',
  'turn_clock_battle_sec', 'diplomacy', 'fog', 'world_template',
]);
export const PrefKeys = Object.freeze({
  net: NetPrefKeys,
  solo: Object.freeze([...NetPrefKeys, 'test_mode', 'ai_players', 'ally_race', 'solo_bot', 'ai_difficulty']),
});

const intIn = (lo, hi) => (v) => Number.isInteger(v) && v >= lo && v <= hi;
const oneOf = (ids) => (v) => ids.includes(v);
const isBool = (v) => typeof v === 'boolean';

// What a stored value must be to be taken; anything else counts as the wrong type, so a stale
// or edited preference never reaches a native argument check.
function prefRules(templateIds) {
  const rules = {
    map_size_index: intIn(0, MapSizeMax),
    map_type: oneOf([1, 2]),
    turn_clock_base_sec: intIn(0, ClockMaxSec),
    turn_clock_turn_sec: intIn(0, ClockMaxSec),
    turn_clock_battle_sec: intIn(0, ClockMaxSec),
    diplomacy: isBool,
    fog: isBool,
    test_mode: isBool,
    world_template: oneOf(templateIds),
    ai_players: intIn(1, mostOpponents(MapSizeMax)),
    ally_race: oneOf(AllyRaces.map(([id]) => id)),
    solo_bot: oneOf(OpponentKinds.map(([id]) => id)),
    ai_difficulty: intIn(0, 6),
  };
  for (const key of LandscapeKeys) rules[key] = intIn(0, 4);
  return rules;
}

// The kind's stored preferences laid over `base`; for "solo" the opponents then fit the map.
export function readPrefsOver(kind, base, { stored = readRoomPrefs(kind), templateIds = [0] } = {}) {
  const out = { ...base };
  if (stored && typeof stored === 'object' && !Array.isArray(stored)) {
    const rules = prefRules(templateIds);
    for (const key of PrefKeys[kind]) if (Object.hasOwn(stored, key) && rules[key](stored[key])) out[key] = stored[key];
  }
  if (kind === 'solo') {
    out.ai_players = clamp(Number.isInteger(out.ai_players) ? out.ai_players : 1, 1, mostOpponents(out.map_size_index));
    out.max_players = out.ai_players + 1;
  }
  return out;
}

export function writePrefs(kind, settings) {
  const s = completeSettings(settings);
  writeRoomPrefs(kind, Object.fromEntries(PrefKeys[kind].map((k) => [k, s[k]])));
}
