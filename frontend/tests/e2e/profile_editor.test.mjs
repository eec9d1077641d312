// The profile editor against the built page: stepping every value, the avatar picker, and
// saving with and without a rename, including the lobby restart under a new name.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { closeBrowser, eventually, openLobby, profile } from './support/lobby_world.mjs';

const echo = { $fn: '(a) => ({ id: 1, email: null, createdAt: 1, updatedAt: 2, ...a.patch })' };
let w;
before(async () => {
  w = await openLobby({ answers: { update_profile: echo, account_rename: { $fn: '(a) => ({ account_id: "acc-1", nick: a.nick })' } } });
});
after(async () => {
  await w?.close();
  await closeBrowser();
});

const editor = () => w.page.getByRole('dialog', { name: 'Данные игрока' });
const button = (name) => w.page.getByRole('button', { name, exact: true });
const field = (name) => w.page.getByRole('textbox', { name, exact: true });
const swatches = () => w.page.$$eval('.pm-swatch', (els) => els.map((e) => e.style.backgroundColor));
const difficulty = () => w.page.locator('.pm-subtitle-btn').getAttribute('aria-label');
async function open() {
  await button('Открыть профиль').click();
  await editor().waitFor();
}

test('stepping colours, sign, difficulty and avatars', async () => {
  await open();
  const sign = () => w.page.locator('.pm-layer .herb-mask').nth(1).evaluate((e) => e.style.maskImage || e.style.webkitMaskImage);
  const steps = [
    ['color1 prev', async () => (await swatches())[0], 'rgb(97, 102, 24)'],
    ['color1 next', async () => (await swatches())[0], 'rgb(239, 43, 22)'],
    ['color2 prev', async () => (await swatches())[1], 'rgb(239, 43, 22)'],
    ['sign next', sign, /herbs(%2F|\/)large(%2F|\/)003\.png/],
    ['sign prev', sign, /herbs(%2F|\/)large(%2F|\/)002\.png/],
    ['difficulty next', difficulty, 'Сложность: Начинающий'],
    ['difficulty prev', difficulty, 'Сложность: Властелин'],
  ];
  for (const [name, read, want] of steps) {
    await button(name).click();
    const got = await read();
    if (want instanceof RegExp) assert.match(got, want, name);
    else assert.equal(got, want, name);
  }
  const diffButton = w.page.locator('.pm-subtitle-btn');
  const presses = [
    [() => diffButton.click(), 'Сложность: Начинающий'],
    [() => diffButton.click({ button: 'right' }), 'Сложность: Властелин'],
    [() => diffButton.click({ modifiers: ['Shift'] }), 'Сложность: Повелитель'],
    [async () => (await diffButton.hover(), w.page.mouse.wheel(0, 100)), 'Сложность: Властелин'],
    [async () => (await diffButton.hover(), w.page.mouse.wheel(0, -100)), 'Сложность: Повелитель'],
  ];
  for (const [act, want] of presses) {
    await act();
    await eventually(async () => (await difficulty()) === want, want);
  }
  const portrait = () => w.page.locator('.pm-portrait').getAttribute('style');
  await button('Следующий аватар').click();
  assert.match(await portrait(), /lords(%2F|\/)04_/);
  await button('Предыдущий аватар').click();
  await button('Предыдущий аватар').click();
  assert.match(await portrait(), /lords(%2F|\/)02_/);

  // The picker: "Отмена" keeps the avatar, a double click takes one at once.
  const picker = w.page.getByRole('dialog', { name: 'Выберите аватар' });
  await button('Сменить аватар').click();
  await picker.waitFor();
  assert.equal(await w.page.locator('.avatar-thumb').count(), 82);
  await w.page.locator('.avatar-thumb').nth(10).click();
  await w.page.getByRole('button', { name: 'Отмена' }).last().click();
  await picker.waitFor({ state: 'detached' });
  assert.match(await portrait(), /lords(%2F|\/)02_/);
  assert.equal(await editor().count(), 1, 'the editor stays open');
  await button('Сменить аватар').click();
  await w.page.locator('.avatar-thumb').nth(10).dblclick();
  await picker.waitFor({ state: 'detached' });
  assert.match(await portrait(), /lords(%2F|\/)10_/);

  await w.page.keyboard.press('Escape');
  await editor().waitFor({ state: 'detached' });
  assert.equal((await w.calls('update_profile')).length, 0);
});

test('the save button: unchanged, blank name', async () => {
  await open();
  const save = button('Сохранить');
  assert.equal(await save.isDisabled(), true, 'unchanged');
  await field('Имя').fill('   ');
  assert.equal(await save.isDisabled(), true, 'blank');
  await field('Имя').fill('Кто-то');
  assert.equal(await save.isDisabled(), false);
  await button('Отмена').click();
  await editor().waitFor({ state: 'detached' });
});

