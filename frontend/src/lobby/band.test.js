import { describe, expect, it } from 'vitest';
import { BandPainter, PrepareAfterFadeMs, PrepareBeforeFadeMs } from './band.js';
import { BackgroundFadeMs, BackgroundFadeSteps, BackgroundPeriodMs, fadeOpacity, fadeStep } from './scenery.js';

// From the current picture's coming up to when the next fade's composites are due.
const DueMs = BackgroundPeriodMs - PrepareBeforeFadeMs;

// A picture larger than the band at every zoom, as the band's pictures are.
const picture = (s, width = 4000, height = 800) => ({ src: s, naturalWidth: width, naturalHeight: height });

// Canvases that record what is drawn on them, pictures loaded by hand, frames and timers run
// by hand.
function scriptedBand({ context = true, hidden = false } = {}) {
  const canvases = [];
  const draws = [];
  const makeCanvas = (name = `composite ${canvases.length}`) => {
    const canvas = { name, width: 300, height: 150, dataset: {} };
    const g = {
      globalAlpha: 1,
      globalCompositeOperation: 'source-over',
      drawImage(src, ...at) {
        // 1:1 when a canvas is drawn at its own size into one of that size
        const oneToOne = src.name !== undefined && at.length === 4 && at[2] === src.width && at[3] === src.height && src.width === canvas.width;
        draws.push({ on: canvas.name, src: src.name ?? src.src, alpha: g.globalAlpha, op: g.globalCompositeOperation, oneToOne });
      },
      createLinearGradient: () => ({ addColorStop() {} }),
    };
    for (const m of ['save', 'restore', 'beginPath', 'rect', 'clip', 'fill', 'fillRect']) g[m] = () => {};
    canvas.getContext = () => (context ? g : null);
    canvases.push(canvas);
    return canvas;
  };
  const loads = [];
  const frames = [];
  let timers = [];
  let clock = 0;
  let drawn = null;
  const host = {
    makeCanvas: () => makeCanvas(),
    loadPicture: (src) =>
      new Promise((resolve) => {
        loads.push({ src, resolve });
      }),
    frame: (cb) => frames.push(cb),
    cancelFrame: () => {},
    setTimer: (cb, ms) => {
      const t = { cb, at: clock + ms };
      timers.push(t);
      return t;
    },
    clearTimer: (t) => {
      timers = timers.filter((x) => x !== t);
    },
    now: () => clock,
    hidden: () => page.hidden,
  };
  const page = { hidden };
  const band = makeCanvas('band');
  const shadows = makeCanvas('shadows');
  const painter = new BandPainter({ band, shadows, host, onDrawn: (d) => (drawn = d) });
  const src = (i) => `bg${i}.png`;
  const settle = () => new Promise((r) => setTimeout(r, 0));
  return {
    painter,
    page,
    draws,
    loads,
    band,
    // The pixels of the canvases held besides the band's own and its shadows: the waiting
    // composites.
    get waiting() {
      return canvases.slice(2).reduce((sum, c) => sum + c.width * c.height, 0);
    },
    get drawn() {
      return drawn;
    },
    set: (current, next, outgoing = null) => painter.set({ current, next, outgoing, src }),
    // Runs the timers due by `ms` from now, one task at a time, answering loads as `answer`
    // says; the tasks run.
    async run(ms, answer = (s) => picture(s)) {
      const until = clock + ms;
      let tasks = 0;
      for (;;) {
        // an answer of undefined leaves the load pending
        for (const l of loads.splice(0)) {
          const a = answer(l.src);
          if (a === undefined) loads.push({ ...l, held: true });
          else l.resolve(a);
        }
        if (loads.some((l) => !l.held)) continue;
        loads.forEach((l) => delete l.held);
        await settle();
        timers.sort((a, b) => a.at - b.at);
        const t = timers[0];
        if (!t || t.at > until) break;
        timers.shift();
        clock = t.at;
        const before = draws.length;
        t.cb();
        tasks += 1;
        t.draws = draws.length - before;
        t.composed = draws.slice(before).filter((d) => d.on !== 'band' && d.src.endsWith('.png')).length;
        (this.tasks ??= []).push(t);
      }
      clock = until;
      return tasks;
    },
    // Frames every 1000/60 ms for `ms`, the draws of each.
    frames(ms, from = 1000) {
      const out = [];
      for (let i = 0; i * (1000 / 60) <= ms; i += 1) {
        // a little after each 60th of a second, so no frame falls on a step's very edge
        const t = i === 0 ? 0 : i * (1000 / 60) + 0.01;
        const before = draws.length;
        for (const cb of frames.splice(0)) cb(from + t);
        out.push({ t, draws: draws.slice(before), loads: loads.length });
      }
      return out;
    },
  };
}

