// The players panel, the hover card, the player card with its plaques, relations and
// count poll, the identity cache and the match history, against the built page.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { SelfName, SelfPeer, closeBrowser, eventually, openLobby, peer, player, room } from './support/lobby_world.mjs';

const T0 = new Date(2026, 5, 1, 12, 0, 0).getTime();
const players = [
  player('Zed', 1),
  player('Ann', 2, { avatar_id: 'lords/07' }),
  player(' a N n ', 3),
  player(SelfName, 0),
  player('Bob', 4),
  player('bob', 5),
  player('Cat', 6),
  player('Troll', 7),
];
const me = { peer_id: SelfPeer, name: SelfName };

let w;
before(async () => {
  w = await openLobby({
    players,
    answers: { get_relations: { friends: ['Cat', SelfName], blacklist: ['Troll'] } },
    beforeGoto: async (page) => {
      await page.clock.install({ time: T0 });
      await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
    },
  });
  await eventually(async () => (await w.calls('get_relations')).length > 0, 'relations');
});
after(async () => {
  await w?.close();
  await closeBrowser();
});

const card = () => w.page.getByRole('dialog', { name: 'Об игроке' });
const rowOf = (name) => w.byText('.players-list li', name);
const plaques = async () =>
  w.page.$$eval('.opp-plaque', (els) => els.map((e) => `${e.getAttribute('aria-label')}${e.disabled ? ' (off)' : ''}`));
async function openCard(name) {
  await (await rowOf(name)).click();
  await card().waitFor();
}
async function closeCard() {
  await w.page.keyboard.press('Escape');
  await card().waitFor({ state: 'detached' });
}

test('the list: one entry per name, own first, friends next, search, count', async () => {
  assert.deepEqual(await w.texts('.player-name'), [SelfName, 'Cat', 'Zed', 'Ann', 'Bob', 'Troll']);
  assert.equal(await w.text('.players-header'), 'Игроков онлайн:6');
  const search = w.page.getByRole('textbox', { name: 'Поиск' });
  for (const [q, want] of [
    ['  AN ', ['Ann']],
    ['o', [SelfName === 'Борис' ? null : SelfName, 'Bob', 'Troll'].filter(Boolean)],
    ['nobody', []],
    ['', [SelfName, 'Cat', 'Zed', 'Ann', 'Bob', 'Troll']],
  ]) {
    await search.fill(q);
    assert.deepEqual(await w.texts('.player-name'), want, q);
    assert.equal(await w.text('.players-header'), 'Игроков онлайн:6');
  }
  assert.equal(await (await rowOf(SelfName)).locator('.player-badge').isDisabled(), true);
  await (await rowOf('Ann')).locator('.player-badge').click();
  assert.equal(await card().count(), 0, 'the message button opens no card');
  // It opens the conversation instead; Escape closes it again.
  await w.page.locator('.dm-window').waitFor();
  await w.page.keyboard.press('Escape');
  await w.page.locator('.dm-window').waitFor({ state: 'detached' });
});

