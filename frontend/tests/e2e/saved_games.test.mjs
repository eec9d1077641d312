// Saved games, solo games and local tests against the built page, for a developer account:
// the load dialog over a fixture list, the resume button, the solo and local-test rooms with
// their local chat, and a join that replaces a page-only room.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { SelfPeer, closeBrowser, eventually, openLobby, peer, player, profile, room } from './support/lobby_world.mjs';
import { roomHelpers } from './support/room_calls.mjs';

const Dev = 'talisbern';
const turn = (n, over = {}) => ({ turn: n, has_host: false, has_client: false, has_solo: false, mtime_unix: 1_700_000_000 + n * 60, ...over });
const save = (id, over) => ({
  game_id: id,
  updated_unix: 100,
  last_turn: 1,
  my_role: 'host',
  solo: false,
  solo_bot: 0,
  ai_players: 1,
  ally_race: 0,
  ai_difficulty: -1,
  test_mode: false,
  title: null,
  players: [
    { slot: 0, name: Dev, avatar: 0, control: 0 },
    { slot: 1, name: 'Ann', avatar: 1, control: 0 },
  ],
  turns: [],
  settings: null,
  ...over,
});
const Saves = [
  save('g-old', { updated_unix: 1_700_000_100, title: "Talisbern's Game", turns: [turn(1, { has_host: true })] }),
  save('g-net', { updated_unix: 1_700_000_300, last_turn: 7, turns: [turn(5, { has_host: true, has_client: true }), turn(6, { has_client: true }), turn(7, { has_host: true })] }),
  save('g-client', { updated_unix: 1_700_000_200, last_turn: 3, my_role: 'client', players: [{ slot: 0, name: 'Zed' }, { slot: 1, name: Dev }], turns: [turn(3, { has_client: true })] }),
  save('g-solo', {
    updated_unix: 1_700_000_400,
    last_turn: 9,
    my_role: 'solo',
    solo: true,
    solo_bot: 2,
    ai_players: 3,
    ally_race: 2,
    ai_difficulty: 5,
    title: 'Осада',
    turn_clock_base_sec: 300,
    players: [{ slot: 0, name: Dev }],
    turns: [turn(8, { has_solo: true }), turn(9, { has_solo: true })],
    settings: { map_size_index: 4, map_forest: 1, fog: false },
  }),
];

let w;
before(async () => {
  w = await openLobby({
    players: [player(Dev, 0), player('Ann', 1)],
    storage: { 'roomPrefs:solo': JSON.stringify({ ai_players: 9, map_size_index: 0, ally_race: 5 }) },
    answers: {
      account_cached: { account_id: 'acc-dev', nick: Dev },
      lobby_start: { ...profile, name: Dev },
      list_autosaves: Saves,
      delete_autosave: null,
      launch_solo: 'sess-0001-aaaa-bbbb',
      launch_local_test: null,
      launch_local_test_load: null,
      game_chat_local_room: null,
      lobby_create_room_from_save: 'r-from-save',
      lobby_join_room: null,
    },
  });
});
after(async () => {
  await w?.close();
  await closeBrowser();
});

const flat = (t) => t.replace(/\s+/g, '');
const { btn, lastArgs } = roomHelpers(() => w);
const dialog = () => w.page.getByRole('dialog', { name: 'Загрузка игры' }).first();
const rowTitles = () => w.page.$$eval('.load-game-head .load-title-line', (els) => els.length);
const openLoad = async () => {
  await btn('Загрузить игру').click();
  await eventually(async () => (await w.page.locator('.load-game').count()) > 0, 'rows');
};
const leaveLocalRoom = async () => {
  await w.page.locator('.room-close').click();
  await btn('Закрыть').last().click();
  await eventually(async () => (await w.page.locator('.room-screen').count()) === 0, 'left');
};

