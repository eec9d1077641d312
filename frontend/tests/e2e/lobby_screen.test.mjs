// The lobby screen against the built page: the rooms list and its clicks, the menu, the top
// bar, and text from other players that must stay text.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { SelfName, SelfPeer, closeBrowser, eventually, openLobby, peer, player, room } from './support/lobby_world.mjs';

const Evil = '<b>x</b><img src=x onerror=alert(1)>';
const me = { peer_id: SelfPeer, name: SelfName };
const them = (n, name = `P${n}`) => ({ peer_id: peer(n), name });

let w;
before(async () => {
  w = await openLobby({ players: [player(SelfName, 0), player('Ann', 1), player(Evil, 2)] });
});
after(async () => {
  await w?.close();
  await closeBrowser();
});

const rowTexts = () => w.texts('.games-list .game-row');
const rowClasses = () => w.page.$$eval('.games-list .game-row', (els) => els.map((e) => e.className));

test('an empty rooms list shows one inert row', async () => {
  await w.emit('lobby:rooms', []);
  assert.deepEqual(await rowTexts(), ['Нет открытых игр']);
  const row = w.page.locator('.game-row-empty');
  await row.click();
  await row.dblclick();
  assert.equal((await w.calls('lobby_join_room')).length, 0);
  assert.equal(await w.page.locator('.game-row.selected').count(), 0);
});

test('in English the empty rooms list says so in English', async () => {
  const en = await openLobby({ storage: { uiLang: 'en' } });
  try {
    await en.emit('lobby:rooms', []);
    assert.deepEqual(await en.texts('.games-list .game-row'), ['No open games']);
  } finally {
    await en.close();
  }
});

test('rooms list rows, clicks and joins', async () => {
  const rooms = [
    room('r-full', 1, 'Ann', [them(1, 'Ann'), them(3)]),
    room('r-mine', 0, SelfName, [me]),
    room('r-open', 4, 'Dan', [them(4, 'Dan')], { max_players: 3 }),
    room('r-evil', 2, Evil, [them(2, Evil)], { title: Evil }),
  ];
  await w.emit('lobby:rooms', rooms);
  // Our own hosted room is current: its screen shows until it is put aside.
  await w.putAside();
  const texts = await rowTexts();
  assert.equal(texts.length, 4);
  assert.match(texts[0], /^-\s*Ann\s*Room r-full\s*2\/2$/);
  assert.match(texts[2], /Dan\s*Room r-open\s*1\/3$/);
  assert.ok(texts[3].includes(`${Evil}`) && texts[3].endsWith('1/2'), texts[3]);
  assert.deepEqual(
    (await rowClasses()).map((c) => c.includes('game-row-mine')),
    [false, true, false, false],
  );

  const rows = w.page.locator('.games-list .game-row');

  const cases = [
    { what: 'click selects', act: () => rows.nth(2).click(), selected: 2, joins: [] },
    { what: 'double-click joins another host’s room', act: () => rows.nth(2).dblclick(), selected: 2, joins: ['r-open'] },
    // A click on our own room brings its screen back; its double-click joins nothing.
    { what: 'own room', act: () => rows.nth(1).dblclick(), selected: 1, joins: [], screen: true },
  ];
  for (const c of cases) {
    const before = (await w.calls('lobby_join_room')).length;
    await c.act();
    if (c.screen) await w.putAside();
    await eventually(async () => {
      const cls = await rowClasses();
      return cls[c.selected]?.includes('selected') && cls.filter((x) => x.includes('selected')).length === 1;
    }, c.what);
    const joins = (await w.calls('lobby_join_room')).slice(before).map((x) => x.args.roomId);
    assert.deepEqual(joins, c.joins, c.what);
  }

  // A full room is listed and can be tried: the refusal shows unchanged, the selection stays.
  await w.setAnswer('lobby_join_room', { $error: 'Комната заполнена' });
  await rows.nth(2).click();
  await rows.nth(0).dispatchEvent('dblclick');
  const dialog = w.page.getByRole('alertdialog', { name: 'Ошибка' });
  await dialog.waitFor();
  assert.ok((await w.text('.error-modal')).includes('Комната заполнена'));
  assert.ok((await rowClasses())[2].includes('selected'));
  assert.ok(w.consoleLines.some((l) => l.includes('[lobby] Ошибка: Комната заполнена')));
  await w.page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  await w.setAnswer('lobby_join_room', null);

  // A room we joined but do not host is joined again on a double-click.
  await w.emit('lobby:rooms', [room('r-joined', 4, 'Dan', [them(4, 'Dan'), me], { max_players: 3 })]);
  await w.putAside();
  const before2 = (await w.calls('lobby_join_room')).length;
  await rows.nth(0).dblclick();
  await eventually(async () => (await w.calls('lobby_join_room')).length === before2 + 1, 'join again');
});