test('the card’s plaques follow who the player is and where the rooms are', async () => {
  const base = ['Написать сообщение', 'Присоединиться к игре (off)', 'Добавить в друзья', 'В чёрный список', 'История игр', 'Копировать имя'];
  const cases = [
    { who: SelfName, rooms: [], want: ['Написать сообщение (off)', 'Присоединиться к игре (off)', 'Убрать из друзей (off)', 'В чёрный список (off)', 'История игр', 'Копировать имя'] },
    { who: 'Cat', rooms: [], want: [base[0], base[1], 'Убрать из друзей', base[3], base[4], base[5]] },
    { who: 'Troll', rooms: [], want: [base[0], base[1], base[2], 'Убрать из чёрного списка', base[4], base[5]] },
    { who: 'Ann', rooms: [room('r1', 2, 'Ann', [{ peer_id: peer(2), name: 'Ann' }])], want: [base[0], 'Присоединиться к игре', ...base.slice(2)] },
    { who: 'Ann', rooms: [room('r1', 2, 'Ann', [{ peer_id: peer(2), name: 'Ann' }, { peer_id: peer(9), name: 'X' }])], want: base },
    { who: 'Ann', rooms: [room('r1', 0, SelfName, [me, { peer_id: peer(2), name: 'Ann' }], { max_players: 3 })], want: base },
    { who: 'Bob', rooms: [room('mine', 0, SelfName, [me])], want: [base[0], 'Пригласить в игру', ...base.slice(2)] },
    { who: 'Bob', rooms: [room('theirs', 2, 'Ann', [{ peer_id: peer(2), name: 'Ann' }, me], { max_players: 3 })], want: base },
  ];
  for (const c of cases) {
    await w.emit('lobby:rooms', c.rooms);
    if (c.rooms.some((r) => r.members.some((m) => m.peer_id === SelfPeer))) await w.putAside();
    await openCard(c.who);
    assert.deepEqual(await plaques(), c.want, `${c.who} with ${c.rooms.map((r) => r.room_id)}`);
    await closeCard();
  }
  await w.emit('lobby:rooms', []);
});

test('join and invite close the card and do their work; a failed invitation shows its error', async () => {
  await w.emit('lobby:rooms', [room('r1', 2, 'Ann', [{ peer_id: peer(2), name: 'Ann' }])]);
  await openCard('Ann');
  await w.page.getByRole('button', { name: 'Присоединиться к игре' }).click();
  await card().waitFor({ state: 'detached' });
  await eventually(async () => (await w.calls('lobby_join_room')).some((c) => c.args.roomId === 'r1'), 'joined');

  await w.emit('lobby:rooms', [room('mine', 0, SelfName, [me], { title: 'Моя игра' })]);
  await w.putAside();
  await w.setAnswer('lobby_send_private', { $error: 'получатель не найден' });
  await openCard('Bob');
  await w.page.getByRole('button', { name: 'Пригласить в игру' }).click();
  await card().waitFor({ state: 'detached' });
  const [sent] = await eventually(async () => w.calls('lobby_send_private'), 'invitation');
  assert.deepEqual(sent.args, { toName: 'Bob', text: 'Приглашаю в свою игру!', roomId: 'mine', roomTitle: 'Моя игра' });
  await w.page.getByRole('alertdialog', { name: 'Ошибка' }).waitFor();
  assert.equal(await w.text('.error-modal-body'), 'получатель не найден');
  await w.page.keyboard.press('Escape');

  await openCard('Bob');
  await w.page.getByRole('button', { name: 'Написать сообщение' }).click();
  await card().waitFor({ state: 'detached' });
  await w.page.locator('.dm-window').waitFor();
  await w.page.keyboard.press('Escape');
  await w.page.locator('.dm-window').waitFor({ state: 'detached' });
  await w.emit('lobby:rooms', []);
});

test('the friend count: at once, every 5 s, superseded answers dropped', async () => {
  await w.setAnswer('get_friend_count', { $hold: true });
  const asked = async () => (await w.calls('get_friend_count')).map((c) => c.args.peer);
  const before = (await asked()).length;
  const label = () => w.text('.opp-modal-label >> nth=2');
  await openCard('Zed');
  assert.equal(await label(), '-');
  await closeCard();
  await openCard('Bob');
  assert.deepEqual((await asked()).slice(before), ['Zed', 'Bob']);
  // Held calls are numbered from the first one made while held: Zed's is 0, Bob's 1.
  await w.page.evaluate(() => window.__vormuScript.settle('get_friend_count', 0, { value: 40 }));
  await w.page.waitForTimeout(50);
  assert.equal(await label(), '-', 'Zed’s answer is not Bob’s');
  await w.page.evaluate(() => window.__vormuScript.settle('get_friend_count', 1, { value: 0 }));
  await eventually(async () => (await label()) === '+0', '+0');
  await w.page.clock.fastForward(5000);
  await eventually(async () => (await asked()).length === before + 3, 'poll');
  await closeCard();
  await w.setAnswer('get_friend_count', 3);
});