test('load dialog: waiting, count, order, search, reasons and deleting', async () => {
  await w.setAnswer('list_autosaves', { $hold: true });
  await btn('Загрузить игру').click();
  await w.page.locator('.hourglass').waitFor();
  // The resume button may list too meanwhile: every held call gets the list.
  const held = await w.pending('list_autosaves');
  for (let i = 0; i < held; i++) await w.settle('list_autosaves', i, { value: Saves });
  await eventually(async () => (await w.page.locator('.load-game').count()) === 4, 'rows');
  await w.setAnswer('list_autosaves', Saves);
  assert.equal(await w.text('.load-count'), '4');
  const heads = (await w.texts('.load-names')).map(flat);
  assert.deepEqual(heads, ['ОдиночнаяОсадаtalisbernvstalisbernИИ:3,союз:Эльфы', 'talisbernvsAnn', 'talisbernvsZed', 'talisbernvsAnn']);
  assert.match(await w.text('.load-game-head'), /14 ноября 2023, \d\d:\d\d/);

  const search = w.page.getByRole('textbox', { name: 'Поиск по нику или названию' });
  await search.fill('ZE');
  assert.equal(await w.text('.load-count'), '1 из 4');
  await btn('Сбросить поиск').click();
  await search.fill('нет такого');
  assert.equal(await w.text('.load-note'), 'Ничего не найдено');
  await search.fill('');

  // The client's game: its only turn waits for the host.
  await w.page.locator('.load-game-head').nth(2).click();
  assert.equal(await w.page.locator('.load-turn').count(), 1);
  assert.equal(await btn('Загрузить ход 3').isDisabled(), true);
  assert.equal(await btn('Загрузить ход 3').getAttribute('data-tip'), 'Загрузку начинает хост');
  // Opening another closes it; Enter toggles.
  await w.page.locator('.load-game-head').nth(1).focus();
  await w.page.keyboard.press('Enter');
  assert.deepEqual(await w.page.$$eval('.load-turn', (els) => els.map((e) => e.getAttribute('aria-label'))), ['Загрузить ход 7', 'Загрузить ход 6', 'Загрузить ход 5']);
  assert.equal(await btn('Загрузить ход 6').getAttribute('data-tip'), 'нет сейва этого хода на этом ПК');
  assert.equal(await btn('Локально, ход 5').count(), 1);
  assert.equal(await btn('Локально, ход 7').count(), 0);

  // Deleting: a failure keeps the game, a success removes it and leaves nothing open.
  await w.setAnswer('delete_autosave', { $error: 'busy' });
  await w.page.locator('.load-delete').nth(1).click();
  await btn('Удалить').click();
  await eventually(async () => (await w.page.locator('.load-delete-row').count()) === 0, 'row closed');
  assert.equal(await w.page.locator('.load-game').count(), 4);
  assert.ok(w.consoleLines.some((l) => l.includes('[lobby] delete_autosave failed: busy')));
  await w.setAnswer('delete_autosave', null);
  await w.page.locator('.load-delete').nth(1).click();
  assert.deepEqual(await lastArgs('delete_autosave', () => btn('Удалить').click()), { gameId: 'g-net' });
  await eventually(async () => (await w.page.locator('.load-game').count()) === 3, 'deleted');
  assert.equal(await w.page.locator('.load-game-open').count(), 0);
  await btn('Закрыть').click();
  await dialog().waitFor({ state: 'detached' });
});

