// The messages button's glow while a letter is unread, against the built page: it looks as
// the icon's drop-shadow filter did at its peak, changes 6 times a period (under 4 times a
// second) by moving a background (no canvas is drawn after the sprite), leaves no endless
// animation running, and changes nothing while the page is hidden.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { PNG } from 'pngjs';
import { SelfName, eventually, openLobby, peer, player } from './support/lobby_world.mjs';
import { closeBrowser } from './support/page_fixture.mjs';
import { noteMediaLists, setPixelRatio } from './support/pixel_ratio.mjs';

after(() => closeBrowser());

const T0 = new Date(2026, 5, 1, 12, 0, 0).getTime();
const letter = { peer: 'Ann', peer_id: peer(2), from_self: false, text: 'привет', ts_ms: T0, peer_avatar_id: '', room_id: '', room_title: '' };

// Counts the glow's steps (its box's background moved) and the draws into canvases that are
// in the page, which a step must not need.
function countGlowDraws() {
  window.__glowDraws = 0;
  window.__pageCanvasDraws = 0;
  new MutationObserver((records) => {
    for (const r of records) if (r.target.classList?.contains('btn-icon-glow')) window.__glowDraws += 1;
  }).observe(document, { subtree: true, attributes: true, attributeFilter: ['style'] });
  const draw = CanvasRenderingContext2D.prototype.drawImage;
  CanvasRenderingContext2D.prototype.drawImage = function (...args) {
    if (this.canvas.isConnected) window.__pageCanvasDraws += 1;
    return draw.apply(this, args);
  };
}

// How far two screenshots of one size are apart, in levels of 255 of their colour channels.
function gap(ours, theirs) {
  let worst = 0;
  let total = 0;
  for (let i = 0; i < ours.data.length; i++) {
    if (i % 4 === 3) continue;
    const d = Math.abs(ours.data[i] - theirs.data[i]);
    worst = Math.max(worst, d);
    total += d;
  }
  return { mean: total / ((ours.data.length / 4) * 3), worst };
}

// The icon with the style sheet's drop shadow at its peak in place of the canvas, or back.
const showIconFiltered = (page, on) =>
  page.evaluate((filtered) => {
    const button = document.querySelector('.btn-icon-unread');
    button.querySelector('.btn-icon-glow').style.visibility = filtered ? 'hidden' : '';
    const img = button.querySelector('img');
    img.style.visibility = filtered ? 'visible' : '';
    img.style.filter = filtered ? 'drop-shadow(0 0 5px rgba(255, 200, 90, 0.9))' : '';
  }, on);

test('an unread letter glows by steps as the drop shadow did, with no endless animation and nothing while hidden', async () => {
  const w = await openLobby({
    players: [player(SelfName, 0), player('Ann', 2)],
    answers: { get_private_history: [], game_chat_letter: null },
    beforeGoto: async (page) => {
      await page.clock.install({ time: T0 });
      await page.addInitScript(countGlowDraws);
    },
  });
  const { page } = w;
  const draws = () => page.evaluate(() => window.__glowDraws);
  try {
    await w.emit('lobby:private', letter);
    await page.locator('.btn-icon-unread').waitFor();
    const endless = await page.evaluate(() =>
      document
        .getAnimations()
        .filter((a) => a.effect?.getComputedTiming().iterations === Infinity)
        .map((a) => a.animationName ?? a.constructor.name),
    );
    assert.deepEqual(endless, [], `no animation that runs without end: ${endless}`);
    await page.locator('.btn-icon-glow-drawn').waitFor();
    // The page's time stands but for the test's steps.
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 500);

    // The frames of one period, and the one where the glow is strongest (the sprite's last).
    const before = await draws();
    const canvasDraws = await page.evaluate(() => window.__pageCanvasDraws);
    let peak = { frame: -1, at: 0 };
    for (let i = 0; i < 16; i++) {
      await page.clock.runFor(100);
      const frame = await page.$eval('.btn-icon-glow', (el) => -parseFloat(el.style.backgroundPosition) / 56);
      if (frame > peak.frame) peak = { frame, at: i };
    }
    const perPeriod = (await draws()) - before;
    assert.ok(perPeriod >= 5 && perPeriod <= 7, `${perPeriod} changes in 1.6 s`);
    assert.equal(peak.frame, 3);
    assert.equal(await page.evaluate(() => window.__pageCanvasDraws), canvasDraws, 'a step draws into no canvas');

    // At the peak, the canvas against the icon drawn with the drop shadow it replaces.
    for (let i = 0; i < 16; i++) await page.clock.runFor(100);
    for (let i = 0; i <= peak.at; i++) await page.clock.runFor(100);
    const box = await page.locator('.btn-icon-glow').boundingBox();
    const clip = { x: Math.round(box.x), y: Math.round(box.y), width: 56, height: 56 };
    const ours = PNG.sync.read(await page.screenshot({ clip }));
    await showIconFiltered(page, true);
    const theirs = PNG.sync.read(await page.screenshot({ clip }));
    const { mean, worst } = gap(ours, theirs);
    assert.ok(mean < 0.5 && worst <= 6, `peak frame off by ${mean.toFixed(2)} on average, ${worst} at worst`);
    await showIconFiltered(page, false);

    // Hidden, the glow draws nothing; shown again, it goes on.
    const setHidden = (hidden) =>
      page.evaluate((h) => {
        Object.defineProperty(document, 'visibilityState', { value: h ? 'hidden' : 'visible', configurable: true });
        document.dispatchEvent(new Event('visibilitychange'));
      }, hidden);
    await setHidden(true);
    const hiddenAt = await draws();
    await page.clock.runFor(5000);
    assert.equal(await draws(), hiddenAt);
    await setHidden(false);
    await page.clock.runFor(400);
    await eventually(async () => (await draws()) > hiddenAt, 'drawn again once shown');
  } finally {
    await w.close();
  }
});

