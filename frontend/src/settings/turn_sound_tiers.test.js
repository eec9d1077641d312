import { describe, expect, it } from 'vitest';
import { anyCustom, tierStateText } from './turn_sound_tiers.js';

const list = {
  tiers: [
    { tier: 'saint', path: 'save\\custom_sounds\\turn_signal_saint.wav', bytes: 1200, legacy: false },
    { tier: 'good', path: '/home/p/sounds/horn.ogg', bytes: null, legacy: true },
    { tier: 'neutral', path: null, bytes: null, legacy: false },
    { tier: 'evil', path: '', bytes: null, legacy: false },
  ],
};

describe('tier rows', () => {
  it.each([
    [null, 'saint', '...'],
    [list, 'saint', 'Свой: turn_signal_saint.wav'],
    [list, 'good', 'Свой: horn.ogg (файл не найден)'],
    [list, 'neutral', 'Стандартный звук игры'],
    [list, 'evil', 'Стандартный звук игры'], // an empty path is no custom file
    [list, 'dark', 'Стандартный звук игры'], // absent from the answer
  ])('%#: %s', (l, key, text) => {
    expect(tierStateText(l, key).text).toBe(text);
  });

  it('is custom when any tier has a non-empty path', () => {
    expect(anyCustom(list)).toBe(true);
    expect(anyCustom({ tiers: list.tiers.slice(2) })).toBe(false);
  });
});