test('relation toggles change the lists and the count at once; a failure reloads the lists', async () => {
  await openCard('Bob');
  const label = () => w.text('.opp-modal-label >> nth=2');
  await eventually(async () => (await label()) === '+3', 'count');
  const since = (await w.calls('set_relation')).length;
  await w.page.getByRole('button', { name: 'Добавить в друзья' }).click();
  assert.equal(await label(), '+4');
  await w.page.getByRole('button', { name: 'В чёрный список' }).click();
  assert.equal(await label(), '+3');
  await w.page.getByRole('button', { name: 'Добавить в друзья' }).waitFor();
  const calls = (await w.calls('set_relation')).slice(since).map((c) => c.args);
  assert.deepEqual(calls, [
    { owner: SelfName, peer: 'Bob', kind: 'friend', on: true },
    { owner: SelfName, peer: 'Bob', kind: 'black', on: false },
    { owner: SelfName, peer: 'Bob', kind: 'black', on: true },
    { owner: SelfName, peer: 'Bob', kind: 'friend', on: false },
  ]);
  assert.ok(!(await w.texts('.player-name')).slice(0, 3).includes('Bob'), 'no longer listed among friends');

  const reloads = (await w.calls('get_relations')).length;
  await w.setAnswer('set_relation', { $error: 'сервер не ответил (таймаут)' });
  await w.setAnswer('get_relations', { friends: ['Cat', 'Bob'], blacklist: [] });
  await w.page.getByRole('button', { name: 'Убрать из чёрного списка' }).click();
  await eventually(async () => (await w.calls('get_relations')).length === reloads + 1, 'reload');
  await w.page.getByRole('button', { name: 'Убрать из друзей' }).waitFor();
  assert.ok(w.consoleLines.some((l) => l.includes('[lobby] set_relation failed:')));
  await w.setAnswer('set_relation', null);
  await closeCard();
});

test('copying the name shows "Скопировано" for 1.5 s', async () => {
  await openCard('Ann');
  await w.page.getByRole('button', { name: 'Копировать имя' }).click();
  await w.page.getByRole('button', { name: 'Скопировано' }).waitFor();
  assert.equal(await w.page.evaluate(() => navigator.clipboard.readText()), 'Ann');
  await w.page.clock.fastForward(1600);
  await w.page.getByRole('button', { name: 'Копировать имя' }).waitFor();
  await closeCard();
});

test('match history: exact names, newest first, late results dropped, Escape before the card', async () => {
  const game = (id, t, names, title = '') => ({ game_id: id, updated_unix: t, last_turn: t % 50, title, players: names.map((name, slot) => ({ slot, name })) });
  const saves = [game('g1', 1700000000, ['Ann', SelfName]), game('g2', 1700000100, ['ann']), game('g3', 1700000500, [SelfName, 'Ann'], '  Битва  ')];
  await w.setAnswer('list_autosaves', { $hold: true });
  await openCard('Ann');
  const history = w.page.getByRole('dialog', { name: 'История игр' });
  await w.page.getByRole('button', { name: 'История игр' }).click();
  await history.waitFor();
  await w.page.getByRole('img', { name: 'Загрузка...' }).waitFor();
  await w.page.keyboard.press('Escape');
  await history.waitFor({ state: 'detached' });
  assert.equal(await card().count(), 1, 'Escape closed the history first');
  await w.page.getByRole('button', { name: 'История игр' }).click();
  await w.page.evaluate((v) => window.__vormuScript.settle('list_autosaves', 0, { value: v }), []);
  await w.page.waitForTimeout(50);
  assert.equal(await w.page.getByRole('img', { name: 'Загрузка...' }).count(), 1, 'the closed dialog’s answer is dropped');
  await w.page.evaluate((v) => window.__vormuScript.settle('list_autosaves', 1, { value: v }), saves);
  await eventually(async () => (await w.page.locator('.history-row').count()) === 2, 'rows');
  const rows = await w.texts('.history-row');
  assert.ok(rows[0].startsWith('Битва') && rows[0].endsWith('ход 0'), rows[0]);
  assert.ok(rows[1].startsWith('vs Ann') && rows[1].includes('2023'), rows[1]);
  assert.equal(await w.text('.history-sub'), 'vs Ann');
  await w.page.keyboard.press('Escape');
  await w.page.keyboard.press('Escape');
  await card().waitFor({ state: 'detached' });

  await w.setAnswer('list_autosaves', { $error: 'not available in this build: list_autosaves' });
  await openCard('Ann');
  await w.page.getByRole('button', { name: 'История игр' }).click();
  await eventually(async () => (await w.text('.history-list')) === 'Нет сохранённых партий с этим игроком', 'empty');
  await w.page.keyboard.press('Escape');
  await closeCard();
});

