// A full players panel against the built page: only the rows near the view are drawn, the
// others stand as boxes of a row's height, and the list looks and behaves as if every row were.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { PNG } from 'pngjs';
import { SelfName, closeBrowser, eventually, openLobby, peer, player } from './support/lobby_world.mjs';

const Crowd = 300;
const nameOf = (n) => `Игрок${String(n).padStart(3, '0')}`;
const crowd = [player(SelfName, 0), ...Array.from({ length: Crowd - 1 }, (_, i) => player(nameOf(i + 1), i + 1))];

let w;
before(async () => {
  w = await openLobby({ players: crowd });
  await eventually(async () => (await w.text('.players-header')) === `Игроков онлайн:${Crowd}`, 'the crowd');
});
after(async () => {
  await w?.close();
  await closeBrowser();
});

const list = () => w.page.locator('.players-list');
// What the list holds and shows: its scroll height, the rows drawn, the rows in view that are
// blank, the blank rows within a view of it and the drawn ones beyond, and the keys of the rows
// in view and of those wholly in view.
const state = () =>
  list().evaluate((el) => {
    const box = el.getBoundingClientRect();
    const rows = Array.from(el.children);
    const drawn = rows.filter((r) => r.querySelector('.player-name'));
    const inView = rows.filter((r) => {
      const b = r.getBoundingClientRect();
      return b.bottom > box.top && b.top < box.bottom;
    });
    const whole = inView.filter((r) => {
      const b = r.getBoundingClientRect();
      return b.top >= box.top && b.bottom <= box.bottom;
    });
    // The rows a view above and below what is seen, give or take a row.
    const rowHeight = drawn[0].getBoundingClientRect().height;
    const within = (r, margin) => {
      const b = r.getBoundingClientRect();
      return b.bottom >= box.top - margin && b.top <= box.bottom + margin;
    };
    return {
      rows: rows.length,
      nearBlank: rows.filter((r) => within(r, el.clientHeight - rowHeight) && !r.querySelector('.player-name')).length,
      farDrawn: drawn.filter((r) => !within(r, el.clientHeight + rowHeight)).length,
      height: el.scrollHeight,
      rowHeight,
      drawn: drawn.length,
      inViewBlank: inView.filter((r) => !r.querySelector('.player-name')).length,
      inViewKeys: inView.map((r) => r.dataset.entryKey),
      wholeKeys: whole.map((r) => r.dataset.entryKey),
    };
  });
// The list's own scroll handler draws the rows before the frame is painted; this listener
// comes after it. A list already there gets no scroll event.
const scrollTo = (top) =>
  list().evaluate(
    (el, t) =>
      new Promise((done) => {
        const from = el.scrollTop;
        el.addEventListener('scroll', () => done(), { once: true });
        el.scrollTop = t;
        if (el.scrollTop === from) done();
      }),
    top,
  );
const namesInView = async () => {
  const { inViewKeys } = await state();
  return w.texts(inViewKeys.map((k) => `.players-list li[data-entry-key="${k}"] .player-name`).join(', '));
};

test('300 players: the rows near the view are drawn wherever the list is scrolled, and it is 300 rows long', async () => {
  const top = await state();
  assert.equal(top.rows, Crowd);
  assert.ok(top.drawn > 0 && top.drawn < 100, `${top.drawn} rows drawn`);
  assert.deepEqual([top.inViewBlank, top.nearBlank, top.farDrawn], [0, 0, 0]);
  assert.ok(Math.abs(top.height - Crowd * top.rowHeight) <= 1, `${top.height} against ${Crowd} rows of ${top.rowHeight}`);
  for (const at of [top.height / 2, top.height, 0]) {
    await scrollTo(at);
    const now = await state();
    assert.deepEqual([now.height, now.inViewBlank, now.nearBlank, now.farDrawn], [top.height, 0, 0, 0], `scrolled to ${at}`);
  }
  await scrollTo(top.height);
  assert.equal((await namesInView()).at(-1), nameOf(Crowd - 1));
  await scrollTo(0);
});