test('the unread badge drawn once as a picture looks as the style sheet draws it, and is drawn again for a new count', async () => {
  const w = await openLobby({
    players: [player(SelfName, 0), player('Ann', 2), player('Bob', 3)],
    answers: { get_private_history: [], game_chat_letter: null },
  });
  const { page } = w;
  // The glow stands still beneath, the icon shown as it is.
  const still = '.btn-icon-glow { visibility: hidden } .btn-icon-glow-drawn img { visibility: visible }';
  const compare = async (count) => {
    await page.locator('.icon-badge-drawn').waitFor();
    assert.equal(await w.text('.icon-badge'), count);
    const box = await page.locator('.icon-badge').boundingBox();
    const clip = { x: Math.round(box.x) - 6, y: Math.round(box.y) - 6, width: Math.round(box.width) + 12, height: Math.round(box.height) + 12 };
    await page.evaluate((css) => document.head.insertAdjacentHTML('beforeend', `<style id="probe">${css}</style>`), still);
    const ours = PNG.sync.read(await page.screenshot({ clip }));
    await page.evaluate(() => {
      document.getElementById('probe').textContent += ' .icon-badge-picture { display: none } .icon-badge-drawn .bitmap-text { visibility: visible }';
      document.querySelector('.icon-badge').classList.remove('icon-badge-drawn');
    });
    const theirs = PNG.sync.read(await page.screenshot({ clip }));
    await page.evaluate(() => document.getElementById('probe').remove());
    const { mean, worst } = gap(ours, theirs);
    assert.ok(mean < 2 && worst <= 64, `badge ${count}: off by ${mean.toFixed(2)} on average, ${worst} at worst`);
  };
  try {
    await w.emit('lobby:private', letter);
    await compare('1');
    await w.emit('lobby:private', { ...letter, peer: 'Bob', peer_id: peer(3), ts_ms: T0 + 1000 });
    await eventually(async () => (await w.text('.icon-badge')) === '2', 'the count of two');
    await compare('2');
  } finally {
    await w.close();
  }
});

test('the glow and the badge are drawn again at a new pixel ratio', async () => {
  const w = await openLobby({
    players: [player(SelfName, 0), player('Ann', 2)],
    answers: { get_private_history: [], game_chat_letter: null },
    beforeGoto: (page) => page.addInitScript(noteMediaLists),
  });
  const { page } = w;
  // The widths of the glow's and the badge's pictures, in their pixels.
  const pictureWidths = () =>
    page.evaluate(() =>
      Promise.all(
        ['.btn-icon-glow', '.icon-badge-picture'].map((selector) => {
          const url = /url\("?([^")]+)"?\)/.exec(document.querySelector(selector)?.style.backgroundImage ?? '')?.[1];
          if (!url) return null;
          const img = new Image();
          img.src = url;
          return img.decode().then(
            () => img.naturalWidth,
            () => null,
          );
        }),
      ),
    );
  try {
    await w.emit('lobby:private', letter);
    await page.locator('.btn-icon-glow-drawn .icon-badge-drawn').waitFor();
    const [glow, badge] = await pictureWidths();
    assert.equal(glow, 56 * 4);
    await setPixelRatio(page, 2);
    await eventually(async () => {
      const [g, b] = await pictureWidths();
      return g === 2 * glow && b === 2 * badge;
    }, 'both drawn at twice the pixels');
  } finally {
    await w.close();
  }
});
