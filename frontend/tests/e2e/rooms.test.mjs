// Rooms against the built page: creating, the room screen of a host, a member and a loaded
// game, the world windows, the timer, starts on both sides, the banner and the room chat.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { SelfName, SelfPeer, closeBrowser, eventually, openLobby, peer, player, room } from './support/lobby_world.mjs';
import { roomHelpers } from './support/room_calls.mjs';

const RoomId = '11111111-2222-4333-8444-555555555555';
const Keys = [
  'map_size_index', 'max_players', 'map_type', 'map_isles', 'map_dissolve', 'map_water', 'map_forest', 'map_hill',
  'map_swamp', 'map_population', 'map_neutrals', 'map_resource', 'map_site', 'map_turn_timer', 'turn_clock_base_sec',
  'turn_clock_turn_sec', 'turn_clock_battle_sec', 'map_borders', 'diplomacy', 'fog', 'difficulty', 'test_mode',
  'world_template', 'load_save', 'solo', 'ai_players', 'ally_race', 'solo_bot', 'ai_difficulty',
];
// A room's settings as the lobby service sends them: every key, some far from the defaults.
const Settings = {
  map_size_index: 3, max_players: 2, map_type: 1, map_isles: 0, map_dissolve: 1, map_water: 4, map_forest: 2,
  map_hill: 0, map_swamp: 1, map_population: 3, map_neutrals: 0, map_resource: 4, map_site: 1, map_turn_timer: 0,
  turn_clock_base_sec: 0, turn_clock_turn_sec: 0, turn_clock_battle_sec: 0, map_borders: 2, diplomacy: true,
  fog: false, difficulty: 5, test_mode: false, world_template: 3, load_save: null, solo: false, ai_players: 1,
  ally_race: 0, solo_bot: 0, ai_difficulty: 2,
};
const me = { ...player(SelfName, 0), difficulty: 3 };
const ann = { ...player('Ann', 1), difficulty: 1 };

let w;
before(async () => {
  w = await openLobby({
    players: [me, ann],
    storage: { 'roomPrefs:net': JSON.stringify({ map_forest: 1, fog: 1, map_size_index: 3, map_water: 2.5, turn_clock_base_sec: 99999 }) },
    answers: {
      lobby_create_room: RoomId,
      lobby_close_room: null,
      lobby_leave_room: null,
      lobby_update_room_settings: null,
      lobby_set_self_difficulty: null,
      update_profile: { $fn: '(a) => ({ id: 1, name: "Борис", landName: "Удел", avatarId: "lords/03", flagColor1: 0, flagColor2: 1, flagSign: 2, difficulty: a.patch.difficulty, email: null, createdAt: 1, updatedAt: 2 })' },
      lobby_launch_game: null,
      lobby_spawn_vormu_client: null,
    },
  });
});
after(async () => {
  await w?.close();
  await closeBrowser();
});

const { btn, lastArgs } = roomHelpers(() => w);
const roomShown = async () => (await w.page.locator('.room-screen').count()) === 1;
const showRoom = async (r) => {
  await w.emit('lobby:rooms', [r]);
  if (!(await roomShown()) && (await w.page.locator('.room-banner').count())) await btn('Вернуться в комнату').click();
  await eventually(roomShown, 'room screen');
};
const hosted = (over = {}) => room(RoomId, 0, SelfName, [me, ann], { title: 'Крепость', settings: { ...Settings }, ...over });
const joined = (over = {}) => room(RoomId, 1, 'Ann', [ann, me], { title: 'Крепость', settings: { ...Settings }, ...over });
const noRooms = async () => {
  await w.emit('lobby:rooms', []);
  await eventually(async () => !(await roomShown()), 'room gone');
};