test('a network turn through the naming dialog; Escape closes both', async () => {
  await openLoad();
  await w.page.locator('.load-game-head').nth(1).click();
  await btn('Загрузить ход 5').click();
  const name = w.page.getByRole('textbox', { name: 'Название комнаты' });
  assert.equal(await name.inputValue(), 'Загрузка: talisbern vs Ann, ход 5');
  await w.page.keyboard.press('Escape');
  await dialog().waitFor({ state: 'detached' });
  assert.equal(await name.count(), 0);

  await openLoad();
  await w.page.locator('.load-game-head').nth(1).click();
  await btn('Загрузить ход 5').click();
  await w.setAnswer('lobby_create_room_from_save', { $error: 'Комната заполнена' });
  await name.fill('Реванш');
  await btn('Загрузить').click();
  await w.page.getByRole('alertdialog', { name: 'Ошибка' }).waitFor();
  await w.page.keyboard.press('Escape');
  assert.equal(await w.page.locator('.load-dialog').count(), 1);

  await w.setAnswer('lobby_create_room_from_save', 'r-from-save');
  await btn('Загрузить ход 7').click();
  assert.equal(await name.inputValue(), 'Продолжение: talisbern vs Ann, ход 7');
  assert.deepEqual(await lastArgs('lobby_create_room_from_save', () => btn('Загрузить').click()), {
    title: 'Продолжение: talisbern vs Ann, ход 7', gameId: 'g-net', turn: 7, continueBranch: true,
  });
  await w.page.locator('.load-dialog').waitFor({ state: 'detached' });

  // An older solo turn asks for a title too, with its own hint.
  await openLoad();
  await w.page.locator('.load-game-head').nth(0).click();
  await btn('Загрузить ход 8').click();
  assert.equal(await w.page.getByRole('textbox', { name: 'Название партии' }).inputValue(), 'Загрузка: Осада, ход 8');
  await btn('Отмена').last().click();
  assert.equal(await w.page.locator('.load-dialog').count(), 1);
  await btn('Закрыть').click();
});

test('the newest solo turn continues at once into a solo room carrying the save', async () => {
  await openLoad();
  await w.page.locator('.load-game-head').nth(0).click();
  const a = await lastArgs('launch_solo', () => btn('Загрузить ход 9').click());
  assert.equal(await w.page.getByRole('textbox', { name: 'Название партии' }).count(), 0);
  assert.deepEqual(
    { ...a, settings: undefined },
    {
      selfName: Dev, selfLand: 'Удел', selfC1: 0, selfC2: 1, selfSign: 2, selfAvatar: 3, selfDifficulty: 6,
      settings: undefined, loadGameId: 'g-solo', loadTurn: 9, title: 'Продолжение: Осада, ход 9', dispMode: 0,
    },
  );
  assert.deepEqual(
    [a.settings.map_size_index, a.settings.map_forest, a.settings.fog, a.settings.solo, a.settings.solo_bot, a.settings.ai_players, a.settings.ally_race, a.settings.ai_difficulty, a.settings.turn_clock_base_sec, a.settings.max_players, a.settings.load_save],
    [4, 1, false, true, 2, 3, 2, 5, 300, 1, null],
  );
  await w.page.locator('.load-dialog').waitFor({ state: 'detached' });
  await w.page.locator('.room-screen[data-room-id="solo-game"]').waitFor();
  assert.equal(await w.text('.room-title'), 'Продолжение: Осада, ход 9');
  assert.equal(await w.text('.room-loaded-badge'), 'Загружено из сейва, ход 9');
  assert.equal(await w.text('.room-id'), 'ID: sess-000');
  assert.deepEqual(await w.texts('.room-member-empty'), ['ИИ', 'ИИ', 'ИИ']);
  await leaveLocalRoom();
});

