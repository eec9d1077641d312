// The login window against the built page: validation, submission, the note line, the
// forgot-password dialog, and how Escape passes over the window.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { account, eventually, profile, startup } from './support/frame_world.mjs';
import { closeBrowser, openPage } from './support/page_fixture.mjs';

after(closeBrowser);

const field = (page, name) => page.getByRole('textbox', { name, exact: true });
const password = (page, name) => page.locator(`input[aria-label="${name}"]`);
const note = (w) => w.pixelText('.auth-note');

test('validation stops a request and shows the first broken rule; a valid sign-in is sent once and remembered', async () => {
  const w = await openPage(startup({ account_login: { $hold: true }, lobby_start: profile, account_cached: null }), {
    storage: { lastLoginId: 'old@example.test' },
  });
  try {
    const { page } = w;
    await page.getByRole('button', { name: 'Войти' }).waitFor();
    assert.equal(await field(page, 'Логин или почта').inputValue(), 'old@example.test');

    // Registration: a 2-letter login fails first even with everything else wrong.
    await page.getByRole('tab', { name: 'Регистрация' }).click();
    await field(page, 'Логин (для входа)').fill('ab');
    await page.getByRole('button', { name: 'Создать аккаунт' }).click();
    assert.equal(await note(w), 'Логин: от 3 до 24 символов');
    await field(page, 'Логин (для входа)').fill('ab cd');
    await field(page, 'Логин (для входа)').press('Enter');
    assert.equal(await note(w), 'Логин: только буквы, цифры, . _ -');

    // Back to sign-in: the error is gone, the repeat emptied, the password kept.
    await password(page, 'Пароль (минимум 8 символов)').fill('пароль12');
    await password(page, 'Повторите пароль').fill('пароль12');
    await page.getByRole('tab', { name: 'Вход' }).click();
    assert.equal(await note(w), 'В пароле русские буквы');
    await page.getByRole('tab', { name: 'Регистрация' }).click();
    assert.equal(await password(page, 'Повторите пароль').inputValue(), '');
    assert.equal(await password(page, 'Пароль (минимум 8 символов)').inputValue(), 'пароль12');
    await page.getByRole('tab', { name: 'Вход' }).click();

    // The password is drawn as one star per code point while hidden.
    await password(page, 'Пароль').fill('a😀b');
    assert.equal(await w.pixelText('.auth-box:has(.auth-pass) .pixel-input-mirror'), '***');
    await page.getByRole('button', { name: 'Показать пароль' }).click();
    assert.equal(await w.pixelText('.auth-box:has(.auth-pass) .pixel-input-mirror'), 'a?b');

    await field(page, 'Логин или почта').fill('  me@example.test ');
    await password(page, 'Пароль').fill(' secret ');
    await password(page, 'Пароль').press('Enter');
    await password(page, 'Пароль').press('Enter');
    await eventually(async () => (await w.calls('account_login')).length > 0, 'account_login');
    const sent = await w.calls('account_login');
    assert.equal(sent.length, 1, 'Enter twice sends one request');
    assert.deepEqual(sent[0].args, { identifier: 'me@example.test', password: ' secret ' });
    assert.equal(await page.getByRole('button', { name: 'Подождите...' }).isDisabled(), true);

    await w.settle('account_login', 0, { value: account });
    await eventually(async () => (await w.calls('lobby_start')).length === 1, 'lobby entry');
    assert.equal((await w.calls('lobby_start'))[0].args.nickname, 'Нейт');
    assert.equal(await page.evaluate(() => localStorage.getItem('lastLoginId')), 'me@example.test');
    await page.locator('.login-backdrop').waitFor({ state: 'detached' });
  } finally {
    await w.close();
  }
});

test('a refused registration shows the server text, with the sign-in hint when the name is taken', async () => {
  const w = await openPage(startup({ account_register: { $error: 'Ник Занят' } }));
  try {
    const { page } = w;
    await page.getByRole('tab', { name: 'Регистрация' }).click();
    await field(page, 'Логин (для входа)').fill('player_1');
    await field(page, 'Ник (как тебя увидят)').fill('Нейт');
    await field(page, 'Почта (для связи)').fill('me@example.test');
    await password(page, 'Пароль (минимум 8 символов)').fill('12345678');
    await password(page, 'Повторите пароль').fill('12345678');
    await page.getByRole('button', { name: 'Создать аккаунт' }).click();
    await eventually(async () => (await note(w)).startsWith('Ник Занят'), 'refusal');
    assert.equal(await note(w), 'Ник Занят. Если ты только что регистрировался, попробуй войти');
    assert.deepEqual((await w.calls('account_register'))[0].args, { login: 'player_1', email: 'me@example.test', password: '12345678', nick: 'Нейт' });
    assert.equal(await page.getByRole('button', { name: 'Создать аккаунт' }).isEnabled(), true);
  } finally {
    await w.close();
  }
});

