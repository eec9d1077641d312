import { describe, expect, it } from 'vitest';
import {
  headerOf,
  loadChoice,
  matchupText,
  newestAvailableTurn,
  presetTitle,
  resumableGame,
  shownGames,
  soloLoadSettings,
  soloRoomSettings,
  stripPreset,
  turnRows,
} from './saves_rules.js';

const entry = (over = {}) => ({
  game_id: 'g1',
  updated_unix: 100,
  last_turn: 7,
  my_role: 'host',
  solo: false,
  title: null,
  players: [
    { slot: 0, name: 'Борис' },
    { slot: 1, name: 'Ann' },
  ],
  turns: [],
  ...over,
});

describe('names of a game', () => {
  it.each([
    ['own name against the others', entry(), 'Борис', 'Борис vs Ann'],
    ['only player bears the own name', entry({ players: [{ slot: 0, name: 'Борис' }] }), 'Борис', 'Борис vs Борис'],
    ['no own name: slot 0 and everyone', entry(), null, 'Борис vs Борис, Ann'],
    ['no players at all', entry({ players: [{ slot: 0, name: ' ' }] }), null, 'Я vs ?'],
  ])('%s', (_, e, own, text) => expect(matchupText(e, own, 'ru')).toBe(text));

  it.each([
    ['the default room title counts as none', entry({ title: "борис's GAME" }), { title: null, sub: null }],
    ['a custom title shows the matchup under it', entry({ title: ' Битва ' }), { title: 'Битва', sub: 'Борис vs Ann' }],
    ['a preset of the matchup shows no sub line', entry({ title: 'Продолжение: Борис vs Ann, ход 3' }), { sub: null }],
    ['a solo game lists its AI and ally', entry({ solo: true, ai_players: 3, ally_race: 2 }), { soloLine: 'ИИ: 3, союз: Эльфы' }],
    ['no ally for race 0', entry({ solo: true, ai_players: -1, ally_race: 0 }), { soloLine: 'ИИ: 0' }],
  ])('%s', (_, e, expected) => expect(headerOf(e, 'Борис', 'ru')).toMatchObject(expected));
});

describe('preset titles', () => {
  const long = 'Ж'.repeat(80);
  it.each([
    ['continue at the last turn', entry(), 7, 'ru', 'Продолжение: Борис vs Ann, ход 7'],
    ['load of an older turn', entry(), 5, 'ru', 'Загрузка: Борис vs Ann, ход 5'],
    ['English prefixes', entry(), 5, 'en', 'Load: Борис vs Ann, turn 5'],
    ['a preset of a preset is unchanged', entry({ title: 'Загрузка: Продолжение: Битва, ход 3, ход 5' }), 7, 'ru', 'Продолжение: Битва, ход 7'],
    ['a preset of nothing falls back to the matchup', entry({ title: 'Load: , turn 2' }), 7, 'ru', 'Продолжение: Борис vs Ann, ход 7'],
  ])('%s', (_, e, turn, lang, title) => expect(presetTitle(e, turn, 'Борис', lang)).toBe(title));

  it('a long title is cut to exactly 64 with "..."; trailing blanks are dropped', () => {
    const cut = presetTitle(entry({ title: long }), 7, 'Борис', 'ru');
    expect(cut).toHaveLength(64);
    expect(cut).toMatch(/^Продолжение: Ж+\.\.\., ход 7$/);
    const blanks = presetTitle(entry({ title: 'Ж'.repeat(36) + '      ' + 'Ж'.repeat(30) }), 7, 'Борис', 'ru');
    expect(blanks).toBe(`Продолжение: ${'Ж'.repeat(36)}..., ход 7`);
  });

  it('never splits a surrogate pair', () => {
    const t = presetTitle(entry({ title: '😀'.repeat(40) }), 7, 'Борис', 'ru');
    expect(t.length).toBeLessThanOrEqual(64);
    expect(t).toMatch(/^Продолжение: (😀)+\.\.\., ход 7$/u);
  });

  it('continuing a continued game never grows the title', () => {
    let title = 'Битва';
    for (let i = 0; i < 5; i++) title = presetTitle(entry({ title }), 7, 'Борис', 'ru');
    expect(title).toBe('Продолжение: Битва, ход 7');
    expect(stripPreset('Continue: Load: X, turn 1, ход 2')).toBe('X');
  });
});