test('saving without a rename: no account call, the lobby name follows the profile', async () => {
  await open();
  await field('Имя').fill(' БОРИС ');
  await field('Название владения').fill(' Новый удел ');
  await button('color1 next').click();
  const before = { relations: (await w.calls('get_relations')).length };
  await button('Сохранить').click();
  await editor().waitFor({ state: 'detached' });
  assert.equal((await w.calls('account_rename')).length, 0);
  const [saved] = await w.calls('update_profile');
  assert.deepEqual(saved.args.patch, { ...pick(profile), name: 'БОРИС', landName: 'Новый удел', flagColor1: 1 });
  const [self] = await eventually(() => w.calls('lobby_update_self_profile'), 'self profile');
  assert.deepEqual(self.args, {
    profileName: 'БОРИС', avatarId: 'lords/03', flagColor1: 1, flagColor2: 1, flagSign: 2, landName: 'Новый удел', difficulty: 6,
  });
  await eventually(async () => (await w.calls('get_relations')).slice(before.relations).some((c) => c.args.owner === 'БОРИС'), 'relations of the new name');
  assert.equal((await w.calls('lobby_stop')).length, 0);
  assert.equal(await w.text('.profile > .bitmap-text'), 'БОРИС');
});

test('a refused rename and a failed save show their errors and keep the editor', async () => {
  await w.setAnswer('account_rename', { $error: 'Error:   ник занят' });
  await open();
  await field('Имя').fill('Занятый');
  await button('Сохранить').click();
  await eventually(async () => (await w.page.locator('.pm-error').count()) === 1, 'rename error');
  assert.equal(await w.text('.pm-error'), 'ник занят');
  const saves = (await w.calls('update_profile')).length;
  assert.equal(saves, 1, 'nothing stored after the refusal');

  await w.setAnswer('account_rename', { $fn: '(a) => ({ account_id: "acc-1", nick: a.nick })' });
  await w.setAnswer('update_profile', { $error: 'database is locked' });
  await button('Сохранить').click();
  await eventually(async () => (await w.text('.pm-error')) === 'database is locked', 'save error');
  assert.equal(await editor().count(), 1);
  assert.equal(await field('Имя').inputValue(), 'Занятый');
  await w.setAnswer('update_profile', echo);
  await w.page.keyboard.press('Escape');
  await editor().waitFor({ state: 'detached' });
});

test('a rename restarts the lobby under the new nick; the name reactions run once for it', async () => {
  await open();
  await field('Имя').fill('  Глеб ');
  const mark = (await w.log()).length;
  await button('Сохранить').click();
  await editor().waitFor({ state: 'detached' });
  await eventually(async () => (await w.log()).slice(mark).some((e) => e.name === 'lobby_start'), 'lobby_start');
  const seq = (await w.log()).slice(mark).filter((e) => e.kind === 'invoke').map((e) => e.name);
  const order = ['account_rename', 'update_profile', 'lobby_update_self_profile', 'lobby_stop', 'lobby_start'];
  assert.deepEqual(seq.filter((n) => order.includes(n)), order);
  const calls = (await w.log()).slice(mark);
  assert.deepEqual(calls.find((e) => e.name === 'account_rename').args, { nick: 'Глеб' });
  assert.equal(calls.find((e) => e.name === 'lobby_start').args.nickname, 'Глеб');
  await eventually(async () => (await w.log()).slice(mark).some((e) => e.name === 'get_relations'), 'relations');
  const owners = (await w.log()).slice(mark).filter((e) => e.name === 'get_relations').map((e) => e.args.owner);
  assert.deepEqual(owners, ['Глеб']);
});

test('a profile whose avatar is not in the list shows the first one, ready to save', async () => {
  await w.setAnswer('update_profile', { $fn: '(a) => ({ id: 1, email: null, createdAt: 1, updatedAt: 3, ...a.patch, avatarId: "lords/99" })' });
  await open();
  await button('color2 next').click();
  await button('Сохранить').click();
  await editor().waitFor({ state: 'detached' });
  await open();
  assert.match(await w.page.locator('.pm-portrait').getAttribute('style'), /lords(%2F|\/)00_/);
  assert.equal(await button('Сохранить').isDisabled(), false);
  await w.setAnswer('update_profile', echo);
  await button('Сохранить').click();
  await editor().waitFor({ state: 'detached' });
  const last = (await w.calls('update_profile')).at(-1);
  assert.equal(last.args.patch.avatarId, 'lords/00');
});

function pick(p) {
  const { name, landName, avatarId, flagColor1, flagColor2, flagSign, difficulty } = p;
  return { name, landName, avatarId, flagColor1, flagColor2, flagSign, difficulty };
}