test('the rows at the end look as they do when the whole list is in view', async () => {
  // An opaque row background: the rows' picture is then their own, wherever they stand.
  const style = await w.page.addStyleTag({ content: '.players-list li { background: #1a0f08 !important; }' });
  await w.page.mouse.move(1, 1);
  // One picture of the given rows, from the first one's top to the last one's bottom.
  const shot = async (keys) => {
    const clip = await list().evaluate((el, ks) => {
      const boxes = ks.map((k) => el.querySelector(`li[data-entry-key="${k}"]`).getBoundingClientRect());
      return { x: boxes[0].left, y: boxes[0].top, width: boxes[0].width, height: boxes.at(-1).bottom - boxes[0].top };
    }, keys);
    return PNG.sync.read(await w.page.screenshot({ clip }));
  };
  await scrollTo((await state()).height);
  const end = await state();
  // Rows partly in view are left out: the list's edge cuts them.
  const windowed = await shot(end.wholeKeys);
  // A window tall enough for every row: all 300 are in view, so all are drawn in full.
  const { width, height } = w.page.viewportSize();
  await w.page.setViewportSize({ width, height: Math.ceil(end.height) + 400 });
  await eventually(async () => (await state()).drawn === Crowd, 'every row drawn');
  const full = await shot(end.wholeKeys);
  await w.page.setViewportSize({ width, height });
  await eventually(async () => (await state()).drawn < 100, 'the far rows boxes again');
  assert.ok(end.wholeKeys.length > 5, `${end.wholeKeys.length} rows compared`);
  assert.deepEqual([windowed.width, windowed.height], [full.width, full.height]);
  assert.ok(windowed.data.equals(full.data), 'the rows differ');
  await style.evaluate((el) => el.remove());
  await scrollTo(0);
});

test('search, a far player who becomes a friend, players leaving: the rows in view are drawn', async () => {
  const search = w.page.getByRole('textbox', { name: 'Поиск' });
  await search.fill(nameOf(287));
  assert.deepEqual(await w.texts('.player-name'), [nameOf(287)]);
  await search.fill('');
  assert.equal((await state()).inViewBlank, 0);

  // A friend comes first: from the end of the list to the second row.
  await scrollTo((await state()).height);
  await (await w.byText('.players-list li', nameOf(290))).click();
  await w.page.getByRole('button', { name: 'Добавить в друзья' }).click();
  await w.page.keyboard.press('Escape');
  await w.page.getByRole('dialog', { name: 'Об игроке' }).waitFor({ state: 'detached' });
  assert.equal((await state()).inViewBlank, 0);
  await scrollTo(0);
  assert.deepEqual((await namesInView()).slice(0, 3), [SelfName, nameOf(290), nameOf(1)]);
  assert.equal((await state()).inViewBlank, 0);

  await scrollTo((await state()).height);
  await w.emit('lobby:players', crowd.slice(0, -1)); // the last one leaves
  await eventually(async () => (await state()).rows === Crowd - 1, 'one left');
  assert.equal((await state()).inViewBlank, 0);
  assert.equal((await namesInView()).at(-1), nameOf(Crowd - 2));

  // The first 200 leave while the view is at the end: the list is shorter, the view on its end.
  await w.emit('lobby:players', [crowd[0], ...crowd.slice(200)]);
  await eventually(async () => (await state()).rows === Crowd - 199, 'the first 200 left');
  const now = await state();
  assert.equal(now.inViewBlank, 0);
  assert.equal((await namesInView()).at(-1), nameOf(Crowd - 1));
  await w.emit('lobby:players', crowd);
  await eventually(async () => (await state()).rows === Crowd, 'all back');
  assert.equal((await state()).inViewBlank, 0);
  await scrollTo(0);
});

test('a row with the focus stays drawn when the list is scrolled away from it; Tab goes on from it', async () => {
  const badge = (n) => w.page.locator(`.players-list li[data-entry-key="${peer(n)}"] .player-badge`);
  await badge(3).focus();
  await scrollTo((await state()).height);
  assert.equal(await badge(3).evaluate((el) => el === document.activeElement), true);
  await w.page.keyboard.press('Tab');
  assert.equal(await badge(4).evaluate((el) => el === document.activeElement), true);
  // Tabbing on brings each next row into view, drawn.
  for (let i = 0; i < 30; i += 1) await w.page.keyboard.press('Tab');
  assert.equal(await badge(34).evaluate((el) => el === document.activeElement), true);
  assert.equal((await state()).inViewBlank, 0);
  await w.page.keyboard.press('Shift+Tab');
  assert.equal(await badge(33).evaluate((el) => el === document.activeElement), true);
});
