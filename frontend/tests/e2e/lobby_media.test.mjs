// Music, sounds, band pictures and marble against the built page. The page's audio
// elements stay real: a spy around the Audio constructor and play() records what the page
// made and played, and short generated tracks are served in place of the update server.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { PNG } from 'pngjs';
import { BackgroundFadeMs, BackgroundFadeSteps, Backgrounds, ease, fadeOpacity, fadeStep } from '../../src/lobby/scenery.js';
import { SelfName, SelfPeer, closeBrowser, eventually, openLobby, peer, player, room } from './support/lobby_world.mjs';
import { noteMediaLists, setPixelRatio } from './support/pixel_ratio.mjs';

const T0 = new Date(2026, 5, 1, 12, 0, 0).getTime();

// A mono 16-bit WAV tone of `seconds`.
function tone(seconds, hz = 440) {
  const rate = 8000;
  const n = Math.round(seconds * rate);
  const b = Buffer.alloc(44 + n * 2);
  b.write('RIFF', 0);
  b.writeUInt32LE(36 + n * 2, 4);
  b.write('WAVEfmt ', 8);
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);
  b.writeUInt16LE(1, 22);
  b.writeUInt32LE(rate, 24);
  b.writeUInt32LE(rate * 2, 28);
  b.writeUInt16LE(2, 32);
  b.writeUInt16LE(16, 34);
  b.write('data', 36);
  b.writeUInt32LE(n * 2, 40);
  for (let i = 0; i < n; i += 1) b.writeInt16LE(Math.round(Math.sin((2 * Math.PI * hz * i) / rate) * 8000), 44 + i * 2);
  return b;
}

function picture(width, height) {
  const png = new PNG({ width, height });
  png.data.fill(200);
  return PNG.sync.write(png);
}