test('create dialog: default title, limits, and the exact room it creates', async () => {
  await btn('Новая игра').click();
  const field = w.page.getByRole('textbox', { name: 'Название комнаты' });
  assert.equal(await field.inputValue(), "Борис's game");
  assert.equal(await field.evaluate((el) => el.selectionStart === 0 && el.selectionEnd === el.value.length && document.activeElement === el), true);
  await field.fill('   ');
  assert.equal(await btn('Создать').isDisabled(), true);
  await field.fill('x'.repeat(70));
  assert.equal((await field.inputValue()).length, 64);

  // A failure keeps the dialog and shows the text.
  await w.setAnswer('lobby_create_room', { $error: 'transport: send to closed channel' });
  await field.fill('  Моя игра ');
  await field.press('Enter');
  await w.page.getByRole('alertdialog', { name: 'Ошибка' }).waitFor();
  assert.ok((await w.text('.error-modal')).includes('transport: send to closed channel'));
  await w.page.keyboard.press('Escape');
  assert.equal(await field.isVisible(), true);

  await w.setAnswer('lobby_create_room', RoomId);
  const args = await lastArgs('lobby_create_room', () => btn('Создать').click());
  assert.equal(args.title, 'Моя игра');
  assert.equal(args.maxPlayers, 2);
  assert.deepEqual(Object.keys(args.settings), Keys);
  // Stored preferences: the size is taken; fog 1, a fractional water and a clock past 720 min are not.
  assert.deepEqual(args.settings, {
    ...Object.fromEntries(Keys.map((k) => [k, undefined])),
    map_size_index: 3, max_players: 2, map_type: 2, map_isles: 2, map_dissolve: 2, map_water: 2, map_forest: 1,
    map_hill: 2, map_swamp: 2, map_population: 2, map_neutrals: 4, map_resource: 2, map_site: 2, map_turn_timer: 0,
    turn_clock_base_sec: 0, turn_clock_turn_sec: 0, turn_clock_battle_sec: 0, map_borders: 0, diplomacy: false,
    fog: true, difficulty: 2, test_mode: false, world_template: 0, load_save: null, solo: false, ai_players: 1,
    ally_race: 0, solo_bot: 0, ai_difficulty: 2,
  });
  await field.waitFor({ state: 'detached' });
  assert.ok(w.consoleLines.some((l) => l.includes('[lobby] Комната создана')));
});

test('create while in a room: confirmation first; cancel keeps both, accept leaves then creates', async () => {
  const cases = [
    { r: hosted(), lines: 'Закрыть комнату?Создать новую игру?', leave: 'lobby_close_room', leaveArgs: { roomId: RoomId } },
    { r: joined(), lines: 'Покинуть комнату?Создать новую игру?', leave: 'lobby_leave_room', leaveArgs: {} },
    // Leaving fails: the create still follows.
    { r: joined(), lines: 'Покинуть комнату?Создать новую игру?', leave: 'lobby_leave_room', leaveArgs: {}, fail: true },
  ];
  for (const c of cases) {
    await showRoom(c.r);
    if (c.fail) await w.setAnswer(c.leave, { $error: 'boom' });
    await btn('Новая игра').click();
    await btn('Создать').click();
    const plaque = w.page.locator('.room-plaque');
    await plaque.waitFor();
    assert.equal((await w.text('.room-plaque-lines')).replace(/\s+/g, ''), c.lines.replace(/\s+/g, ''));
    await w.page.locator('.room-plaque').getByRole('button', { name: 'Отмена' }).click();
    await plaque.waitFor({ state: 'detached' });
    assert.equal(await roomShown(), true);
    assert.equal(await btn('Создать').isVisible(), true);

    await btn('Создать').click();
    const before = (await w.log()).length;
    await btn('Подтвердить').click();
    await eventually(async () => (await w.log()).slice(before).some((e) => e.name === 'lobby_create_room'), 'create');
    const order = (await w.log()).slice(before).filter((e) => e.kind === 'invoke').map((e) => [e.name, e.args]);
    assert.deepEqual(order[0], [c.leave, c.leaveArgs]);
    assert.equal(order[1][0], 'lobby_create_room');
    if (c.fail) await w.setAnswer(c.leave, null);
    await btn('Создать').waitFor({ state: 'detached' });
  }
  await noRooms();
});