test('resume button: listed on show, dialog close, focus and visibility; a click continues', async () => {
  const count = async () => (await w.calls('list_autosaves')).length;
  const resume = btn('Продолжить');
  await resume.waitFor();
  assert.equal(await resume.getAttribute('data-tip'), 'Осада, ход 9');
  for (const trigger of [
    () => w.page.evaluate(() => window.dispatchEvent(new Event('focus'))),
    () => w.page.evaluate(() => document.dispatchEvent(new Event('visibilitychange'))),
  ]) {
    const n = await count();
    await trigger();
    await eventually(async () => (await count()) > n, 'listed again');
  }
  // Every close of the load dialog, Escape included, lists again beyond the dialog's own call.
  for (const shut of [() => w.page.keyboard.press('Escape'), () => btn('Закрыть').click()]) {
    await openLoad();
    const n = await count();
    await shut();
    await eventually(async () => (await count()) === n + 1, 'listed after the close');
  }
  const n = await count();
  const a = await lastArgs('launch_solo', () => resume.click());
  assert.ok((await count()) > n);
  assert.equal(a.loadTurn, 9);
  assert.ok(w.consoleLines.some((l) => l.includes('[lobby] resume: game=g-solo turn=9 solo=true last_turn=9')));
  await w.page.locator('.room-screen[data-room-id="solo-game"]').waitFor();
  await leaveLocalRoom();

  // A newest game without an available turn hides it.
  await w.setAnswer('list_autosaves', [...Saves, save('g-new', { updated_unix: 1_800_000_000, turns: [turn(1, { has_client: true })] })]);
  await w.page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await resume.waitFor({ state: 'detached' });
  await w.setAnswer('list_autosaves', Saves);
});

test('solo room: stored choices clamped, local settings, start and id, the local chat both ways', async () => {
  await btn('Одиночная игра').click();
  await w.page.locator('.room-screen[data-room-id="solo-game"]').waitFor();
  const summary = await w.text('.room-summary');
  assert.ok(summary.includes('1 из 1') && summary.includes('Маленький') && summary.includes('Орки'), summary);
  // The id of the last solo start stays until the next one.
  assert.equal(await w.text('.room-id'), 'ID: sess-000');
  assert.deepEqual(await w.texts('.room-member-empty'), ['ИИ']);

  // Settings change in the page only, and the choices are kept for the next solo room.
  await btn('Союз: больше').click();
  await eventually(async () => (await w.text('.room-summary')).includes('Половинчики'), 'ally');
  assert.equal((await w.calls('lobby_update_room_settings')).length, 0);
  assert.equal(JSON.parse(await w.page.evaluate(() => localStorage.getItem('roomPrefs:solo'))).ally_race, 6);

  await w.setAnswer('launch_solo', 'sess-1111-aaaa-bbbb');
  const a = await lastArgs('launch_solo', () => btn('Старт').click());
  assert.deepEqual([a.loadGameId, a.loadTurn, a.title, a.settings.solo, a.settings.ai_players, a.settings.max_players], [null, null, null, true, 1, 2]);
  await eventually(async () => (await w.text('.room-id')) === 'ID: sess-111', 'id');
  await w.setAnswer('launch_solo', { $error: 'Игра ещё открыта. Закрой её и нажми снова.' });
  await btn('Старт').click();
  await w.page.getByRole('alertdialog', { name: 'Ошибка' }).waitFor();
  assert.equal(await w.text('.error-modal-body'), 'Одиночная игра: Игра ещё открыта. Закрой её и нажми снова.');
  await w.page.keyboard.press('Escape');
  await w.setAnswer('launch_solo', 'sess-0001-aaaa-bbbb');

  const input = w.page.getByRole('textbox', { name: 'Сообщение в чат комнаты' });
  await input.fill('за мной');
  assert.deepEqual(await lastArgs('game_chat_local_room', () => input.press('Enter')), { fromName: Dev, text: 'за мной' });
  await w.emit('lobby:local_game_chat', { role: 'client', text: 'ответ', ts_ms: Date.now() + 5 });
  await w.emit('lobby:local_game_chat', { role: 'host', text: 'из игры', ts_ms: Date.now() + 10 });
  await eventually(async () => (await w.texts('.room-chat .msg')).length === 3, 'three lines');
  const lines = (await w.texts('.room-chat .msg')).map((t) => t.replace(/^\d\d:\d\d/, ''));
  assert.deepEqual(lines.map(flat), [`${Dev}:замной`, 'Тест:ответ', `${Dev}:изигры`]);
  assert.equal((await w.calls('lobby_send_chat')).length, 0);

  // "Одиночная игра" while the room is put aside brings it back.
  await btn('В лобби').click();
  await btn('Одиночная игра').click();
  await w.page.locator('.room-screen[data-room-id="solo-game"]').waitFor();
});