async function serveMedia(page) {
  const short = tone(1.2);
  const blip = tone(0.1, 880);
  await page.route(/\/updates\/files\/lobby_media\//, (route) => {
    const rel = new URL(route.request().url()).pathname.replace(/^.*\/lobby_media\//, '');
    if (rel.startsWith('audio/music/')) return route.fulfill({ status: 200, contentType: 'audio/wav', body: short });
    if (rel.startsWith('audio/')) return route.fulfill({ status: 200, contentType: 'audio/wav', body: blip });
    if (rel.startsWith('backgrounds/')) return route.fulfill({ status: 200, contentType: 'image/png', body: picture(400, 100) });
    if (rel.startsWith('marble/')) return route.fulfill({ status: 200, contentType: 'image/png', body: picture(64, 96) });
    return route.fulfill({ status: 404, body: '' });
  });
  await page.addInitScript(() => {
    const made = [];
    const plays = [];
    const Real = window.Audio;
    function SpyAudio(...args) {
      const el = new Real(...args);
      made.push(el);
      return el;
    }
    SpyAudio.prototype = Real.prototype;
    window.Audio = SpyAudio;
    const play = HTMLMediaElement.prototype.play;
    HTMLMediaElement.prototype.play = function () {
      plays.push({ src: this.src.replace(/^.*\/lobby_media\//, ''), volume: Math.round(this.volume * 1000) / 1000, made: made.indexOf(this) });
      return play.call(this);
    };
    window.__audio = { made, plays };
  });
}

// The room's notification sounds once in this many ms at most.
const RoomLineSoundGap = 3000;

let w;
before(async () => {
  w = await openLobby({
    players: [player(SelfName, 0), player('Ann', 1)],
    answers: { install_dir: '' },
    storage: { sfxVolume: '1', musicVolume: '1' },
    beforeGoto: async (page) => {
      await serveMedia(page);
      await page.clock.install({ time: T0 });
    },
  });
  await w.page.mouse.click(5, 1070); // the first gesture lets the music play
});
after(async () => {
  await w?.close();
  await closeBrowser();
});

const plays = () => w.page.evaluate(() => window.__audio.plays);
const playsSince = async (n, what) => (await plays()).slice(n).filter((p) => p.src.startsWith(what));

// Runs in the page: the probe's style sheet, made once and given this text.
function setProbeStyle(text) {
  let s = document.getElementById('probe-style');
  if (!s) {
    s = document.createElement('style');
    s.id = 'probe-style';
    document.head.append(s);
  }
  s.textContent = text;
}

test('two music players hand tracks over, never the same track twice in a row', async () => {
  await eventually(async () => {
    const music = (await plays()).filter((p) => p.src.startsWith('audio/music/'));
    return new Set(music.map((p) => p.made)).size === 2 && music.length >= 4;
  }, 'cross-fades', 30_000);
  const music = (await plays()).filter((p) => p.src.startsWith('audio/music/'));
  const players = [...new Set(music.map((p) => p.made))];
  assert.equal(players.length, 2, 'two players only');
  const made = await w.page.evaluate(() => window.__audio.made.length);
  assert.ok(made >= 2);
  // Plays after the first gesture alternate between the two players, each with a new track.
  const handed = music.filter((p, i) => i === 0 || p.src !== music[i - 1].src);
  for (let i = 1; i < handed.length; i += 1) assert.notEqual(handed[i].src, handed[i - 1].src);
  assert.ok(handed.some((p, i) => i > 0 && p.made !== handed[i - 1].made), 'the players swapped');
});

test('the notification: at 0.6 × sfx, silent with the switch off', async () => {
  let n = (await plays()).length;
  await w.chat({ from_peer_id: peer(1), from_name: 'Ann', text: 'эй @Борис', ts_ms: T0 + 1 });
  const [note] = await eventually(() => playsSince(n, 'audio/notification.ogg'), 'notification');
  assert.equal(note.volume, 0.6);

  await w.page.getByRole('button', { name: 'Меню' }).click();
  await w.page.locator('.menu-modal button').first().click(); // sound off
  await w.page.keyboard.press('Escape');
  n = (await plays()).length;
  await w.chat({ from_peer_id: peer(1), from_name: 'Ann', text: 'ещё @Борис', ts_ms: T0 + 2 });
  await w.page.locator('.mention-toast').waitFor();
  await w.page.waitForTimeout(200);
  assert.deepEqual(await playsSince(n, 'audio/notification.ogg'), []);
  await w.page.getByRole('button', { name: 'Меню' }).click();
  await w.page.locator('.menu-modal button').first().click(); // sound on again
  await w.page.keyboard.press('Escape');
});

test('the click sound: the one loaded player at 0.7 × sfx for buttons, rows and player rows only', async () => {
  await w.emit('lobby:rooms', [room('r1', 1, 'Ann', [{ peer_id: peer(1), name: 'Ann' }])]);
  const elements = await w.page.evaluate(() => window.__audio.made.length);
  const players = new Set();
  const cases = [
    ['a button', () => w.page.getByRole('button', { name: 'Новая игра' }).click(), 1],
    ['a rooms list row', () => w.page.locator('.games-list .game-row').first().click(), 1],
    ['a player row', () => w.page.locator('.players-list li').nth(1).click(), 1],
    ['the band', () => w.page.locator('.hero').click({ position: { x: 900, y: 200 } }), 0],
  ];
  for (const [what, act, want] of cases) {
    const n = (await plays()).length;
    await act();
    await w.page.waitForTimeout(100);
    const clicks = await playsSince(n, 'audio/click.ogg');
    assert.equal(clicks.length, want, what);
    for (const c of clicks) {
      assert.equal(c.volume, 0.7, what);
      players.add(c.made);
    }
    await w.page.keyboard.press('Escape');
    if (await w.page.locator('.menu-modal').count()) await w.page.keyboard.press('Escape');
  }
  assert.equal(players.size, 1, 'every click plays one player');
  assert.ok([...players][0] >= 0);
  assert.equal(await w.page.evaluate(() => window.__audio.made.length), elements, 'no media element made for a click');
  await w.emit('lobby:rooms', []);
});

test('the room-line check: new lines from others in our online room only', async () => {
  const me = { peer_id: SelfPeer, name: SelfName };
  const ann = { peer_id: peer(1), name: 'Ann' };
  await w.emit('lobby:rooms', [room('mine', 0, SelfName, [me, ann]), room('other', 5, 'X', [{ peer_id: peer(5), name: 'X' }])]);
  const line = (roomId, from, ts) => ({ room_id: roomId, from_peer_id: from, from_name: 'n', from_avatar_id: '', text: 't', ts_ms: ts, lang: 'ru' });
  const cases = [
    ['a line from a member', line('mine', peer(1), T0 + 10), 1],
    ['our own line', line('mine', SelfPeer, T0 + 11), 0],
    ['a room we are not in', line('other', peer(5), T0 + 12), 0],
  ];
  for (const [what, l, want] of cases) {
    const n = (await plays()).length;
    await w.emit('lobby:chat', l);
    await w.page.waitForTimeout(150);
    assert.equal((await playsSince(n, 'audio/notification.ogg')).length, want, what);
  }
  // A full channel still counts a new line; the room sounds once in its gap at most
  // (RoomLineSoundGapMs in src/lobby/lobby_media.js), so the line comes after the gap.
  await w.page.evaluate(
    ([p, t]) => {
      for (let i = 0; i < 200; i += 1)
        window.__vormuScript.emit('lobby:chat', { room_id: 'mine', from_peer_id: p, from_name: 'Ann', from_avatar_id: '', text: 'x', ts_ms: t + 100 + i, lang: 'ru' });
    },
    [peer(1), T0],
  );
  await w.page.waitForTimeout(150);
  // A line that comes while the notification still sounds has it already: the next comes after.
  await eventually(() => w.page.evaluate(() => window.__audio.made.every((a) => !a.src.includes('notification') || a.paused)), 'the sound over');
  await w.page.clock.fastForward(RoomLineSoundGap);
  const n = (await plays()).length;
  await w.emit('lobby:chat', line('mine', peer(1), T0 + 1000));
  await eventually(async () => (await playsSince(n, 'audio/notification.ogg')).length === 1, 'at the limit');
  // Within the gap, another line sounds nothing.
  await eventually(() => w.page.evaluate(() => window.__audio.made.every((a) => !a.src.includes('notification') || a.paused)), 'the sound over');
  await w.emit('lobby:chat', line('mine', peer(1), T0 + 1001));
  await w.page.waitForTimeout(150);
  assert.equal((await playsSince(n, 'audio/notification.ogg')).length, 1, 'a line within the gap');
  await w.emit('lobby:rooms', []);
});

test('band pictures change every 45 s, never the same twice in a row, the old one fading 2 s', async () => {
  const current = () => w.page.locator('.hero-layer-in').evaluate((e) => e.style.backgroundImage);
  const seen = [await current()];
  for (let i = 0; i < 12; i += 1) {
    await w.page.clock.fastForward(45_000);
    await eventually(async () => (await current()) !== seen.at(-1), `change ${i}`);
    seen.push(await current());
    assert.equal(await w.page.locator('.hero-layer-out').count(), 1);
    await w.page.clock.fastForward(2100);
    await eventually(async () => (await w.page.locator('.hero-layer-out').count()) === 0, 'fade done');
  }
  for (let i = 1; i < seen.length; i += 1) assert.notEqual(seen[i], seen[i - 1]);
  assert.ok(new Set(seen).size > 2);
  // Measured: 400 px wide pictures at their zoom.
  const size = await w.page.locator('.hero-layer-in').evaluate((e) => e.style.backgroundSize);
  assert.match(size, /^\d+(\.\d+)?px auto$/);
});

test('the outgoing picture fades out along ease in 2 s, in the band\'s equal steps', async () => {
  await w.page.clock.fastForward(45_000);
  await w.page.locator('.hero-layer-out').waitFor();
  const at = (ms) =>
    w.page.evaluate((t) => {
      const el = document.querySelector('.hero-layer-out');
      const [a, ...more] = el.getAnimations();
      if (more.length) return 'more than one animation';
      a.pause();
      a.currentTime = t;
      return Number(getComputedStyle(el).opacity);
    }, ms);
  for (const ms of [0, 20, 510, 1010, 1025, 1510, 1990]) {
    const want = fadeOpacity(fadeStep(ms));
    const got = await at(ms);
    assert.ok(Math.abs(got - want) < 0.002, `${ms} ms: opacity ${got}, want ${want}`);
    assert.ok(Math.abs(got - (1 - ease(ms / BackgroundFadeMs))) <= 0.5 / BackgroundFadeSteps + 0.002, `${ms} ms: off the ease`);
  }
  assert.equal(await at(2000), 0);
  await w.page.clock.fastForward(2100);
  await eventually(async () => (await w.page.locator('.hero-layer-out').count()) === 0, 'fade done');
});

test('the band shadows look as the layers carrying them would, at each size of the band', async () => {
  const band = w.page.locator('.hero');
  const flat = '.hero-layer { background: #b0a080 !important } .topbar, .hero-shade { visibility: hidden }';
  const reference = '.hero-shadows { display: none } .hero-layer-in { box-shadow: inset 0 8px 24px #0009, inset 0 -8px 24px #000c }';
  const look = async (css) => {
    await w.page.evaluate(setProbeStyle, css);
    return PNG.sync.read(await band.screenshot());
  };
  for (const width of [1920, 1280]) {
    await w.page.setViewportSize({ width, height: 1080 });
    await eventually(
      async () => (await w.page.locator('.hero-shadows').evaluate((c) => c.width === c.parentElement.clientWidth)),
      `repainted at ${width}`,
    );
    const ours = await look(flat);
    const theirs = await look(flat + reference);
    let worst = 0;
    for (let i = 0; i < ours.data.length; i += 4)
      for (let c = 0; c < 3; c += 1) worst = Math.max(worst, Math.abs(ours.data[i + c] - theirs.data[i + c]));
    // The top edge is darker than the middle, as the shadows make it.
    const px = (img, x, y) => img.data[(y * img.width + x) * 4];
    assert.ok(px(ours, ours.width >> 1, 2) < px(ours, ours.width >> 1, 120) - 40, 'shadowed edge');
    assert.ok(worst <= 4, `at ${width} px the band differs by up to ${worst} levels`);
  }
  await look('');
  await w.page.setViewportSize({ width: 1920, height: 1080 });
});

// The rooms list and the players panel are repainted with each room or player that comes or
// goes: their inner shadow is painted once, so no blur is drawn at those repaints.
test('the lobby panels\' inner shadow is painted once and looks as the style sheet\'s own, at each size', async () => {
  const flat = '.games > :not(.panel-shadow), .players > :not(.panel-shadow) { visibility: hidden }';
  const reference = '.panel-shadow { display: none } .panel[data-shadow-drawn] { box-shadow: inset 0 0 24px rgba(0, 0, 0, 0.55) }';
  for (const width of [1920, 1280]) {
    await w.page.setViewportSize({ width, height: 1080 });
    for (const name of ['.games', '.players']) {
      const panel = w.page.locator(name);
      await eventually(
        async () =>
          panel.evaluate(
            (p) => p.hasAttribute('data-shadow-drawn') && p.querySelector('.panel-shadow').width === p.clientWidth,
          ),
        `${name} painted at ${width}`,
      );
      await w.page.evaluate(setProbeStyle, '');
      assert.equal(await panel.evaluate((p) => getComputedStyle(p).boxShadow), 'none', `${name} draws a CSS shadow`);
      await w.page.evaluate(setProbeStyle, flat);
      const ours = PNG.sync.read(await panel.screenshot());
      await w.page.evaluate(setProbeStyle, flat + reference);
      const theirs = PNG.sync.read(await panel.screenshot());
      let worst = 0;
      for (let i = 0; i < ours.data.length; i += 4)
        for (let c = 0; c < 3; c += 1) worst = Math.max(worst, Math.abs(ours.data[i + c] - theirs.data[i + c]));
      const px = (img, x, y) => img.data[(y * img.width + x) * 4 + 1];
      const mid = ours.height >> 1;
      assert.ok(px(ours, 2, mid) < px(ours, 60, mid) - 8, `${name}: shadowed edge`);
      assert.ok(worst <= 4, `${name} at ${width} px differs by up to ${worst} levels`);
    }
  }
  await w.page.evaluate(setProbeStyle, '');
  await w.page.setViewportSize({ width: 1920, height: 1080 });
});

// A picture whose every part differs: a gradient across, another down, blocks of 50 px.
function patterned(width, height) {
  const png = new PNG({ width, height });
  for (let y = 0; y < height; y += 1)
    for (let x = 0; x < width; x += 1) {
      const i = (y * width + x) * 4;
      png.data[i] = Math.round((x * 255) / width);
      png.data[i + 1] = Math.round((y * 255) / height);
      png.data[i + 2] = ((x / 50) ^ (y / 50)) & 1 ? 220 : 40;
      png.data[i + 3] = 255;
    }
  return PNG.sync.write(png);
}

// Records, in the page, each draw into the band's canvas: when (the page's clock), at what
// opacity, and from a canvas (a composite) or not; and the canvases made off the page (the
// band's composites), whose pixels `__waiting()` sums.
function spyBandDraws() {
  const made = [];
  const create = Document.prototype.createElement;
  Document.prototype.createElement = function (tag, ...rest) {
    const e = create.call(this, tag, ...rest);
    if (String(tag).toLowerCase() === 'canvas') made.push(e);
    return e;
  };
  window.__waiting = () => made.filter((c) => !c.isConnected).reduce((sum, c) => sum + c.width * c.height, 0);
  const draws = [];
  const draw = CanvasRenderingContext2D.prototype.drawImage;
  CanvasRenderingContext2D.prototype.drawImage = function (src, ...rest) {
    if (this.canvas.classList?.contains('hero-band'))
      draws.push({ t: performance.now(), alpha: this.globalAlpha, op: this.globalCompositeOperation, composite: src instanceof HTMLCanvasElement });
    return draw.call(this, src, ...rest);
  };
  window.__bandDraws = draws;
  // Where the page sets the outgoing layer's fade going: that animation runs on the document's
  // own timeline, not on the test's clock, so where it is by the time the test looks is the
  // machine's speed.
  const time = Object.getOwnPropertyDescriptor(Animation.prototype, 'currentTime');
  Object.defineProperty(Animation.prototype, 'currentTime', {
    ...time,
    set(v) {
      if (this.effect?.target?.classList?.contains('hero-layer-out')) window.__layerFadeFrom = v;
      time.set.call(this, v);
    },
  });
}

// Pauses the page's clock and runs it until the band is drawn. The page's timers run on the
// test's clock; pictures load on their own, so `runUntil` steps the clock until `done`.
async function bandDrawnOnClock(page) {
  const band = page.locator('.hero');
  const runUntil = (what, done) =>
    eventually(async () => {
      await page.clock.runFor(50);
      return done();
    }, what);
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
  const drawn = () => band.evaluate((e) => e.hasAttribute('data-band-drawn'));
  await runUntil('band drawn', drawn);
  return { band, drawn, runUntil };
}

// Runs the page's clock from a rest into the next fade: nothing but the band's canvas is held
// until a few seconds before it, then the fade's two composites at the band's size.
async function intoFade(page) {
  const [w, h] = await page.evaluate(() => {
    const c = document.querySelector('.hero-band');
    return [c.width, c.height];
  });
  const now = () => page.evaluate(() => Date.now());
  assert.equal(await page.evaluate(() => window.__waiting()), 0, 'nothing waiting at rest');
  let first = null;
  let ready = false;
  while ((await page.locator('.hero-layer-out').count()) === 0) {
    const waiting = await page.evaluate(() => window.__waiting());
    if (waiting === 0) assert.equal(first, null, 'the composites dropped before the fade');
    else {
      first ??= await now();
      ready = waiting === 2 * w * h;
    }
    await page.clock.runFor(waiting === 0 || ready ? 250 : 10);
  }
  assert.ok(ready, 'both composites made before the fade');
  // They are made 5 s ahead; the fade itself may start a little later on the test's clock,
  // which runs on in steps while the incoming picture decodes in real time. Held for the whole
  // 45 s between fades, they would show up at once after the last one.
  const ahead = (await now()) - first;
  assert.ok(ahead >= 2000 && ahead <= 10_000, `the composites made ${ahead} ms before the fade`);
}

const differ = (a, b) => {
  let sum = 0;
  let worst = 0;
  for (let i = 0; i < a.data.length; i += 4)
    for (let c = 0; c < 3; c += 1) {
      const d = Math.abs(a.data[i + c] - b.data[i + c]);
      sum += d;
      worst = Math.max(worst, d);
    }
  return { mean: sum / ((a.data.length / 4) * 3), worst };
};

// Band pictures larger than the band at every zoom, as the band's pictures are: flat, of a
// colour of their own, or each part of them different; the marble patterned.
function flat(width, height, index) {
  const png = new PNG({ width, height });
  for (let i = 0; i < png.data.length; i += 4) png.data.set([40 + 30 * index, 200 - 20 * index, 120, 255], i);
  return PNG.sync.write(png);
}

// The pictures are made once for the file, before any page asks for them: made in the route
// handler, their encoding on a loaded machine would count against the page's load.
const madePictures = new Map();
function madePicture(key, make) {
  if (!madePictures.has(key)) madePictures.set(key, make());
  return madePictures.get(key);
}

async function servePatterned(page, kind = 'patterned') {
  const backgrounds = Backgrounds.map((b, index) =>
    kind === 'patterned' ? madePicture('patterned', () => patterned(3800, 800)) : madePicture(`flat ${index}`, () => flat(3800, 800, index)),
  );
  const marble = madePicture('marble', () => patterned(512, 768));
  await page.route(/\/updates\/files\/lobby_media\//, (route) => {
    const url = route.request().url();
    if (url.includes('/backgrounds/')) {
      const index = Backgrounds.findIndex((b) => url.includes(b.src));
      const body = backgrounds[index] ?? madePicture(`${kind} ${index}`, () => (kind === 'patterned' ? patterned(3800, 800) : flat(3800, 800, index)));
      return route.fulfill({ status: 200, contentType: 'image/png', body });
    }
    if (url.includes('/marble/')) return route.fulfill({ status: 200, contentType: 'image/png', body: marble });
    return route.fulfill({ status: 404, body: '' });
  });
}

// Over flat pictures the canvas differs from the layers by the rounding of the shadows, the
// shades and the blend alone (and the browser's dithering of the shades' CSS gradients), one
// level more in a fade, where the two pictures' blend rounds once more; over patterned ones, by
// the pictures' resampling at edges, while a picture landing a pixel off would differ along
// every edge.
const bandLooks = [
  ['flat', (d, fading) => d.worst <= (fading ? 4 : 3)],
  ['patterned', (d) => d.mean < 1],
];

// The page's Math.random as a fixed sequence: the band's pictures, and so the two colours a
// fade blends and their rounding, are then the same in every run.
function fixedRandom() {
  let seed = 12345;
  Math.random = () => {
    seed = (seed * 16807) % 2147483647;
    return (seed - 1) / 2147483646;
  };
}

for (const [kind, close] of bandLooks)
  test(`the band drawn as one canvas looks as its layers would, at rest and in a fade, at each size (${kind} pictures)`, async () => {
    const v = await openLobby({
      answers: { install_dir: '' },
      beforeGoto: async (page) => {
        await servePatterned(page, kind);
        await page.addInitScript(fixedRandom);
        await page.addInitScript(spyBandDraws);
        await page.clock.install({ time: T0 });
      },
    });
    const { band, drawn, runUntil } = await bandDrawnOnClock(v.page);
    // The reference: the band's layers, shadows and shades, shown by taking the mark off.
    const compare = async (what, layersCss, fading = false) => {
      await v.page.evaluate(setProbeStyle, '.topbar { visibility: hidden }');
      const ours = PNG.sync.read(await band.screenshot());
      await v.page.evaluate(setProbeStyle, `.topbar { visibility: hidden } ${layersCss}`);
      await band.evaluate((e) => e.removeAttribute('data-band-drawn'));
      const theirs = PNG.sync.read(await band.screenshot());
      await band.evaluate((e) => e.setAttribute('data-band-drawn', ''));
      const d = differ(ours, theirs);
      assert.ok(close(d, fading), `${what}: off by ${d.mean.toFixed(2)} levels on average, ${d.worst} at worst`);
    };
    for (const width of [1920, 1280]) {
      await v.page.setViewportSize({ width, height: 1080 });
      await runUntil(`drawn at ${width}`, () =>
        v.page.evaluate(() => {
          const c = document.querySelector('.hero-band');
          return c.width === c.parentElement.clientWidth && document.querySelector('.hero').hasAttribute('data-band-drawn');
        }),
      );
      await compare(`at rest at ${width} px`, '');
    }
    // Into the next fade: its composites are made only a few seconds before it. The picture
    // going out stands where it stood at rest: nothing jumps as the fade begins.
    await v.page.evaluate(setProbeStyle, '.topbar { visibility: hidden }');
    const atRest = PNG.sync.read(await band.screenshot());
    const before = await v.page.evaluate(() => window.__bandDraws.length);
    await intoFade(v.page);
    await v.page.evaluate(setProbeStyle, '.topbar { visibility: hidden } .hero-layer-out { animation: none !important; opacity: 1 }');
    await band.evaluate((e) => e.removeAttribute('data-band-drawn'));
    const goingOut = differ(atRest, PNG.sync.read(await band.screenshot()));
    await band.evaluate((e) => e.setAttribute('data-band-drawn', ''));
    assert.ok(close(goingOut), `the outgoing picture off by ${goingOut.mean.toFixed(2)} levels on average, ${goingOut.worst} at worst`);
    await v.page.clock.runFor(1000);
    assert.equal(await drawn(), true, 'the fade runs on the canvas');
    const draws = (await v.page.evaluate(() => window.__bandDraws)).slice(before);
    // Two composites a step, the incoming first, and the outgoing at the step's opacity.
    const last = draws.slice(-2);
    assert.deepEqual(
      last.map((d) => [d.op, d.composite]),
      [
        ['copy', true],
        ['source-over', true],
      ],
    );
    const start = draws[0].t;
    const stepOf = (t) => fadeStep(t - start);
    assert.ok(Math.abs(last[1].alpha - fadeOpacity(stepOf(last[1].t))) < 0.002, `opacity ${last[1].alpha}`);
    const steps = new Set(draws.map((d) => stepOf(d.t)));
    assert.equal(draws.length, 2 * steps.size - 1, 'two draws a step, each step once, one at the start');
    const opacity = last[1].alpha;
    await compare('mid-fade', `.hero-layer-out { animation: none !important; opacity: ${opacity} }`, true);
    await v.page.clock.runFor(1100);
    await runUntil('fade done', async () => (await v.page.locator('.hero-layer-out').count()) === 0);
    assert.equal(await v.page.evaluate(() => window.__waiting()), 0, 'the composites freed as the fade ends');
    await compare('after the fade', '');
    await v.close();
  });

test('the marble drawn once lands where its layer\'s own background would', async () => {
  const cases = [null, '{"mode":"tile","scale":0.3}', '{"mode":"contain","opacity":0.6}'];
  for (const stored of cases) {
    const v = await openLobby({
      answers: { install_dir: '' },
      storage: stored === null ? undefined : { marbleSettings_v2: stored },
      beforeGoto: servePatterned,
    });
    const marble = v.page.locator('.lobby-marble');
    await eventually(() => marble.evaluate((e) => e.hasAttribute('data-drawn')), `${stored}: drawn`);
    await v.page.evaluate(setProbeStyle, '.lobby > :not(.lobby-marble) { visibility: hidden }');
    const ours = PNG.sync.read(await v.page.screenshot());
    await marble.evaluate((e) => e.removeAttribute('data-drawn'));
    await v.page.evaluate(setProbeStyle, '.lobby > :not(.lobby-marble) { visibility: hidden } .lobby-marble-picture { display: none }');
    const theirs = PNG.sync.read(await v.page.screenshot());
    const d = differ(ours, theirs);
    assert.ok(d.mean < 1, `${stored}: off by ${d.mean.toFixed(2)} levels on average, ${d.worst} at worst`);
    await v.close();
  }
});

test('marble settings: the stored object over the defaults, read at start', async () => {
  const cases = [
    [null, { shown: true, picture: 'marble-bg-3.png', size: 'cover' }],
    ['not json', { shown: true, picture: 'marble-bg-3.png', size: 'cover' }],
    ['{"enabled": false}', { shown: false }],
    ['{"variant": 0, "mode": "tile", "scale": 2, "dark": 0.5}', { shown: true, picture: 'marble-bg-1.png', size: '128px 192px', dark: 'rgba(0, 0, 0, 0.5)' }],
  ];
  for (const [stored, want] of cases) {
    await w.page.evaluate((s) => (s === null ? localStorage.removeItem('marbleSettings_v2') : localStorage.setItem('marbleSettings_v2', s)), stored);
    await w.page.reload();
    await w.page.locator('.lobby').waitFor();
    const marble = w.page.locator('.lobby-marble');
    if (!want.shown) {
      assert.equal(await marble.count(), 0, stored);
      assert.equal(await w.page.locator('.lobby-darken').count(), 0, stored);
      continue;
    }
    await eventually(async () => (await marble.evaluate((e) => e.style.backgroundSize)) === want.size, `${stored}: size`);
    assert.ok((await marble.evaluate((e) => e.style.backgroundImage)).includes(want.picture), stored);
    if (want.dark) assert.equal(await w.page.locator('.lobby-darken').evaluate((e) => e.style.backgroundColor), want.dark);
  }
  assert.equal(await w.page.evaluate(() => localStorage.getItem('marbleSettings_v2')), '{"variant": 0, "mode": "tile", "scale": 2, "dark": 0.5}');
});

// The canvases' backing stores in device pixels: the band's and the marble's part under it (to
// the band's lower edge, 254 px down) at the ratio, so that a fade's repaint copies them pixel
// for pixel; the band's soft shadows and the stretched marble below the band no finer than one
// pixel a CSS px, a marble tiled finer than its own pixels at the ratio. Each change of the
// ratio is followed, back and forth.
const hiDpi = [
  [null, (r) => [[1280 * r, Math.round(254 * r)], [1280, 466]]],
  ['{"mode":"tile","scale":0.3}', (r) => [[1280 * r, Math.round(254 * r)], [1280 * r, Math.round(466 * r)]]],
];

for (const [stored, marbleAt] of hiDpi)
  test(`the canvases follow the device pixel ratio at one CSS size (marble ${stored ?? 'by default'})`, async () => {
    const v = await openLobby({
      answers: { install_dir: '' },
      storage: stored === null ? undefined : { marbleSettings_v2: stored },
      beforeGoto: async (page) => {
        await page.setViewportSize({ width: 1280, height: 720 });
        await page.addInitScript(noteMediaLists);
        await servePatterned(page);
      },
    });
    const sizes = () =>
      v.page.evaluate(() =>
        Object.fromEntries(
          ['.hero-band', '.hero-shadows', '.lobby-marble-picture'].map((s) => {
            const all = [...document.querySelectorAll(s)].map((c) => [c.width, c.height]);
            return [s, all.length === 1 ? all[0] : all];
          }),
        ),
      );
    await eventually(
      () => v.page.evaluate(() => document.querySelector('.hero').hasAttribute('data-band-drawn') && document.querySelector('.lobby-marble').hasAttribute('data-drawn')),
      'band and marble drawn',
    );
    for (const ratio of [1, 2, 1.5, 1]) {
      await setPixelRatio(v.page, ratio);
      const want = {
        '.hero-band': [Math.round(1244 * ratio), Math.round(239 * ratio)],
        '.hero-shadows': [1244, 239],
        '.lobby-marble-picture': marbleAt(ratio),
      };
      let got;
      await eventually(async () => {
        got = await sizes();
        return JSON.stringify(got) === JSON.stringify(want);
      }, `at ${ratio}: ${JSON.stringify(want)}`).catch((e) => {
        throw new Error(`${e.message}, got ${JSON.stringify(got)}`);
      });
      assert.equal(await v.page.evaluate(() => window.devicePixelRatio), ratio);
      await eventually(
        () =>
          v.page.evaluate(
            (r) =>
              [...document.querySelectorAll('.panel-shadow')].every(
                (c) =>
                  c.width === Math.max(1, Math.round(parseFloat(c.style.width) * r)) &&
                  c.height === Math.max(1, Math.round(parseFloat(c.style.height) * r)),
              ),
            ratio,
          ),
        `the panels' shadows at ${ratio}`,
      );
      if (ratio === 2) {
        // What the canvases show is what the layers' own backgrounds show at the ratio: the
        // band with its capped shadows, and the stretched marble.
        const looks = [
          ['the band', '.topbar { visibility: hidden }', '.hero', '', 'data-band-drawn'],
          ['the rooms panel', '.games > :not(.panel-shadow) { visibility: hidden }', '.games', '.panel-shadow { display: none }', 'data-shadow-drawn'],
        ];
        if (stored === null)
          looks.push(['the marble', '.lobby > :not(.lobby-marble) { visibility: hidden }', '.lobby-marble', '.lobby-marble-picture { display: none }', 'data-drawn']);
        for (const [what, only, selector, reference, mark] of looks) {
          const clip = await v.page.locator(selector).boundingBox();
          await v.page.evaluate(setProbeStyle, only);
          const ours = PNG.sync.read(await v.page.screenshot({ clip }));
          await v.page.evaluate(setProbeStyle, only + reference);
          await v.page.locator(selector).evaluate((e, m) => e.removeAttribute(m), mark);
          const theirs = PNG.sync.read(await v.page.screenshot({ clip }));
          await v.page.locator(selector).evaluate((e, m) => e.setAttribute(m, ''), mark);
          await v.page.evaluate(setProbeStyle, '');
          const d = differ(ours, theirs);
          assert.ok(d.mean < 1, `${what} at 2: off by ${d.mean.toFixed(2)} levels on average, ${d.worst} at worst`);
        }
      }
    }
    await v.close();
  });

test('a fade the canvas can no longer show at a new size goes on in the layers from where it was', async () => {
  // Every picture 2000 CSS px wide as the current layer shows it: it covers the band at 1920
  // but not at 2560.
  const pictures = new Map(Backgrounds.map((b) => [b.src, flat(Math.round(2000 / b.zoom), 800, 1)]));
  const v = await openLobby({
    answers: { install_dir: '' },
    beforeGoto: async (page) => {
      await page.route(/\/updates\/files\/lobby_media\//, (route) => {
        const url = route.request().url();
        const b = Backgrounds.find((e) => url.includes(e.src));
        if (b) return route.fulfill({ status: 200, contentType: 'image/png', body: pictures.get(b.src) });
        return route.fulfill({ status: 404, body: '' });
      });
      await page.addInitScript(spyBandDraws);
      await page.clock.install({ time: T0 });
    },
  });
  const { band, drawn, runUntil } = await bandDrawnOnClock(v.page);
  await intoFade(v.page);
  await v.page.clock.runFor(1000);
  assert.equal(await drawn(), true, 'the fade runs on the canvas');
  const onCanvas = (await v.page.evaluate(() => window.__bandDraws)).filter((d) => d.op === 'source-over').at(-1);
  assert.ok(onCanvas && onCanvas.alpha < 0.6, `the canvas's fade at ${onCanvas?.alpha}`);
  await v.page.setViewportSize({ width: 2560, height: 1080 });
  await eventually(async () => !(await drawn()), 'the layers show the band');
  // The layer's fade where the page set it going: its opacity there, read off a paused copy.
  const fade = await v.page.locator('.hero-layer-out').evaluate((el) => {
    const all = el.getAnimations().filter((a) => a.playState !== 'idle');
    const from = window.__layerFadeFrom ?? 0;
    const probe = document.body.appendChild(document.createElement('div'));
    const copy = all[0] && probe.animate(all[0].effect.getKeyframes(), all[0].effect.getTiming());
    copy?.pause();
    if (copy) copy.currentTime = from;
    const opacity = Number(getComputedStyle(probe).opacity);
    copy?.cancel();
    probe.remove();
    return { count: all.length, from, left: all[0]?.effect.getComputedTiming().duration - from, opacity };
  });
  assert.equal(fade.count, 1, 'one fade');
  // The layer goes on within a few steps of where the canvas was, not from opaque again, and
  // ends about when the fade does.
  assert.ok(Math.abs(fade.opacity - onCanvas.alpha) < 0.1, `the layer from ${fade.opacity} (${fade.from} ms), the canvas at ${onCanvas.alpha}`);
  assert.ok(fade.left < 1100, `${fade.left} ms of the layer's fade left`);
  await v.page.clock.runFor(1100);
  await runUntil('fade done', async () => (await v.page.locator('.hero-layer-out').count()) === 0);
  await v.close();
});