test('host view: arrows, switches, "Старт", own difficulty; a change sends all 29 keys', async () => {
  await showRoom(hosted());
  assert.ok((await w.page.locator('.room-summary .room-arrow').count()) >= 4);
  assert.equal(await btn('Старт').isEnabled(), true);
  assert.equal(await w.text('.room-id'), 'ID: 11111111');
  assert.ok((await w.text('.room-host')).includes('Хост: Борис'));

  const args = await lastArgs('lobby_update_room_settings', () => btn('Туман').click());
  assert.deepEqual(args, { roomId: RoomId, settings: { ...Settings, fog: true } });
  assert.deepEqual(Object.keys(args.settings), Keys);
  // The screen shows the change only when the list brings it back.
  assert.equal(await btn('Туман').getAttribute('aria-pressed'), 'false');

  const size = await lastArgs('lobby_update_room_settings', () => btn('Размер: меньше').click());
  assert.deepEqual(size.settings, { ...Settings, map_size_index: 2, max_players: 2 });

  // Own difficulty: the lobby, then the profile, whose answer the page keeps.
  const d = await lastArgs('lobby_set_self_difficulty', () => btn('Сложность: меньше').click());
  assert.deepEqual(d, { difficulty: 2 });
  const p = await eventually(async () => (await w.calls('update_profile')).at(-1), 'update_profile');
  assert.deepEqual(p.args, { patch: { name: 'Борис', difficulty: 2 } });

  // One member: "Старт" waits for a second.
  await showRoom(hosted({ members: [me] }));
  assert.equal(await btn('Старт').isDisabled(), true);
  assert.equal(await w.text('.room-member-empty'), 'пусто');
});

test('timer: presets, the custom place and its window, Escape leaving the room up', async () => {
  const at = (base, turn, battle) => hosted({ settings: { ...Settings, turn_clock_base_sec: base, turn_clock_turn_sec: turn, turn_clock_battle_sec: battle } });
  await showRoom(at(600, 120, 180));
  assert.ok((await w.text('.room-summary')).includes('Обычные'));
  assert.ok((await w.text('.room-row-timer2')).includes('10 / +2 / +3 мин'));
  const fast = await lastArgs('lobby_update_room_settings', () => btn('Таймер: меньше').click());
  assert.deepEqual([fast.settings.turn_clock_base_sec, fast.settings.turn_clock_turn_sec, fast.settings.turn_clock_battle_sec], [300, 60, 120]);

  await showRoom(at(1200, 180, 300));
  const custom = await lastArgs('lobby_update_room_settings', () => btn('Таймер: больше').click());
  assert.deepEqual([custom.settings.turn_clock_base_sec, custom.settings.turn_clock_turn_sec, custom.settings.turn_clock_battle_sec], [660, 120, 180]);
  const win = w.page.locator('.custom-timer');
  await win.waitFor();
  await w.page.keyboard.press('Escape');
  await win.waitFor({ state: 'detached' });
  assert.equal(await roomShown(), true);

  await showRoom(at(630, 120, 180));
  assert.ok((await w.text('.room-summary')).includes('Свои'));
  await btn('Изменить').click();
  const base = w.page.getByRole('textbox', { name: 'Банк на партию, минут' });
  assert.equal(await base.inputValue(), '10.5');
  await base.fill('1,26');
  await w.page.getByRole('textbox', { name: 'Прибавка за ход, минут' }).fill('800');
  assert.ok((await w.text('.custom-timer')).includes('1.25 / +720 / +3 мин'));
  const sent = await lastArgs('lobby_update_room_settings', () => base.press('Enter'));
  assert.deepEqual([sent.settings.turn_clock_base_sec, sent.settings.turn_clock_turn_sec, sent.settings.turn_clock_battle_sec], [75, 43200, 180]);
  assert.deepEqual(JSON.parse(await w.page.evaluate(() => localStorage.getItem('turnClockCustom'))), { base: 75, turn: 43200, battle: 180 });
  await win.waitFor({ state: 'detached' });

  // The stored timer is used the next time the custom place is reached.
  await showRoom(at(1200, 180, 300));
  const again = await lastArgs('lobby_update_room_settings', () => btn('Таймер: больше').click());
  assert.equal(again.settings.turn_clock_base_sec, 75);
  assert.equal(await win.count(), 0);
});

