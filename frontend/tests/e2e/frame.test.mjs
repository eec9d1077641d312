// The page frame against the built page: start-up order, the ready signal, sign-in, the
// lobby entry and the fatal hub error, through the scripted bridge with held answers.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { account, eventually, profile, startup } from './support/frame_world.mjs';
import { closeBrowser, openPage } from './support/page_fixture.mjs';

after(closeBrowser);

test('the three start-up calls go together; the update waits for the install; one lobby_start while the update is held', async () => {
  const w = await openPage(
    startup({ get_install_info: { $hold: true }, check_and_update: { $hold: true }, account_cached: { account_id: 'a1', nick: 'Нейт' }, lobby_start: profile }),
  );
  try {
    const { page } = w;
    await eventually(async () => (await w.calls('get_install_info')).length === 1, 'get_install_info');
    const names = (await w.calls()).map((c) => c.name);
    for (const n of ['get_profile', 'account_cached', 'get_install_info']) assert.ok(names.includes(n), n);
    assert.equal((await w.calls('check_and_update')).length, 0, 'no update before the install is settled');

    await eventually(async () => (await w.calls('lobby_start')).length === 1, 'lobby_start');
    const [entry] = await w.calls('lobby_start');
    assert.equal(entry.args.nickname, 'Нейт');
    assert.equal(entry.args.avatarIds.length, 82);

    await w.settle('get_install_info', 0, { value: { root: '/games', needs_choice: false } });
    await eventually(async () => (await w.calls('check_and_update')).length === 1, 'check_and_update');
    assert.equal((await w.calls('install_dir')).length, 0, 'install_dir only after check_and_update');
    await w.settle('check_and_update', 0, { value: null });
    await eventually(async () => (await w.calls('install_dir')).length === 1, 'install_dir');
    assert.equal((await w.calls('lobby_start')).length, 1);

    // The four store events in sequence, each after the previous one.
    const listens = (await w.log()).filter((e) => e.kind === 'listen').map((e) => e.name);
    assert.deepEqual(
      listens.filter((n) => ['lobby:self', 'lobby:players', 'lobby:rooms', 'lobby:chat'].includes(n)),
      ['lobby:self', 'lobby:players', 'lobby:rooms', 'lobby:chat'],
    );
    assert.equal(await page.title(), 'Vormu Talisbern - Lobby');
  } finally {
    await w.close();
  }
});

test('a refused subscription stops the rest of the four', async () => {
  const w = await openPage({ ...startup(), listens: { 'lobby:players': { $error: 'no' } } });
  try {
    await eventually(async () => (await w.calls('check_and_update')).length === 1, 'update run');
    const listens = (await w.log()).filter((e) => e.kind === 'listen').map((e) => e.name);
    assert.ok(listens.includes('lobby:players'));
    assert.ok(!listens.includes('lobby:rooms') && !listens.includes('lobby:chat'), listens.join(' '));
    assert.ok(w.consoleLines.some((l) => l.includes('[lobby] event subscribe failed:')));
  } finally {
    await w.close();
  }
});

test('the ready signal goes once: on the install dialog or the first telling update phase', async () => {
  const w = await openPage(startup({ check_and_update: { $hold: true } }));
  try {
    await eventually(async () => (await w.calls('check_and_update')).length === 1, 'update run');
    for (const phase of ['check', 'launcher']) await w.emit('update:progress', { phase, current: 0, total: 0, file: '' });
    assert.equal((await w.calls('frontend_ready')).length, 0, 'check and launcher do not show the window');
    for (const phase of ['launcher_ok', 'download', 'done']) await w.emit('update:progress', { phase, current: 0, total: 1, file: '' });
    await w.page.waitForLoadState('networkidle');
    assert.equal((await w.calls('frontend_ready')).length, 1);
  } finally {
    await w.close();
  }
});

test('a failing profile load stays on the loading splash and never enters the lobby', async () => {
  const w = await openPage(startup({ get_profile: { $error: 'poisoned lock: another task failed inside' }, account_cached: { account_id: 'a', nick: 'n' } }));
  try {
    await eventually(async () => w.consoleLines.some((l) => l.includes('[lobby] profile load failed:')), 'console line');
    assert.equal(await w.frameState(), 'loading-profile');
    assert.equal((await w.calls('lobby_start')).length, 0);
  } finally {
    await w.close();
  }
});