describe('available turns and the resumable game', () => {
  const turns = [
    { turn: 1, has_host: true, has_client: true, has_solo: false },
    { turn: 2, has_host: false, has_client: true, has_solo: true },
    { turn: 3, has_host: false, has_client: false, has_solo: false },
  ];
  it.each([
    ['host of a network game', { my_role: 'host' }, 1, [[3, 'load.no_host_save'], [2, 'load.no_host_save'], [1, null]]],
    ['client of a network game', { my_role: 'client' }, 1, [[3, 'load.no_host_save'], [2, 'load.host_starts'], [1, null]]],
    ['a solo game', { solo: true, my_role: 'solo' }, 2, [[3, 'load.no_host_save'], [2, null], [1, 'load.no_host_save']]],
  ])('%s', (_, over, newest, rows) => {
    const e = entry({ turns, ...over });
    expect(newestAvailableTurn(e)).toBe(newest);
    expect(turnRows(e).map((r) => [r.turn, r.reason])).toEqual(rows);
  });

  it('offers the local load only beside network turns with both saves', () => {
    expect(turnRows(entry({ turns })).map((r) => r.local)).toEqual([false, false, true]);
    expect(turnRows(entry({ turns, solo: true })).some((r) => r.local)).toBe(false);
  });

  const avail = [{ turn: 4, has_host: true }];
  it.each([
    ['none without saves', [], null],
    ['the newest game', [entry({ game_id: 'a', updated_unix: 5, turns: avail }), entry({ game_id: 'b', updated_unix: 9, turns: avail })], 'b'],
    ['first of equals', [entry({ game_id: 'a', updated_unix: 9, turns: avail }), entry({ game_id: 'b', updated_unix: 9, turns: avail })], 'a'],
    ['none when the newest has no available turn', [entry({ game_id: 'a', updated_unix: 5, turns: avail }), entry({ game_id: 'b', updated_unix: 9, turns: [{ turn: 1 }] })], null],
  ])('resumable: %s', (_, list, id) => expect(resumableGame(list)?.entry.game_id ?? null).toBe(id));

  it('lists newest first, ties in list order, and searches names and titles', () => {
    const list = [
      entry({ game_id: 'a', updated_unix: 1, title: 'Осада' }),
      entry({ game_id: 'b', updated_unix: 5, players: [{ slot: 1, name: 'Zed' }] }),
      entry({ game_id: 'c', updated_unix: 5 }),
    ];
    expect(shownGames(list, '', 'Борис').map((e) => e.game_id)).toEqual(['b', 'c', 'a']);
    expect(shownGames(list, ' ZE ', 'Борис').map((e) => e.game_id)).toEqual(['b']);
    expect(shownGames(list, 'осад', 'Борис').map((e) => e.game_id)).toEqual(['a']);
    expect(shownGames(list, 'борис', 'Борис').map((e) => e.game_id)).toEqual([]);
  });
});

describe('continuing a solo game', () => {
  it('composes the start settings and the room settings from the save', () => {
    const e = entry({
      solo: true,
      last_turn: 7,
      solo_bot: 2,
      ai_players: 0,
      ally_race: 5,
      ai_difficulty: -1,
      test_mode: 1,
      turn_clock_base_sec: 300,
      settings: { map_forest: 1, load_save: { game_id: 'x', turn: 1 }, max_players: 9 },
    });
    const choice = loadChoice(e, 7, 'T');
    expect(choice).toMatchObject({ title: 'T', gameId: 'g1', turn: 7, continueBranch: true });
    const s = soloLoadSettings(choice.solo);
    expect(s).toMatchObject({
      map_forest: 1,
      load_save: null,
      solo: true,
      solo_bot: 2,
      ai_players: 1,
      ally_race: 5,
      ai_difficulty: 2,
      test_mode: true,
      turn_clock_base_sec: 300,
      turn_clock_turn_sec: 0,
      max_players: 1,
    });
    expect(soloRoomSettings(s, choice)).toMatchObject({
      ai_players: 1,
      max_players: 2,
      load_save: { game_id: 'g1', turn: 7, continue_branch: true },
    });
    expect(loadChoice(entry(), 5, 'T')).toMatchObject({ continueBranch: false, solo: null });
  });
});
