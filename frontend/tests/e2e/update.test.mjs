// The install and update screens against the built page: the install-folder dialog, the
// update overlay through its phases, and the availability poll with its toast and forced
// countdown on Playwright's clock.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { account, eventually, profile, startup } from './support/frame_world.mjs';
import { closeBrowser, openPage } from './support/page_fixture.mjs';

after(closeBrowser);

const MiB = 1048576;
const overlay = (w) => w.page.locator('.update-overlay');

// The poll starts with the update run, once the install is settled: settling it on the
// paused clock starts the poll at a known time.
async function settleInstall(w) {
  await eventually(async () => (await w.calls('get_install_info')).length === 1, 'get_install_info');
  await w.settle('get_install_info', 0, { value: { root: '/games', needs_choice: false } });
  await eventually(async () => (await w.calls('check_and_update')).length === 1, 'update run');
}

test('the install dialog: ready at once, no blank path, the path sent as typed, a failure shown beneath it', async () => {
  const w = await openPage(
    startup({
      get_install_info: { root: 'C:\\Games\\Vormu', needs_choice: true },
      pick_install_folder: null,
      set_install_root: { $error: 'создать /x: Permission denied' },
    }),
  );
  try {
    const { page } = w;
    const path = page.getByRole('textbox', { name: 'Куда скачать файлы игры?' });
    await path.waitFor();
    assert.equal(await path.inputValue(), 'C:\\Games\\Vormu');
    await eventually(async () => (await w.calls('frontend_ready')).length === 1, 'ready on the dialog');

    await page.getByRole('button', { name: 'Обзор…' }).click();
    await eventually(async () => (await w.calls('pick_install_folder')).length === 1, 'picker');
    assert.equal(await path.inputValue(), 'C:\\Games\\Vormu', 'a cancelled picker keeps the path');

    await path.fill('   ');
    assert.equal(await page.getByRole('button', { name: 'Установить сюда' }).isDisabled(), true);
    await path.fill('  /srv/games ');
    await page.getByRole('button', { name: 'Установить сюда' }).click();
    await page.getByRole('alertdialog', { name: 'Ошибка' }).waitFor();
    assert.deepEqual((await w.calls('set_install_root'))[0].args, { path: '  /srv/games ' });
    // The dialog stays above the error window.
    const [dialogZ, errorZ] = await page.evaluate(() =>
      ['.install-backdrop', '.error-modal-backdrop'].map((s) => Number(getComputedStyle(document.querySelector(s)).zIndex)),
    );
    assert.ok(dialogZ > errorZ);
    assert.equal((await w.calls('check_and_update')).length, 0, 'no update before the install is settled');

    await page.evaluate(() => window.__vormuScript.setAnswer('set_install_root', '/srv/games'));
    await page.getByRole('button', { name: 'Установить сюда' }).click();
    await page.locator('.install-modal').waitFor({ state: 'detached' });
    await eventually(async () => (await w.calls('check_and_update')).length === 1, 'update run');
    assert.equal(await page.getByRole('alertdialog', { name: 'Ошибка' }).count(), 1, 'the error window is still there');
    assert.equal((await w.calls('frontend_ready')).length, 1);
  } finally {
    await w.close();
  }
});

test('the update overlay follows the phases and goes at once on "done"', async () => {
  const w = await openPage(startup({ check_and_update: { $hold: true } }));
  try {
    await eventually(async () => (await w.calls('check_and_update')).length === 1, 'update run');
    assert.equal(await w.pixelText('.update-overlay'), 'Обновление игры...');
    await w.emit('update:progress', { phase: 'download', current: 1, total: 3, file: 'a.bin', bytes_done: 10 * MiB, bytes_total: 40 * MiB });
    await eventually(async () => (await w.pixelText('.update-overlay')).includes('2 / 3'), 'counter');
    assert.equal(await w.pixelText('.update-overlay'), 'Обновление игры...2 / 3  (42%)10.0 / 40.0 MB');
    assert.equal(await w.page.locator('.update-bar-fill').getAttribute('style'), 'width: 42%;');
    await w.emit('update:progress', { phase: 'download', current: 2, total: 3, file: 'b', bytes_done: 0, bytes_total: 4 * MiB });
    await eventually(async () => (await w.pixelText('.update-overlay')).includes('3 / 3'), 'next file');
    assert.ok(!(await w.pixelText('.update-overlay')).includes('MB'), 'no megabytes for 4 MiB');
    await w.emit('update:progress', { phase: 'download', current: 0, total: 0, file: '' });
    await eventually(async () => (await w.pixelText('.update-overlay')) === 'Обновление игры...', 'total 0: title only');
    await w.emit('update:progress', { phase: 'launcher', current: 0, total: 0, file: '' });
    await eventually(async () => (await w.pixelText('.update-overlay')) === 'Обновление лаунчера, перезапуск...', 'launcher');
    await w.emit('update:progress', { phase: 'done', current: 0, total: 0, file: '' });
    await overlay(w).waitFor({ state: 'detached' });
    await w.settle('check_and_update', 0, { value: null });
    await eventually(async () => (await w.calls('install_dir')).length === 1, 'media base after the run');
  } finally {
    await w.close();
  }
});