test('a fatal hub error stops the lobby and brings the login window back', async () => {
  const w = await openPage(startup({ account_cached: { account_id: 'a', nick: 'n' }, lobby_start: profile }));
  try {
    await eventually(async () => (await w.frameState()) === 'connecting', 'connecting');
    await w.emit('lobby:self', { peer_id: '00000000-0000-0000-0000-000000000001', name: 'n' });
    await eventually(async () => (await w.frameState()) === 'lobby', 'lobby');
    await w.emit('lobby:hub_fatal', '');
    await eventually(async () => (await w.frameState()) === 'signed-out', 'signed out');
    assert.equal((await w.calls('lobby_stop')).length, 1);
    await w.page.getByRole('alertdialog', { name: 'Ошибка' }).waitFor();
  } finally {
    await w.close();
  }
});

test('everything comes from the page origin: the data files, the fonts, the pictures; no web-font service', async () => {
  const w = await openPage(startup());
  try {
    const { page } = w;
    await page.getByRole('button', { name: 'Войти' }).waitFor();
    const lengths = await page.evaluate(async () => {
      const get = async (key) => (await (await fetch(key)).json()).length;
      return [await get('/avatars/manifest.json'), await get('/herbs/manifest.json')];
    });
    assert.deepEqual(lengths, [82, 116]);
    // The text fonts load once text is set in them.
    await page.evaluate(() => Promise.all(["16px 'Forum'", "600 16px 'Cormorant Garamond'", "13px 'VormuPixel'"].map((f) => document.fonts.load(f, 'Вход'))));
    await page.waitForLoadState('networkidle');
    // The lobby's media (music, pictures) come from the media base: the update server's,
    // then the install root's media folder. Nothing else leaves the page origin.
    const server = `https://${await page.evaluate(() => window.vormu.serverHost)}/updates/files/lobby_media/`;
    const isMedia = (u) => u.startsWith(server) || u.startsWith('vormu-media://localhost/%2Fgames%2Flobby_media%2F');
    const foreign = w.requested.filter((u) => !u.startsWith(w.server.origin + '/') && !u.startsWith('data:') && !isMedia(u));
    assert.deepEqual(foreign, []);
    assert.ok(w.server.requests.some((k) => /^\/assets\/forum-cyrillic-400-normal-[\w-]{8}\.woff2$/.test(k)), w.server.requests.join(' '));
    assert.ok(w.server.requests.some((k) => /^\/assets\/VormuPixel-[\w-]{8}\.ttf$/.test(k)));
    const failed = await page.evaluate(() =>
      performance.getEntriesByType('resource').filter((e) => e.responseStatus >= 400).map((e) => e.name),
    );
    assert.deepEqual(failed, []);
    assert.deepEqual(w.consoleLines.filter((l) => l.startsWith('pageerror')), []);
  } finally {
    await w.close();
  }
});

test('the error window keeps line breaks and breaks a word longer than its box', async () => {
  const long = 'x'.repeat(120);
  const w = await openPage(startup({ account_cached: account, lobby_start: { $error: `первая строка\n${long}` } }));
  try {
    const { page } = w;
    await page.getByRole('alertdialog', { name: 'Ошибка' }).waitFor();
    assert.equal(await page.locator('.error-modal-line').count(), 2);
    assert.equal(await w.pixelText('.error-modal-line:nth-child(1)'), 'первая строка');
    assert.equal(await w.pixelText('.error-modal-line:nth-child(2)'), long);
    const inside = await page.evaluate(() => {
      const box = document.querySelector('.error-modal').getBoundingClientRect();
      return Array.from(document.querySelectorAll('.error-modal-body .bitmap-char')).every((c) => c.getBoundingClientRect().right <= box.right);
    });
    assert.ok(inside, 'every glyph stays inside the window');
    const width = await page.evaluate(() => document.querySelector('.error-modal').getBoundingClientRect().width);
    assert.ok(width <= 540 && width >= 360, String(width));
  } finally {
    await w.close();
  }
});
