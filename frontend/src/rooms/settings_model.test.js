import { afterEach, describe, expect, it } from 'vitest';
import {
  CustomPlace,
  PageDefaults,
  SettingsKeys,
  allyRaceName,
  completeSettings,
  mergeSettings,
  minutesToClock,
  mostOpponents,
  opponentKindOf,
  opponentsStep,
  readMinutesField,
  readPrefsOver,
  sizeLabel,
  sizeStep,
  stepId,
  AllyRaces,
  OpponentKinds,
  timerPlace,
  timerPlaceLabel,
  timerStep,
  timerText,
  writePrefs,
} from './settings_model.js';

afterEach(() => localStorage.clear());

describe('settings objects', () => {
  it('page defaults carry all 29 keys with forest 3, neutrals 4, fog on and no save', () => {
    expect(Object.keys(PageDefaults)).toEqual(SettingsKeys);
    expect(SettingsKeys).toHaveLength(29);
    expect(PageDefaults).toMatchObject({ map_forest: 3, map_neutrals: 4, fog: true, load_save: null });
  });

  it('a patch is merged into the whole settings; absent keys take the reader’s defaults', () => {
    const merged = mergeSettings({ map_forest: 4, fog: false, extra: 1 }, { fog: true });
    expect(Object.keys(merged)).toEqual(SettingsKeys);
    expect(merged).toMatchObject({ map_forest: 4, fog: true, map_neutrals: 4 });
    expect(completeSettings({}).map_forest).toBe(2);
  });
});

describe('lookups', () => {
  it.each([
    [2, 'Средний', 4],
    [7, 'Гигантский', 15],
    [0, 'Маленький', 1],
    [8, '—', 1],
    [-1, '—', 1],
    [undefined, '—', 1],
  ])('map size %s reads %s and allows %i opponents', (i, label, most) => {
    expect(sizeLabel(i)).toBe(label);
    expect(mostOpponents(i)).toBe(most);
  });

  it.each([
    [AllyRaces, 0, 1, 2],
    [AllyRaces, 12, 1, 0],
    [AllyRaces, 0, -1, 12],
    [AllyRaces, 1, 1, 2], // an id not in the list counts as the first
    [OpponentKinds, 0, 1, 2],
    [OpponentKinds, 2, 1, 0],
    [OpponentKinds, 2, -1, 0],
  ])('steps through a list, wrapping: %#', (list, id, step, next) => expect(stepId(list, id, step)).toBe(next));

  it('names an unknown race "Нет" and an unknown kind as the first', () => {
    expect(allyRaceName(1)).toBe('Нет');
    expect(opponentKindOf(7)).toEqual([0, 'Пропускает ходы']);
  });
});

describe('size steps and solo clamps', () => {
  it.each([
    ['solo 4 opponents, Средний down', { solo: true, map_size_index: 2, ai_players: 4 }, -1, { map_size_index: 1, ai_players: 2, max_players: 3 }],
    ['solo up keeps the opponents', { solo: true, map_size_index: 1, ai_players: 2 }, 1, { map_size_index: 2, ai_players: 2, max_players: 3 }],
    ['network room at 2 stays at 2', { map_size_index: 2, max_players: 2 }, -1, { map_size_index: 1, max_players: 2 }],
    ['network room above the new size', { map_size_index: 3, max_players: 8 }, -1, { map_size_index: 2, max_players: 5 }],
    ['no step beyond the last size', { map_size_index: 7 }, 1, null],
    ['no step below the first size', { map_size_index: 0 }, -1, null],
  ])('%s', (_, settings, step, change) => expect(sizeStep(settings, step)).toEqual(change));

  it.each([
    [{ map_size_index: 7, ai_players: 15 }, 1, 15],
    [{ map_size_index: 0, ai_players: 1 }, 1, 1],
    [{ map_size_index: 2, ai_players: 0 }, -1, 1],
    [{ map_size_index: 2, ai_players: 3 }, 1, 4],
  ])('opponents %j step %i gives %i', (s, step, n) => expect(opponentsStep(s, step)).toEqual({ ai_players: n, max_players: n + 1 }));
});

