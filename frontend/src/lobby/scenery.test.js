import { describe, expect, it } from 'vitest';
import { readMarbleSettings } from '../storage.js';
import {
  BackgroundFadeMs,
  BackgroundFadeSteps,
  Backgrounds,
  backgroundSize,
  clickVolume,
  coversBox,
  ease,
  fadeOpacity,
  fadeStep,
  marbleLayerStyle,
  marblePicture,
  marbleTiles,
  nextBackground,
  notificationVolume,
  roomLineLook,
} from './scenery.js';

describe('band pictures', () => {
  it('never draws the current picture again, wrapping after the last', () => {
    for (let current = 0; current < Backgrounds.length; current += 1) {
      for (let k = 0; k < 20; k += 1) {
        const r = k / 20;
        expect(nextBackground(current, () => r)).not.toBe(current);
      }
    }
    expect(nextBackground(6, () => 0.99)).toBe(0);
  });

  it('sizes the layer by the measured width times zoom, a share of the band before', () => {
    expect(backgroundSize(Backgrounds[1], 3840)).toBe('1920px auto');
    expect(backgroundSize(Backgrounds[0], 0)).toBe('76% auto');
  });
});

describe('the band fade', () => {
  it('moves the opacity in equal steps, each within half a step of the ease and none a player sees as a jump', () => {
    let worst = 0;
    let changes = 0;
    for (let ms = 0; ms <= BackgroundFadeMs; ms += 1) {
      const step = fadeStep(ms);
      worst = Math.max(worst, Math.abs(fadeOpacity(step) - (1 - ease(ms / BackgroundFadeMs))));
      if (ms > 0 && step !== fadeStep(ms - 1)) {
        changes += 1;
        expect(step).toBe(fadeStep(ms - 1) + 1);
      }
    }
    expect(worst).toBeLessThanOrEqual(0.5 / BackgroundFadeSteps + 0.002);
    expect(changes).toBe(BackgroundFadeSteps);
    // Shown on frames of 60 a second: no change larger than about what the smooth fade moves in
    // the frame where it is steepest, none at the ends over 3 levels of 255, and fewer changes
    // than frames.
    const frame = 1000 / 60;
    const steepest = Math.max(...Array.from({ length: 120 }, (_, k) => ease(((k + 1) * frame) / BackgroundFadeMs) - ease((k * frame) / BackgroundFadeMs)));
    let shown = 1;
    let largest = 0;
    let drawn = 0;
    for (let t = 0; t <= BackgroundFadeMs + frame; t += frame) {
      const a = fadeOpacity(fadeStep(t));
      if (a === shown) continue;
      largest = Math.max(largest, shown - a);
      if (a === 0) expect(shown * 255).toBeLessThan(3);
      shown = a;
      drawn += 1;
    }
    expect(largest).toBeLessThanOrEqual(steepest * 1.1);
    expect(drawn).toBeLessThan(BackgroundFadeMs / frame);
    expect([0, 20, BackgroundFadeMs, 2600].map((ms) => fadeOpacity(fadeStep(ms)))).toEqual([1, 1, 0, 0]);
  });

  it('covers the band only with a picture reaching past all four edges', () => {
    const band = { width: 1884, height: 239 };
    expect(coversBox({ x: 0, y: -80, width: 1884, height: 392 }, band)).toBe(true);
    expect(coversBox({ x: -18, y: -80, width: 1920, height: 400 }, band)).toBe(true);
    expect(coversBox({ x: 0, y: 0, width: 1883.5, height: 400 }, band)).toBe(false);
    expect(coversBox({ x: 0, y: 1, width: 1920, height: 400 }, band)).toBe(false);
  });
});

const marbleSettings = (text) => {
  if (text === null) localStorage.removeItem('marbleSettings_v2');
  else localStorage.setItem('marbleSettings_v2', text);
  return readMarbleSettings();
};