test('joining a network room replaces the solo room and its chat', async () => {
  const other = room('r-ann', 1, 'Ann', [{ peer_id: peer(1), name: 'Ann' }], { title: 'У Анны' });
  await w.emit('lobby:rooms', [other]);
  await btn('В лобби').click();
  assert.equal(await btn('Новая игра').isEnabled(), true);
  await w.page.locator('.games-list .game-row').first().dblclick();
  await eventually(async () => (await w.calls('lobby_join_room')).length === 1, 'join');
  await w.emit('lobby:rooms', [{ ...other, members: [...other.members, { peer_id: SelfPeer, name: Dev }] }]);
  // The joined room's screen, not the solo room's, and no banner of it.
  await w.page.locator('.room-screen[data-room-id="r-ann"]').waitFor();
  assert.equal(await w.page.locator('.room-banner').count(), 0);
  assert.deepEqual(await w.texts('.room-chat .msg'), []);
  assert.equal(await btn('Одиночная игра').isDisabled(), true);
  assert.equal(await btn('Локальный тест').isDisabled(), true);
  await w.emit('lobby:rooms', []);
  await eventually(async () => (await w.page.locator('.room-screen').count()) === 0, 'gone');
});

test('local-test room and the developer local load', async () => {
  await btn('Локальный тест').click();
  await w.page.locator('.room-screen[data-room-id="local-test"]').waitFor();
  assert.deepEqual((await w.texts('.room-member-text > .bitmap-text:first-child')), [Dev, 'Тест']);
  const before = await w.page.evaluate(() => localStorage.getItem('roomPrefs:solo'));
  const a = await lastArgs('launch_local_test', () => btn('Старт').click());
  assert.deepEqual(
    { ...a, settings: undefined },
    { selfName: Dev, selfLand: 'Удел', selfC1: 0, selfC2: 1, selfSign: 2, selfAvatar: 3, oppName: 'Тест', oppLand: 'Полигон', settings: undefined, dispMode: 0 },
  );
  assert.deepEqual([a.settings.map_size_index, a.settings.max_players, a.settings.test_mode, a.settings.map_forest], [0, 2, true, 3]);
  await w.emit('lobby:local_game_chat', { role: 'client', text: 'второй', ts_ms: Date.now() });
  await eventually(async () => (await w.texts('.room-chat .msg')).some((t) => /Тест:\s*второй/.test(t)), 'opponent line');
  await w.setAnswer('launch_local_test', { $error: 'no exe' });
  await btn('Старт').click();
  await w.page.getByRole('alertdialog', { name: 'Ошибка' }).waitFor();
  assert.equal(await w.text('.error-modal-body'), 'Локальный тест: no exe');
  await w.page.keyboard.press('Escape');
  assert.equal(await w.page.evaluate(() => localStorage.getItem('roomPrefs:solo')), before);
  await leaveLocalRoom();

  await w.setAnswer('launch_local_test_load', { $error: 'нет автосейва: g-net' });
  await openLoad();
  await w.page.locator('.load-game-head').nth(1).click();
  assert.deepEqual(await lastArgs('launch_local_test_load', () => btn('Локально, ход 5').click()), {
    selfName: Dev, selfLand: 'Удел', selfC1: 0, selfC2: 1, selfSign: 2, selfAvatar: 3, gameId: 'g-net', turn: 5, continueBranch: false, dispMode: 0,
  });
  await w.page.getByRole('alertdialog', { name: 'Ошибка' }).waitFor();
  assert.equal(await w.page.locator('.load-dialog').count(), 0);
  assert.equal(await w.text('.error-modal-body'), 'Локальная загрузка: нет автосейва: g-net');
  await w.page.keyboard.press('Escape');
});