describe('turn timer', () => {
  it.each([
    [{ base: 600, turn: 120, battle: 180 }, 'Обычные', '10 / +2 / +3 мин'],
    [{ base: 630, turn: 120, battle: 180 }, 'Свои', '10.5 / +2 / +3 мин'],
    [{ base: 0, turn: 0, battle: 0 }, 'Нет', 'Нет'],
    [{ base: 300, turn: 60, battle: 120 }, 'Быстрые', '5 / +1 / +2 мин'],
    [{ base: 100, turn: 0, battle: 0 }, 'Свои', '1.67 / +0 / +0 мин'],
  ])('%j reads %s, %s', (clock, place, text) => {
    expect(timerPlaceLabel(timerPlace(clock))).toBe(place);
    expect(timerText(clock)).toBe(text);
  });

  it.each([
    ['right from "Долгие" without a stored timer', { base: 1200, turn: 180, battle: 300 }, 1, null, { base: 660, turn: 120, battle: 180 }, true],
    ['right from "Долгие" with a stored one', { base: 1200, turn: 180, battle: 300 }, 1, { base: 90, turn: 30 }, { base: 90, turn: 30, battle: 0 }, false],
    ['a stored timer is made safe', { base: 1200, turn: 180, battle: 300 }, 1, { base: 100.4, turn: 99999, battle: -5 }, { base: 105, turn: 43200, battle: 0 }, false],
    ['custom wraps right to "Нет"', { base: 630, turn: 0, battle: 0 }, 1, null, { base: 0, turn: 0, battle: 0 }, false],
    ['"Нет" wraps left to custom', { base: 0, turn: 0, battle: 0 }, -1, null, { base: 660, turn: 120, battle: 180 }, true],
    ['a preset step', { base: 0, turn: 0, battle: 0 }, 1, null, { base: 300, turn: 60, battle: 120 }, false],
  ])('%s', (_, clock, step, stored, sent, opens) => {
    const r = timerStep(clock, step, stored);
    expect(r.clock).toMatchObject(sent);
    expect(r.openCustom).toBe(opens);
  });

  it('places the custom timer fifth', () => expect(CustomPlace).toBe(4));

  it.each([
    ['1,26', 'base', 10, 75],
    ['0', 'base', 10, 15],
    ['800', 'base', 10, 43200],
    ['', 'turn', 2, 120],
    ['.', 'turn', 2, 120],
    ['1.2.3', 'turn', 2, 120],
    ['a3b', 'battle', 1, 180],
    ['0', 'turn', 2, 0],
  ])('custom field %j (%s, now %i min) applies as %i s', (text, row, now, sec) =>
    expect(minutesToClock(readMinutesField(text, now, row))).toBe(sec),
  );
});

describe('stored room preferences', () => {
  const stored = (kind, v) => localStorage.setItem(`roomPrefs:${kind}`, JSON.stringify(v));
  it.each([
    ['fog as 1 keeps the default', { fog: 1 }, { fog: true }],
    ['size 3 is taken', { map_size_index: 3 }, { map_size_index: 3 }],
    ['a fractional value is refused', { map_water: 2.5, turn_clock_base_sec: 90.5 }, { map_water: 2, turn_clock_base_sec: 0 }],
    ['out of range is refused', { map_size_index: 9, map_forest: 5, map_type: 3, turn_clock_turn_sec: 43215 }, { map_size_index: 2, map_forest: 3, map_type: 2, turn_clock_turn_sec: 0 }],
    ['a clock at the top is taken', { turn_clock_base_sec: 43200 }, { turn_clock_base_sec: 43200 }],
    ['an unknown template is refused', { world_template: 7 }, { world_template: 0 }],
    ['a known template is taken', { world_template: 3 }, { world_template: 3 }],
    ['keys of the solo kind are not read for a network room', { ai_players: 3, test_mode: true }, { ai_players: 1, test_mode: false }],
  ])('net: %s', (_, prefs, expected) => {
    stored('net', prefs);
    expect(readPrefsOver('net', { ...PageDefaults }, { templateIds: [0, 3] })).toMatchObject(expected);
  });

  it.each([
    ['ai_players 9 on size 0 gives 1', { ai_players: 9, map_size_index: 0 }, { ai_players: 1, max_players: 2 }],
    ['race 1 is not in the list', { ally_race: 1, solo_bot: 1 }, { ally_race: 0, solo_bot: 0 }],
    ['solo keys taken', { ally_race: 5, solo_bot: 2, ai_difficulty: 6, test_mode: true }, { ally_race: 5, solo_bot: 2, ai_difficulty: 6, test_mode: true }],
  ])('solo: %s', (_, prefs, expected) => {
    stored('solo', prefs);
    expect(readPrefsOver('solo', { ...PageDefaults, solo: true })).toMatchObject(expected);
  });

  it('unreadable storage leaves the base; a write keeps only the kind’s keys', () => {
    localStorage.setItem('roomPrefs:net', '{oops');
    expect(readPrefsOver('net', PageDefaults)).toEqual(PageDefaults);
    writePrefs('net', { ...PageDefaults, map_forest: 1, ai_players: 4 });
    const back = JSON.parse(localStorage.getItem('roomPrefs:net'));
    expect(Object.keys(back)).toHaveLength(18);
    expect(back.map_forest).toBe(1);
    expect(back).not.toHaveProperty('ai_players');
  });
});