test('the hover card: 700 ms over a name, one count per name, above the name near the bottom', async () => {
  for (let i = 0; i < 40; i += 1)
    await w.chat({ from_peer_id: peer(2), from_name: 'Ann', text: `line ${i}`, ts_ms: T0 - 1000 + i });
  const names = w.page.locator('.chat-messages .msg > .chat-name');
  const countsBefore = (await w.calls('get_friend_count')).length;
  // A low window: a card below the last name would pass its bottom edge.
  await w.page.setViewportSize({ width: 1920, height: 800 });
  await w.page.locator('.chat-messages').evaluate((el) => (el.scrollTop = el.scrollHeight));
  await w.page.waitForTimeout(100);
  const last = names.last();
  const lastBox = await last.boundingBox();
  assert.ok(lastBox.y + lastBox.height + 6 + 200 > 800 - 8, `the name is low enough: ${lastBox.y}`);
  // Only the fast-forwards move the page's time here: on a loaded machine the real time
  // between the steps would show the card early.
  await w.page.clock.pauseAt(await w.page.evaluate(() => Date.now() + 1000));
  await last.hover();
  await w.page.clock.fastForward(650);
  assert.equal(await w.page.locator('.opp-mini').count(), 0);
  await w.page.clock.fastForward(100);
  const mini = w.page.locator('.opp-mini');
  await mini.waitFor();
  const name = await last.boundingBox();
  const box = await mini.boundingBox();
  assert.ok(Math.abs(box.x - Math.max(8, name.x)) <= 1, `at the name's left edge: ${box.x} vs ${name.x}`);
  assert.ok(Math.abs(box.y - (name.y - 206)) <= 1, `above the name: ${box.y} vs ${name.y}`);
  assert.deepEqual(await w.texts('.opp-mini-label'), ['Ann', '-', '+3', '-']);
  assert.equal((await w.calls('get_friend_count')).length, countsBefore + 1);
  await w.page.mouse.move(5, 5);
  await mini.waitFor({ state: 'detached' });

  // At the top of the list the card hangs below the name.
  await w.page.locator('.chat-messages').evaluate((el) => (el.scrollTop = 0));
  // The lines near the top are drawn on the scroll; until then the first name is one further down.
  await w.page.waitForFunction(() => !document.querySelector('.chat-messages .msg')?.classList.contains('msg-far'));
  const top = names.first();
  await top.hover();
  await w.page.clock.fastForward(750);
  await mini.waitFor();
  const a = await top.boundingBox();
  const b = await mini.boundingBox();
  assert.ok(Math.abs(b.y - (a.y + a.height + 6)) <= 1, `below the name: ${b.y} vs ${a.y + a.height}`);
  await w.page.mouse.move(5, 5);
  await w.page.setViewportSize({ width: 1920, height: 1080 });
  await w.page.clock.resume();
});

