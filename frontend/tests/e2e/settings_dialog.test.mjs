// The settings dialog against the built page: the frame's language, volumes and hotkey, the
// display mode in storage, the game speed through its commands, the turn sound summary.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { closeBrowser } from './support/page_fixture.mjs';
import { eventually, openSettingsWorld, tierList } from './support/settings_world.mjs';

let w;
before(async () => {
  w = await openSettingsWorld({
    answers: { get_anim_speed: 24, get_turn_signal: tierList({ good: 'C:\\sounds\\horn.wav' }) },
    storage: { soundVolume: '0.4' },
  });
});
after(async () => {
  await w?.close();
  await closeBrowser();
});

const labels = () => w.texts('.settings-row > .bitmap-text');
const storage = (key) => w.page.evaluate((k) => localStorage.getItem(k), key);
const speedField = () => w.dialog.getByRole('spinbutton');
const speedSlider = () => w.dialog.locator('.settings-row').nth(6).getByRole('slider');
const presetName = () => w.text('.settings-row:nth-child(8) .settings-volume-val');

async function closeDialog() {
  await w.dialog.getByRole('button', { name: /Закрыть|Close/ }).click();
  await w.dialog.waitFor({ state: 'detached' });
}

test('opens from the menu with its rows, the stored speed and the turn sound summary', async () => {
  await w.openSettings();
  assert.equal(await w.text('.settings-title'), 'Настройки');
  assert.deepEqual(await labels(), [
    'Язык интерфейса',
    'Музыка',
    'Звуки',
    'Язык игры (скоро)',
    'Личные сообщения',
    'Режим экрана',
    'Скорость игры',
    'Звук хода',
  ]);
  // 24 ms lies 4 from both 28 and 20: the slower preset.
  await eventually(async () => (await speedField().inputValue()) === '24', 'speed read');
  assert.equal(await speedSlider().inputValue(), '1');
  assert.equal(await presetName(), 'Нормально');
  await eventually(async () => (await w.text('.settings-row:nth-child(9) .settings-volume-val')) === 'Свой', 'summary');
  assert.deepEqual(await w.texts('.settings-volume-val'), ['40%', '40%', 'Нормально', 'Свой']);
  assert.equal(await w.dialog.locator('.settings-row-disabled .lang-pill:disabled').count(), 2);
  assert.equal(await w.text('.hotkey-btn'), 'Ctrl+M');
});

test('language pills switch every view at once and are stored', async () => {
  const en = w.dialog.getByRole('button', { name: 'EN', exact: true }).first();
  await en.click();
  await eventually(async () => (await w.text('.settings-title')) === 'Settings', 'english title');
  assert.equal(await en.getAttribute('aria-pressed'), 'true');
  assert.ok((await en.getAttribute('class')).includes('active'));
  assert.deepEqual((await labels()).slice(5), ['Display mode', 'Game speed', 'Turn sound']);
  assert.equal(await presetName(), 'Normal');
  assert.equal(await storage('uiLang'), 'en');
  assert.ok((await w.texts('.games-cols')).some((t) => t.includes('Host')), 'the rooms list follows');
  await w.dialog.getByRole('button', { name: 'RU', exact: true }).first().click();
  await eventually(async () => (await w.text('.settings-title')) === 'Настройки', 'russian again');
});

test('volume sliders set the frame volumes', async () => {
  const [music, sfx] = await w.dialog.locator('.settings-volume[max="100"]').all();
  await w.setRange(music, 73);
  await w.setRange(sfx, 0);
  await eventually(async () => (await storage('musicVolume')) === '0.73' && (await storage('sfxVolume')) === '0', 'stored');
  assert.deepEqual((await w.texts('.settings-volume-val')).slice(0, 2), ['73%', '0%']);
});

test('the hotkey: a modifier alone keeps waiting, the next key is recorded, Escape ends unchanged', async () => {
  const button = w.dialog.locator('.hotkey-btn');
  await button.click();
  assert.ok((await button.getAttribute('class')).includes('capturing'));
  assert.equal(await w.text('.hotkey-btn'), 'Нажмите клавишу...');
  await w.page.keyboard.press('Shift');
  assert.ok((await button.getAttribute('class')).includes('capturing'));
  await w.page.keyboard.press('Shift+F5');
  await eventually(async () => (await w.text('.hotkey-btn')) === 'Shift+F5', 'label');
  assert.ok(!(await button.getAttribute('class')).includes('capturing'));
  assert.deepEqual(JSON.parse(await storage('hotkeyMessages')), { code: 'F5', ctrl: false, shift: true, alt: false });

  // Escape ends the waiting without a change; the frame's Escape closes the dialog as well.
  await button.click();
  await w.page.keyboard.press('Escape');
  await w.dialog.waitFor({ state: 'detached' });
  assert.deepEqual(JSON.parse(await storage('hotkeyMessages')), { code: 'F5', ctrl: false, shift: true, alt: false });
  await w.openSettings();
  assert.equal(await w.text('.hotkey-btn'), 'Shift+F5');
});