test('member and loaded-game views are read-only; the world windows follow', async () => {
  const cases = [
    { what: 'member', r: joined(), start: false, borders: true, title: 'Настройки мира', note: 'Шаблон выбирает хозяин комнаты.' },
    {
      what: 'host of a loaded game',
      r: hosted({ settings: { ...Settings, load_save: { game_id: 'g1', turn: 5, continue_branch: true } } }),
      start: true,
      borders: false,
      title: 'Настройки мира (из сейва)',
      note: 'Мир берётся из сохранения.',
      badge: 'Загружено из сейва, ход 5',
    },
  ];
  for (const c of cases) {
    await showRoom(c.r);
    assert.equal(await w.page.locator('.room-summary .room-arrow').count(), 0, c.what);
    assert.equal(await btn('Туман').isDisabled(), true, c.what);
    assert.equal(await btn('Старт').count(), c.start ? 1 : 0, c.what);
    if (c.badge) {
      assert.equal(await w.text('.room-loaded-badge'), c.badge);
      assert.deepEqual(await w.texts('.room-member-text > .bitmap-text:nth-child(2)'), ['Сложность: из сейва', 'Сложность: из сейва']);
    } else {
      // Everyone's difficulty; our own with its picker.
      assert.deepEqual((await w.texts('.room-member-text')).map((t) => t.replace(/\s+/g, '')), ['AnnСложность:Опытный', 'БорисСложность:Эксперт']);
      assert.equal(await btn('Сложность: больше').count(), 1);
    }

    await btn('Настройки мира').click();
    const ws = w.page.locator('.world-settings');
    await ws.waitFor();
    assert.ok((await w.text('.world-settings')).startsWith(c.title), c.what);
    assert.equal(await w.page.locator('.ws-slider[aria-disabled="true"]').count(), 10);
    assert.equal(await btn('По умолчанию').isDisabled(), true);
    assert.equal(await btn('Границы: вперёд').isEnabled(), c.borders, c.what);
    if (c.borders) {
      await btn('Границы: вперёд').click();
      assert.equal(await w.page.evaluate(() => localStorage.getItem('mapBorders')), '3');
    }
    await w.page.keyboard.press('Escape');
    await ws.waitFor({ state: 'detached' });

    await btn('Шаблон: Гераника').click();
    const wt = w.page.locator('.world-template');
    await wt.waitFor();
    assert.equal(await w.text('.wt-note'), c.note);
    await btn('Обычный мир').click();
    assert.equal(await btn('Выбрать').count(), 0);
    await w.page.keyboard.press('Escape');
    await wt.waitFor({ state: 'detached' });
    assert.equal(await roomShown(), true);
  }
});

test('world windows of the host: sliders, map type, defaults, templates', async () => {
  await w.page.evaluate(() => localStorage.removeItem('mapBorders'));
  await showRoom(hosted());
  await btn('Настройки мира').click();
  const forest = w.page.getByRole('slider', { name: 'Леса' });
  const box = await forest.boundingBox();
  const sent = [];
  for (const x of [box.x + 1, box.x + box.width - 1, box.x + 5.5 + 64.5]) {
    const a = await lastArgs('lobby_update_room_settings', () => w.page.mouse.click(x, box.y + 10));
    sent.push(a.settings.map_forest);
    assert.deepEqual({ ...a.settings, map_forest: 2 }, Settings);
  }
  assert.deepEqual(sent, [0, 4, 2]);
  // The border picture starts from the room's value when nothing is stored.
  assert.match(await w.page.locator('.ws-border').getAttribute('src'), /border-2/);
  const type = await lastArgs('lobby_update_room_settings', () => btn('Тип карты: назад').click());
  assert.equal(type.settings.map_type, 2);
  const def = await lastArgs('lobby_update_room_settings', () => btn('По умолчанию').click());
  assert.deepEqual(def.settings, {
    ...Settings, map_type: 2, map_isles: 2, map_dissolve: 2, map_water: 2, map_forest: 3, map_hill: 2, map_swamp: 2,
    map_population: 2, map_neutrals: 4, map_resource: 2, map_site: 2,
  });
  assert.equal(await w.page.evaluate(() => localStorage.getItem('mapBorders')), '0');
  await btn('Принять').click();

  await btn('Шаблон: Гераника').click();
  assert.equal(await w.text('.wt-note'), 'Этот шаблон уже выбран для партии.');
  assert.equal(await w.page.locator('.wt-plaque.wt-chosen.wt-viewed').count(), 1);
  assert.equal(await btn('Выбрать').count(), 0);
  await btn('Обычный мир').click();
  assert.equal(await w.text('.wt-note'), '');
  const pick = await lastArgs('lobby_update_room_settings', () => btn('Выбрать').click());
  assert.deepEqual(pick.settings, { ...Settings, world_template: 0 });
  await w.page.locator('.world-template').waitFor({ state: 'detached' });
});