test('an unreachable account server gives the note with a retry; a failed lobby entry brings the window back', async () => {
  const w = await openPage(startup({ account_cached: { $error: 'Сервер аккаунтов недоступен' }, lobby_start: { $error: 'nickname must be 1..=32 chars' } }));
  try {
    const { page } = w;
    await page.getByRole('button', { name: 'Повторить' }).waitFor();
    assert.equal(await note(w), 'Сервер аккаунтов недоступенПовторить');
    await w.page.evaluate(() => window.__vormuScript.setAnswer('account_cached', { account_id: 'x', nick: '' }));
    await page.getByRole('button', { name: 'Повторить' }).click();
    await eventually(async () => (await w.calls('account_cached')).length === 2, 'second check');
    await page.getByRole('alertdialog', { name: 'Ошибка' }).waitFor();
    assert.equal(await w.pixelText('.error-modal-body'), 'nickname must be 1..=32 chars');
    assert.equal(await w.frameState(), 'signed-out');
    await page.getByRole('button', { name: 'Войти' }).waitFor();
  } finally {
    await w.close();
  }
});

test('Escape: the error window first, the forgot-password dialog by itself, never the login window', async () => {
  const w = await openPage(startup({ lobby_start: { $error: '<b>x</b><img src=x onerror=alert(1)>' }, account_cached: account }));
  try {
    const { page } = w;
    await page.getByRole('alertdialog', { name: 'Ошибка' }).waitFor();
    // A text that looks like markup is only drawn.
    assert.equal(await w.pixelText('.error-modal-body'), '<b>x</b><img src=x onerror=alert(1)>');
    assert.equal(await page.locator('.error-modal b, .error-modal img').count(), 0);

    await page.keyboard.press('Escape');
    await page.getByRole('alertdialog').waitFor({ state: 'detached' });
    assert.equal(await page.locator('.login-backdrop').count(), 1, 'Escape passes over the login window');

    await page.getByRole('button', { name: 'Забыли пароль?' }).click();
    await page.getByRole('button', { name: 'Закрыть' }).waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Закрыть');
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'Закрыть' }).waitFor({ state: 'detached' });
    assert.equal(await page.locator('.login-backdrop').count(), 1);
  } finally {
    await w.close();
  }
});

test("every field's drawn text starts where its caret stands at the start", async () => {
  const w = await openPage(startup({ account_cached: null }));
  try {
    const { page } = w;
    await page.getByRole('button', { name: 'Войти' }).waitFor();
    // The first glyph's left edge against the left edge of the input's content box.
    const offsets = () =>
      page.$$eval('.auth-box', (boxes) =>
        boxes.map((box) => {
          const input = box.querySelector('input');
          const s = getComputedStyle(input);
          const start = input.getBoundingClientRect().left + parseFloat(s.borderLeftWidth) + parseFloat(s.paddingLeft);
          return [input.getAttribute('aria-label'), box.querySelector('.bitmap-char').getBoundingClientRect().left - start];
        }),
      );
    for (const tab of ['Вход', 'Регистрация']) {
      await page.getByRole('tab', { name: tab }).click();
      for (const input of await page.locator('.auth-box input').all()) await input.fill('Mm');
      const got = await offsets();
      assert.ok(got.length >= 2, tab);
      assert.deepEqual(got, got.map(([label]) => [label, 0]), tab);
    }
  } finally {
    await w.close();
  }
});

test("the eye's tooltip lies above the login window", async () => {
  const w = await openPage(startup({ account_cached: null }));
  try {
    const { page } = w;
    await page.getByRole('button', { name: 'Показать пароль' }).hover();
    await page.locator('.data-tip-pop').waitFor();
    assert.equal(await w.pixelText('.data-tip-pop'), 'Показать пароль');
    // The pop-up lets the pointer through; were it solid, it would be what lies at its centre.
    const top = await page.$eval('.data-tip-pop', (pop) => {
      pop.style.pointerEvents = 'auto';
      const r = pop.getBoundingClientRect();
      return pop.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
    });
    assert.equal(top, true);
  } finally {
    await w.close();
  }
});