test('a failed update run shows its error texts for 3 s, then the lobby is usable', async () => {
  const w = await openPage(startup({ check_and_update: { $hold: true } }), { clock: true });
  try {
    await eventually(async () => (await w.calls('check_and_update')).length === 1, 'update run');
    await w.emit('update:progress', { phase: 'error', current: 0, total: 0, file: '' });
    await w.settle('check_and_update', 0, { error: 'manifest: signature mismatch' });
    await eventually(async () => w.consoleLines.some((l) => l.includes('[updater]')), 'console');
    assert.equal(await w.pixelText('.update-overlay'), 'Ошибка обновленияМожно играть на текущей версии');
    await w.page.clock.runFor(2900);
    assert.equal(await overlay(w).count(), 1);
    await w.page.clock.runFor(100);
    await overlay(w).waitFor({ state: 'detached' });
    assert.equal((await w.calls('install_dir')).length, 0, 'the media base stays the update server');
  } finally {
    await w.close();
  }
});

test('the poll: first after 10 minutes; a toast that stays a toast and restarts', async () => {
  const w = await openPage(
    startup({ get_install_info: { $hold: true }, check_updates_available: { launcher: true, files: false, force: false }, relaunch_app: null, account_cached: account, lobby_start: profile }),
    { clock: true },
  );
  try {
    const { page } = w;
    await settleInstall(w);
    await eventually(async () => (await w.calls('lobby_start')).length === 1, 'lobby entry');
    await w.emit('lobby:self', { peer_id: '00000000-0000-0000-0000-000000000001', name: 'Нейт' });
    await eventually(async () => (await w.frameState()) === 'lobby', 'in the lobby');
    await page.clock.runFor(599_000);
    assert.equal((await w.calls('check_updates_available')).length, 0);
    await page.clock.runFor(1_000);
    await page.getByRole('button', { name: 'Перезапустить' }).waitFor();
    assert.equal(await w.pixelText('.update-toast'), 'Доступно обновлениеПерезапустить');

    await page.evaluate(() => window.__vormuScript.setAnswer('check_updates_available', { launcher: true, files: true, force: true }));
    await page.clock.runFor(600_000);
    assert.equal((await w.calls('check_updates_available')).length, 2);
    assert.equal(await page.locator('.force-update-overlay').count(), 0, 'a toast stays a toast');

    await page.getByRole('button', { name: 'Перезапустить' }).click();
    await eventually(async () => (await w.calls('relaunch_app')).length === 1, 'restart');
    const names = (await w.calls()).map((c) => c.name);
    assert.ok(names.lastIndexOf('lobby_stop') < names.lastIndexOf('relaunch_app'), 'the lobby stops first');
  } finally {
    await w.close();
  }
});

test('a forced update counts down from 20 and restarts once, after the running update step', async () => {
  const w = await openPage(
    startup({ get_install_info: { $hold: true }, check_and_update: { $hold: true }, check_updates_available: { launcher: false, files: true, force: true }, relaunch_app: null }),
    { clock: true },
  );
  try {
    const { page } = w;
    await settleInstall(w);
    await eventually(async () => (await w.calls('check_and_update')).length === 1, 'update run');
    await w.emit('update:progress', { phase: 'done', current: 0, total: 0, file: '' });
    await page.clock.runFor(600_000);
    await page.locator('.force-update-overlay').waitFor();
    const text = () => w.pixelText('.force-update-overlay');
    assert.equal(await text(), 'Обязательное обновление. Перезапуск через 20Перезапустить сейчас');
    await page.clock.runFor(1_000);
    assert.ok((await text()).includes('через 19'));

    // "Restart now" while the update step still runs: the restart waits for it.
    await page.getByRole('button', { name: 'Перезапустить сейчас' }).click();
    await page.clock.runFor(100);
    assert.equal((await w.calls('lobby_stop')).length + (await w.calls('relaunch_app')).length, 0);
    await w.settle('check_and_update', 0, { value: null });
    await eventually(async () => (await w.calls('relaunch_app')).length === 1, 'restart');

    // The end of the countdown does not start a second launcher.
    await page.clock.runFor(19_000);
    assert.ok((await text()).includes('через 0'));
    await page.clock.runFor(5_000);
    assert.equal((await w.calls('relaunch_app')).length, 1);
    assert.equal((await w.calls('lobby_stop')).length, 1);
  } finally {
    await w.close();
  }
});