const box = { width: 1884, height: 239, scale: 1 };

// The band drawn and the next fade's composites made.
async function atRest() {
  const b = scriptedBand();
  b.painter.resize(box);
  b.set(0, 1);
  await b.run(DueMs);
  return b;
}

const composite = [box.width * box.height];

describe('the band painter', () => {
  it('draws the current picture into the band, then the next fade\'s two composites, one task each', async () => {
    const b = await atRest();
    expect(b.drawn).toBe(true);
    // The current picture straight into the band, with the shadows over it.
    const band = b.draws.filter((d) => d.on === 'band');
    expect(band.map((d) => [d.src, d.op])).toEqual([
      ['bg0.png', 'copy'],
      ['shadows', 'source-over'],
    ]);
    // Each of the fade's pictures is drawn once into its composite, with the shadows over it.
    const composed = b.draws.filter((d) => d.on !== 'band' && d.src.endsWith('.png')).map((d) => d.src);
    expect(composed.sort()).toEqual(['bg0.png', 'bg1.png']);
    expect(b.draws.filter((d) => d.src === 'shadows')).toHaveLength(3);
    expect(b.tasks.every((t) => t.composed <= 1)).toBe(true);
  });

  it('steps the fade along its ease, each step in the first frame after it begins: the incoming composite, then the outgoing at the step\'s opacity', async () => {
    const b = await atRest();
    const composites = new Set(b.draws.filter((d) => d.on === 'band').map((d) => d.src));
    b.set(1, 2, 0);
    const frames = b.frames(2100);
    const steps = frames.filter((f) => f.draws.length > 0);
    // A frame draws where the step has moved since the frame before (where two begin within a
    // frame, the later), and the fade ends on its last.
    expect(steps.map((f) => f.t)).toEqual(frames.filter((f, i) => i === 0 || fadeStep(f.t) !== fadeStep(frames[i - 1].t)).map((f) => f.t));
    expect(fadeStep(steps.at(-1).t)).toBe(BackgroundFadeSteps);
    steps.forEach((f) => {
      const k = fadeStep(f.t);
      expect(f.draws.every((d) => d.on === 'band')).toBe(true);
      const a = fadeOpacity(k);
      const want = [];
      if (a < 1) want.push({ alpha: 1, op: 'copy' });
      if (a > 0) want.push({ alpha: a, op: a < 1 ? 'source-over' : 'copy' });
      expect(f.draws.map(({ alpha, op }) => ({ alpha, op }))).toEqual(want);
    });
    const [incoming, outgoing] = steps[1].draws.map((d) => d.src);
    expect(composites.has(incoming) || composites.has(outgoing)).toBe(false);
    expect(steps[0].draws[0].src).toBe(outgoing);
    expect(steps.at(-1).draws[0].src).toBe(incoming);
    // nothing loaded nor composed while it runs
    expect(frames.every((f) => f.loads === 0)).toBe(true);
    expect(await b.run(PrepareAfterFadeMs - 1)).toBe(0);
  });

  it('holds only the band between fades: the next fade\'s composites come a few seconds before it', async () => {
    const b = scriptedBand();
    b.painter.resize(box);
    b.set(0, 1);
    await b.run(0);
    expect(b.drawn).toBe(true);
    expect(b.waiting).toBe(0);
    await b.run(DueMs - 1);
    expect(b.waiting).toBe(0);
    expect(b.loads).toEqual([]);
    await b.run(1);
    expect(b.waiting).toBe(2 * composite);
    // a new size at rest makes them again at it, and nothing else is left held; at a ratio
    // of 2 the band and the fade's composites are drawn at it, so that every step of the fade
    // copies them pixel for pixel, the last one too
    b.painter.resize({ ...box, scale: 2 });
    await b.run(100);
    expect([b.band.width, b.band.height]).toEqual([2 * box.width, 2 * box.height]);
    expect(b.waiting).toBe(2 * 4 * composite);
    const before = b.draws.length;
    b.set(1, 2, 0);
    b.frames(2100);
    b.set(1, 2);
    const steps = b.draws.slice(before);
    expect(steps.length).toBeGreaterThan(BackgroundFadeSteps / 2);
    expect(steps.every((d) => d.on === 'band' && d.oneToOne)).toBe(true);
    expect(b.waiting).toBe(0);
  });

  it('readies the next fade only a few seconds before it, and drops the last one\'s composites as it ends', async () => {
    const b = await atRest();
    b.set(1, 2, 0);
    b.frames(2100);
    expect(await b.run(BackgroundFadeMs)).toBe(0);
    expect(b.waiting).toBe(2 * composite);
    const n = b.draws.length;
    b.set(1, 2);
    expect(b.waiting).toBe(0);
    await b.run(DueMs - BackgroundFadeMs - 1);
    expect(b.draws.length).toBe(n + 1); // the last step, the incoming picture alone
    expect(b.waiting).toBe(0);
    await b.run(100);
    expect(b.waiting).toBe(2 * composite);
    const composed = b.draws.slice(n + 1).filter((d) => d.on !== 'band' && d.src.endsWith('.png'));
    expect(composed.map((d) => d.src).sort()).toEqual(['bg1.png', 'bg2.png']);
    // and the fade after it runs on the canvas too
    b.set(2, 3, 1);
    expect(b.frames(100).some((f) => f.draws.length === 2)).toBe(true);
    expect(b.drawn).toBe(true);
  });

  it('leaves the band to its layers where the canvas cannot show it', async () => {
    const cases = [
      ['a picture that fails', { answer: () => null }],
      ['a picture too small to cover the band', { answer: (s) => ({ src: s, naturalWidth: 400, naturalHeight: 100 }) }],
      ['no canvas', { context: false }],
    ];
    for (const [what, { answer, context }] of cases) {
      const b = scriptedBand({ context });
      b.painter.resize(box);
      b.set(0, 1);
      await b.run(100, answer);
      expect(b.drawn ?? false, what).toBe(false);
      expect(b.draws.filter((d) => d.on === 'band'), what).toEqual([]);
      b.set(1, 2, 0);
      expect(b.frames(500).every((f) => f.draws.length === 0), what).toBe(true);
    }
  });

  it('fades in the layers when the next picture is not ready in time, and draws the band again after', async () => {
    const b = scriptedBand();
    b.painter.resize(box);
    b.set(0, 1);
    await b.run(DueMs, (s) => (s === 'bg1.png' ? undefined : picture(s)));
    expect(b.drawn).toBe(true);
    expect(b.loads.map((l) => l.src)).toEqual(['bg1.png']);
    b.set(1, 2, 0);
    expect(b.drawn).toBe(false);
    expect(b.frames(2100).every((f) => f.draws.length === 0)).toBe(true);
    b.set(1, 2);
    await b.run(PrepareAfterFadeMs + 100);
    expect(b.drawn).toBe(true);
    expect(b.draws.filter((d) => d.on === 'band' && d.src.endsWith('.png'))).toHaveLength(2);
  });

  it('loads and draws nothing while the page is hidden, and takes the work up once it is shown', async () => {
    const b = scriptedBand({ hidden: true });
    b.painter.resize(box);
    b.set(0, 1);
    await b.run(DueMs + 100);
    expect([b.loads.length, b.draws.length, b.drawn ?? false]).toEqual([0, 0, false]);
    // a fade while hidden runs in the layers; the painter still makes nothing after it
    b.set(1, 2, 0);
    b.set(1, 2);
    await b.run(BackgroundPeriodMs);
    expect([b.loads.length, b.draws.length]).toEqual([0, 0]);
    b.page.hidden = false;
    b.painter.visible();
    await b.run(100);
    expect(b.drawn).toBe(true);
    expect(b.draws.filter((d) => d.on === 'band' && d.src.endsWith('.png'))).toHaveLength(1);
    // drawn at rest, then hidden before the next fade's composites are due: they wait
    const c = scriptedBand();
    c.painter.resize(box);
    c.set(0, 1);
    await c.run(0);
    expect(c.drawn).toBe(true);
    c.page.hidden = true;
    await c.run(DueMs + 100);
    expect([c.waiting, c.loads.length]).toEqual([0, 0]);
    c.page.hidden = false;
    c.painter.visible();
    await c.run(100);
    expect(c.waiting).toBe(2 * composite);
  });

  it('draws the band again at once at a new size, at rest and in a fade', async () => {
    const b = await atRest();
    b.painter.resize({ width: 1244, height: 239, scale: 1 });
    expect(b.band.width).toBe(1244);
    expect(b.draws.at(-2)).toMatchObject({ on: 'band', src: 'bg0.png', op: 'copy' });
    await b.run(100);
    b.set(1, 2, 0);
    b.frames(1000);
    b.painter.resize({ width: 1884, height: 239, scale: 2 });
    expect([b.band.width, b.band.height]).toEqual([3768, 478]);
    const last = b.draws.slice(-2);
    expect(last.map((d) => d.on)).toEqual(['band', 'band']);
    const after = b.frames(1100, 2000).filter((f) => f.draws.length);
    // the fade goes on at the new size, to its last step
    expect(after.length).toBeGreaterThan(0);
    expect(fadeStep(after.at(-1).t + 1000)).toBe(BackgroundFadeSteps);
    expect(after.at(-1).draws.map((d) => d.alpha)).toEqual([1]);
    expect(b.drawn).toBe(true);
  });
});