test('starts: the host with its display mode and error window; every member on "lobby:room_started"', async () => {
  await w.page.evaluate(() => localStorage.setItem('displayMode', '3'));
  await showRoom(hosted());
  assert.deepEqual(await lastArgs('lobby_launch_game', () => btn('Старт').click()), { roomId: RoomId, dispMode: 0 });
  await w.setAnswer('lobby_launch_game', { $error: 'нет файла игры' });
  await btn('Старт').click();
  await w.page.getByRole('alertdialog', { name: 'Ошибка' }).waitFor();
  const body = await w.text('.error-modal-body');
  assert.ok(body.startsWith('Не удалось запустить игру:') && body.endsWith('нет файла игры'), body);
  await w.page.keyboard.press('Escape');
  assert.equal(await roomShown(), true);

  // The member's page starts its client while it shows the lobby, and a failure is shown.
  await noRooms();
  await w.page.evaluate(() => localStorage.setItem('displayMode', '2'));
  const ev = { room_id: RoomId, seed: 4242, host_ip: '', members: [peer(1), SelfPeer] };
  assert.deepEqual(await lastArgs('lobby_spawn_vormu_client', () => w.emit('lobby:room_started', ev)), {
    hostIp: '', roomId: RoomId, seed: 4242, members: [peer(1), SelfPeer], dispMode: 2,
  });
  await w.setAnswer('lobby_spawn_vormu_client', { $error: 'unknown room' });
  await w.emit('lobby:room_started', ev);
  await w.page.getByRole('alertdialog', { name: 'Ошибка' }).waitFor();
  assert.equal(await w.text('.error-modal-body'), 'unknown room');
  await w.page.keyboard.press('Escape');
  assert.ok(w.consoleLines.some((l) => l.includes('[lobby] Клиент: unknown room')));
});

test('banner, put-aside, leaving, and the screen closing by itself', async () => {
  await showRoom(joined());
  await btn('В лобби').click();
  const banner = w.page.locator('.room-banner');
  await banner.waitFor();
  assert.equal(await w.text('.room-banner-text'), 'В комнате: Крепость (2/2)');
  await btn('Вернуться в комнату').click();
  await eventually(roomShown, 'back');
  await w.page.keyboard.press('Escape');
  await banner.waitFor();

  // A long title is fitted to the banner.
  await w.emit('lobby:rooms', [joined({ title: 'Очень длинное название комнаты для проверки', max_players: 3 })]);
  assert.match(await w.text('.room-banner-text'), /^В комнате: Очень дл\S*\.\.\. \(2\/3\)$/);

  await btn('Выйти').click();
  assert.equal((await w.text('.room-plaque-lines')).trim(), 'Точно выйти из комнаты?');
  assert.deepEqual(await lastArgs('lobby_leave_room', () => btn('Выйти').last().click()), {});
  await w.emit('lobby:rooms', [room(RoomId, 1, 'Ann', [ann])]);
  await banner.waitFor({ state: 'detached' });
  assert.equal(await roomShown(), false);

  // The host leaves the list's members: the screen goes without any click.
  await showRoom(hosted());
  await w.emit('lobby:rooms', [room(RoomId, 0, SelfName, [ann])]);
  await eventually(async () => !(await roomShown()), 'gone');
  assert.equal(await banner.count(), 0);
});

test('room chat: lines, names, sending in Russian, the text back on a failure', async () => {
  await showRoom(joined());
  await w.chat({ room_id: RoomId, from_peer_id: peer(1), from_name: 'Old name', text: 'привет', ts_ms: Date.now() - 1000 });
  await eventually(async () => (await w.texts('.room-chat .msg')).length === 1, 'line');
  assert.match((await w.texts('.room-chat .msg'))[0], /Ann:\s*привет$/);
  const input = w.page.getByRole('textbox', { name: 'Сообщение в чат комнаты' });
  await input.fill('  ход за мной  ');
  assert.deepEqual(await lastArgs('lobby_send_chat', () => input.press('Enter')), { text: 'ход за мной', roomId: RoomId, lang: 'ru' });
  assert.equal(await input.inputValue(), '');
  await w.setAnswer('lobby_send_chat', { $error: 'transport: down' });
  await input.fill('снова');
  await input.press('Enter');
  await eventually(async () => (await input.inputValue()) === 'снова', 'text back');
  await w.setAnswer('lobby_send_chat', null);
  await noRooms();
});