test('display mode pills store the mode at once, with their tooltips', async () => {
  const pills = w.dialog.locator('.settings-row').nth(5).locator('.lang-pill');
  assert.deepEqual(await pills.evaluateAll((els) => els.map((e) => e.dataset.tip)), [
    'Окно 1024×768',
    'Полный экран, чёрные поля (без искажений)',
    'Полный экран, растянуть (искажает на не-4:3)',
  ]);
  for (const [n, stored] of [[1, '1'], [2, '2'], [0, '0']]) {
    await pills.nth(n).click();
    assert.equal(await storage('displayMode'), stored);
    assert.equal(await pills.nth(n).getAttribute('aria-pressed'), 'true');
  }
});

test('game speed: the slider and the field commit what they show', async () => {
  const sent = async () => (await w.calls('set_anim_speed')).map((c) => c.args.value);
  const before = (await sent()).length;
  // A key on the slider moves it and commits.
  await speedSlider().focus();
  await w.page.keyboard.press('ArrowRight');
  await eventually(async () => (await sent()).length === before + 1, 'key commit');
  assert.equal(await speedField().inputValue(), '20');
  assert.equal(await presetName(), 'Быстро');
  // A click on the slider's right end: the fastest preset, committed on release.
  const box = await speedSlider().boundingBox();
  await w.page.mouse.click(box.x + box.width - 2, box.y + box.height / 2);
  await eventually(async () => (await sent()).at(-1) === 3, 'pointer commit');
  assert.equal(await presetName(), 'Мгновенно');

  for (const [typed, shown] of [['55', '40'], ['', '1'], ['12.6', '13']]) {
    await speedField().fill(typed);
    assert.equal(await speedField().inputValue(), shown, typed);
  }
  const n = (await sent()).length;
  await speedField().fill('8');
  await speedField().blur();
  await speedField().focus();
  await speedField().blur(); // unchanged, still committed
  await eventually(async () => (await sent()).length === n + 2, 'blur commits');
  assert.deepEqual((await sent()).slice(-2), [8, 8]);
  assert.equal(await presetName(), 'Молниеносно');

  await w.setAnswer('set_anim_speed', { $error: 'rename local_prefs.ini: Permission denied' });
  await speedField().focus();
  await speedField().blur();
  await eventually(
    async () => w.consoleLines.some((l) => l.includes('[lobby] set anim speed failed: rename local_prefs.ini: Permission denied')),
    'warning',
  );
  await w.setAnswer('set_anim_speed', null);
  await closeDialog();
});

test('the turn sound summary: default, empty while unknown or failed', async () => {
  const summary = () => w.text('.settings-row:nth-child(9) .settings-volume-val');
  await w.setAnswer('get_turn_signal', tierList());
  await w.openSettings();
  await eventually(async () => (await summary()) === 'Стандартный', 'default');
  await closeDialog();

  await w.setAnswer('get_turn_signal', { $error: 'no' });
  await w.openSettings();
  await eventually(async () => (await w.calls('get_turn_signal')).length >= 3, 'asked');
  assert.equal(await summary(), '');
  await closeDialog();
});

test('a late speed answer after closing is dropped; a failure keeps 20; backdrop and Escape close', async () => {
  await w.setAnswer('get_anim_speed', { $hold: true });
  await w.openSettings();
  const first = (await w.pending('get_anim_speed')) - 1;
  await w.page.mouse.click(5, 540); // the backdrop
  await w.dialog.waitFor({ state: 'detached' });
  await w.openSettings();
  await w.settle('get_anim_speed', first, { value: 3 });
  await w.page.waitForTimeout(100);
  assert.equal(await speedField().inputValue(), '20');
  await w.settle('get_anim_speed', first + 1, { value: 13 });
  await eventually(async () => (await speedField().inputValue()) === '13', 'own answer');

  // Clicks inside stay inside; Escape closes.
  await w.dialog.locator('.settings-title').click();
  assert.equal(await w.dialog.count(), 1);
  await w.page.keyboard.press('Escape');
  await w.dialog.waitFor({ state: 'detached' });

  await w.setAnswer('get_anim_speed', { $error: 'no' });
  await w.openSettings();
  await eventually(async () => (await w.pending('get_anim_speed')) === 0, 'settled');
  assert.equal(await speedField().inputValue(), '20');
  assert.equal(await presetName(), 'Быстро');
  await closeDialog();
  assert.ok(!w.consoleLines.some((l) => l.startsWith('pageerror')), w.consoleLines.join('\n'));
});
