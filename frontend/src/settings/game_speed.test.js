import { describe, expect, it } from 'vitest';
import { SpeedPresets, nearestPreset, speedFromField } from './game_speed.js';

describe('game speed', () => {
  it.each([
    [24, 28], // 4 from both 28 and 20: the earlier, slower preset
    [1, 3],
    [40, 40],
    [20, 20],
    [16, 13],
    [100, 40],
  ])('%i ms stands at the %i ms preset', (ms, preset) => {
    expect(SpeedPresets[nearestPreset(ms)].ms).toBe(preset);
  });

  it.each([
    ['55', 40],
    ['', 1],
    ['0', 1],
    ['12.6', 13],
    ['12.4', 12],
    ['-7', 1],
    ['1e999', 20],
    ['abc', 20],
  ])('the field %j becomes %i', (text, ms) => {
    expect(speedFromField(text)).toBe(ms);
  });
});