describe('marble', () => {
  it.each([
    [null, {}],
    ['not json', {}],
    ['[1]', {}],
    ['{"enabled": false}', { enabled: false }],
    ['{"variant": 0, "mode": "tile", "scale": 0.5}', { variant: 0, mode: 'tile', scale: 0.5 }],
  ])('%j', (text, over) => {
    expect(marbleSettings(text)).toEqual({ enabled: true, variant: 2, mode: 'cover', scale: 1, opacity: 1, blur: 0, dark: 0, ...over });
  });

  it('picks the picture by variant and sizes it by mode once measured', () => {
    expect([0, 1, 2, 3, -1, '1'].map(marblePicture)).toEqual([1, 2, 3, 1, 1, 1].map((n) => `marble/marble-bg-${n}.png`));
    const s = marbleSettings('{"mode":"tile","scale":2,"blur":3,"opacity":0.5}');
    expect(marbleLayerStyle(s, { width: 512, height: 768 }, true)).toMatchObject({
      backgroundSize: '1024px 1536px',
      filter: 'blur(3px)',
      opacity: 0.5,
    });
    expect(marbleLayerStyle(marbleSettings(null), { width: 1, height: 1 }, true).backgroundSize).toBe('cover');
    expect(marbleLayerStyle(marbleSettings('{"mode":"contain"}'), {}, true).backgroundSize).toBe('contain');
    expect(marbleLayerStyle(marbleSettings(null), {}, false)).toMatchObject({ backgroundRepeat: 'repeat', backgroundSize: 'auto' });
  });

  it('places its drawn copies where the layer\'s centred background lands', () => {
    const natural = { width: 512, height: 768 };
    const lobby = { width: 1920, height: 1080 };
    expect(marbleTiles(marbleSettings(null), natural, lobby)).toEqual([{ x: 0, y: -900, width: 1920, height: 2880 }]);
    expect(marbleTiles(marbleSettings('{"mode":"contain"}'), natural, lobby)).toEqual([{ x: 600, y: 0, width: 720, height: 1080 }]);
    // Tiles: one centred, the others beside it both ways, the box covered and nothing drawn
    // wholly outside it.
    const tiles = marbleTiles(marbleSettings('{"mode":"tile","scale":0.5}'), natural, lobby);
    expect(tiles).toContainEqual({ x: 832, y: 348, width: 256, height: 384 });
    expect(Math.min(...tiles.map((t) => t.x))).toBe(-192);
    expect(Math.min(...tiles.map((t) => t.y))).toBe(-36);
    expect(tiles.every((t) => t.x < 1920 && t.y < 1080 && t.x + t.width > 0 && t.y + t.height > 0)).toBe(true);
    expect(new Set(tiles.map((t) => t.x)).size * new Set(tiles.map((t) => t.y)).size).toBe(tiles.length);
    expect(Math.max(...tiles.map((t) => t.x + t.width))).toBeGreaterThanOrEqual(1920);
    expect(Math.max(...tiles.map((t) => t.y + t.height))).toBeGreaterThanOrEqual(1080);
    expect(marbleTiles(marbleSettings('{"mode":"tile","scale":0.001}'), natural, lobby)).toBeNull();
  });
});

describe('sound levels', () => {
  it.each([
    [true, 1, 0.6, 0.7],
    [true, 0.5, 0.3, 0.35],
    [true, 0, null, null],
    [false, 1, null, null],
  ])('switch %s, sfx %s', (on, sfx, note, click) => {
    const got = [notificationVolume(on, sfx), clickVolume(on, sfx)].map((v) => (v === null ? v : Number(v.toFixed(4))));
    expect(got).toEqual([note, click]);
  });
});

describe('room-line check', () => {
  const me = 'me';
  const rooms = [{ room_id: 'r1', members: [{ peer_id: me }, { peer_id: 'b' }] }, { room_id: 'r2', members: [{ peer_id: 'c' }] }];
  const ln = (ts, from) => ({ ts_ms: ts, from_peer_id: from });

  it('rings for a new line from another member of the room we are in, only there', () => {
    let look = roomLineLook(new Map(), { r1: [ln(1, 'b')], r2: [ln(1, 'c')] }, rooms, me);
    expect(look.ring).toBe(true);
    look = roomLineLook(look.seen, { r1: [ln(1, 'b')], r2: [ln(1, 'c'), ln(2, 'c')] }, rooms, me);
    expect(look.ring).toBe(false);
    look = roomLineLook(look.seen, { r1: [ln(1, 'b'), ln(2, me)], r2: [] }, rooms, me);
    expect(look.ring).toBe(false);
    expect(roomLineLook(look.seen, { r1: [ln(1, 'b'), ln(2, me), ln(3, 'b')] }, rooms, me).ring).toBe(true);
  });

  it('counts a line that enters a full channel, and nothing without our peer id', () => {
    const full = Array.from({ length: 200 }, (_, i) => ln(i, 'b'));
    const look = roomLineLook(new Map(), { r1: full }, rooms, me);
    const moved = [...full.slice(1), ln(500, 'b')];
    expect(roomLineLook(look.seen, { r1: moved }, rooms, me).ring).toBe(true);
    expect(roomLineLook(look.seen, { r1: full }, rooms, me).ring).toBe(false);
    expect(roomLineLook(new Map(), { r1: full }, rooms, null).ring).toBe(false);
  });
});