test('the identity cache learns the avatars and flags of names that matter, writes once for a burst, and takes any name', async () => {
  await w.page.evaluate(() => {
    window.__cacheWrites = 0;
    const set = Storage.prototype.setItem;
    Storage.prototype.setItem = function (k, v) {
      if (k === 'peerIdentityCache') window.__cacheWrites += 1;
      return set.call(this, k, v);
    };
  });
  const odd = [player('__proto__', 20, { avatar_id: 'lords/09' }), player('constructor', 21, { avatar_id: 'lords/10', flag_sign: 7 }), player('Blank', 22, { avatar_id: '' })];
  // Senders of the lines the chat holds are names that matter.
  for (const [i, p] of odd.entries()) await w.chat({ from_peer_id: p.peer_id, from_name: p.name, text: 'hi', ts_ms: T0 + 100 + i });
  await w.emit('lobby:players', [...players, ...odd]);
  await w.emit('lobby:players', [...players, ...odd]);
  await w.page.clock.runFor(5000);
  // Read in the page: an own "__proto__" key would not survive the trip to this process.
  const stored = await w.page.evaluate(() => {
    const cache = JSON.parse(localStorage.getItem('peerIdentityCache'));
    return {
      writes: window.__cacheWrites,
      proto: Object.hasOwn(cache, '__proto__') ? Object.getOwnPropertyDescriptor(cache, '__proto__').value : null,
      ctor: Object.hasOwn(cache, 'constructor') ? cache.constructor : null,
      blank: Object.hasOwn(cache, 'Blank'),
      polluted: {}.avatar_id !== undefined || Object.prototype.c1 !== undefined,
    };
  });
  assert.equal(stored.writes, 1);
  assert.equal(stored.polluted, false);
  assert.deepEqual(stored.proto, { avatar_id: 'lords/09', c1: 1, c2: 2, sign: 3 });
  assert.deepEqual(stored.ctor, { avatar_id: 'lords/10', c1: 1, c2: 2, sign: 7 });
  assert.equal(stored.blank, false);

  // Offline, the card of "__proto__" still finds its picture in the cache.
  await w.emit('lobby:players', players);
  await w.chat({ from_peer_id: peer(20), from_name: '__proto__', text: 'offline now', ts_ms: T0 + 5000 });
  // Older than the lines so far, it lands above the view: scrolled to, as a reader would.
  await w.page.locator(`.chat-messages .msg[data-entry-key="${T0 + 5000}-${peer(20)}"]`).scrollIntoViewIfNeeded();
  await (await w.byText('.chat-messages .msg', 'offline now', { exact: false })).locator('.chat-name').first().click();
  await card().waitFor();
  assert.match(await w.page.locator('.opp-icon-avatar-img').getAttribute('src'), /lords(%2F|\/)09/);
  await closeCard();
});

// Names that sort before the own one or are the own one in another case or spacing, and names no
// player may take: the own row is the own peer id's, first, with its badge, and counted once.
test('the own row is the own peer id’s whatever names the others take', async () => {
  await w.emit('lobby:players', [
    player(` ${SelfName}`, 11),
    player(SelfName.toLowerCase(), 12),
    player('', 13),
    player('Al\u0000fa', 14),
    player(SelfName, 0),
    player('Ann', 2),
  ]);
  await eventually(async () => (await w.text('.players-header')) === 'Игроков онлайн:2', 'the new list');
  assert.deepEqual(await w.texts('.player-name'), [SelfName, 'Ann']);
  assert.equal(await w.page.locator('.players-list .player-badge-self').count(), 1);
  assert.equal(await w.page.locator(`.players-list li[data-entry-key="${SelfPeer}"] .player-badge-self`).count(), 1);
  await w.emit('lobby:players', players);
});
