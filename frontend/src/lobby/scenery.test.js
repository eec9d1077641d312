import { describe, expect, it } from 'vitest';
import { readMarbleSettings } from '../storage.js';
import {
  Backgrounds,
  backgroundSize,
  clickVolume,
  marbleLayerStyle,
  marblePicture,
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