test('other players’ names, lines and titles stay text', async () => {
  await w.emit('lobby:rooms', [room('r-evil', 2, Evil, [them(2, Evil)], { title: Evil })]);
  await w.chat({ from_peer_id: peer(2), from_name: Evil, text: Evil, ts_ms: Date.now() });
  let dialogs = 0;
  w.page.on('dialog', (d) => {
    dialogs += 1;
    d.dismiss();
  });
  await eventually(async () => (await w.texts('.chat-messages .msg')).some((t) => t.includes(Evil)), 'chat line');
  const texts = [...(await w.texts('.players-list li')), ...(await rowTexts()), ...(await w.texts('.chat-messages .msg'))];
  assert.equal(texts.filter((t) => t.includes(Evil)).length, 3, texts.join('\n'));
  assert.ok(texts.some((t) => t.split(Evil).length === 3), 'host name and title of the room row');
  assert.equal(await w.page.locator('.lobby b, .lobby img[src="x"]').count(), 0);
  assert.equal(dialogs, 0);
});

test('top bar: own name, avatar, stats and the messages tooltip', async () => {
  assert.equal(await w.text('.profile > .bitmap-text'), SelfName);
  const avatar = w.page.getByRole('button', { name: 'Открыть профиль' });
  assert.equal(await avatar.isEnabled(), true);
  assert.match(await avatar.getAttribute('style'), /lords(%2F|\/)03/);
  assert.deepEqual(await w.page.$$eval('.stat', (els) => els.map((e) => e.dataset.tip)), ['Рейтинг', 'Количество матчей']);
  assert.deepEqual(await w.texts('.stat'), ['10', '10']);
  const messages = w.page.getByRole('button', { name: 'Личные сообщения' });
  assert.equal(await messages.getAttribute('data-tip'), 'Личные сообщения (Ctrl+M)');
});

test('the menu: nine items, each doing its own thing', async () => {
  const menu = w.page.getByRole('dialog', { name: 'Меню' });
  const open = async () => {
    if (!(await menu.isVisible())) await w.page.getByRole('button', { name: 'Меню' }).click();
    await menu.waitFor();
  };
  await open();
  assert.deepEqual(await w.texts('.menu-modal button'), [
    'Звук: вкл',
    'Настройки',
    'О проекте',
    'Vk',
    'Telegram',
    'Правила онлайн игры',
    'Сменить аккаунт',
    'Свернуть',
    'Выйти',
  ]);
  const item = (n) => w.page.locator('.menu-modal button').nth(n);
  const since = async (name, fn) => {
    const n = (await w.calls(name)).length;
    await fn();
    return eventually(async () => (await w.calls(name)).slice(n), name);
  };
  const log = async (kind, fn) => {
    const n = (await w.log()).length;
    await fn();
    return eventually(async () => (await w.log()).slice(n).filter((e) => e.name === kind), kind);
  };

  // The sound switch flips its label and stays open.
  await item(0).click();
  assert.equal(await w.text('.menu-modal button'), 'Звук: выкл');
  assert.equal(await w.page.evaluate(() => localStorage.getItem('soundOn')), '0');
  await item(0).click();
  assert.equal(await w.text('.menu-modal button'), 'Звук: вкл');

  for (const n of [2, 5]) {
    await open();
    await item(n).click();
    const info = w.page.getByRole('alertdialog', { name: 'Vormu Talisbern' });
    await info.waitFor();
    assert.equal(await w.text('.error-modal-body'), 'В разработке');
    assert.equal(await menu.count(), 0);
    await w.page.keyboard.press('Escape');
    await info.waitFor({ state: 'detached' });
  }
  const urls = [];
  for (const n of [3, 4]) {
    await open();
    const [opened] = await log('openUrl', () => item(n).click());
    urls.push(opened.args.url);
  }
  assert.deepEqual(urls, ['https://vk.com/vormu_talisbern', 'https://t.me/vormu_talisbern']);

  await open();
  await log('window.minimize', () => item(7).click());
  await menu.waitFor({ state: 'detached' });
  await open();
  await since('quit_app', () => item(8).click());

  // Escape closes the open menu, and opens it when nothing else is open.
  await open();
  await w.page.keyboard.press('Escape');
  await menu.waitFor({ state: 'detached' });
  await w.page.keyboard.press('Escape');
  await menu.waitFor();
  await w.page.locator('.modal-backdrop').dispatchEvent('click');
  await menu.waitFor({ state: 'detached' });

  // Last: the sign-out brings the login window back.
  await open();
  await since('account_logout', () => item(6).click());
  await eventually(async () => (await w.frameState()) === 'signed-out', 'signed out');
});
