import { describe, expect, it } from 'vitest';
import { downloadCounter, downloadPercent, megabyteLine, updateTitle } from './UpdateScreens.jsx';

const MiB = 1048576;

describe('update overlay figures', () => {
  it.each([
    ['the third of 17 files just started', { current: 2, total: 17 }, '3 / 17  (12%)'],
    ['a quarter of the second of three', { current: 1, total: 3, bytes_done: 10 * MiB, bytes_total: 40 * MiB }, '2 / 3  (42%)'],
    ['a half rounds upward', { current: 0, total: 8, bytes_done: 1, bytes_total: 25 }, '1 / 8  (1%)'],
    ['more bytes than the total count as the whole file', { current: 0, total: 2, bytes_done: 9, bytes_total: 4 }, '1 / 2  (50%)'],
    ['missing byte counts count as 0', { current: 4, total: 5 }, '5 / 5  (80%)'],
  ])('%s', (_, p, counter) => expect(downloadCounter(p)).toBe(counter));

  it('rounds halves upward', () => {
    expect(downloadPercent({ current: 1, total: 8 })).toBe(13); // 12.5
    expect(downloadPercent({ current: 0, total: 0 })).toBe(0);
  });

  it.each([
    [4 * MiB, 4 * MiB, null],
    [0, 4 * MiB + 1, '0.0 / 4.0 MB'],
    [12.5 * MiB, 40 * MiB, '12.5 / 40.0 MB'],
    [undefined, 10 * MiB, '0.0 / 10.0 MB'],
  ])('megabytes for %s of %s: %s', (done, total, line) => expect(megabyteLine({ bytes_done: done, bytes_total: total })).toBe(line));

  it('titles every phase', () => {
    expect(['check', 'launcher_ok', 'download', 'launcher', 'error'].map(updateTitle)).toEqual([
      'Обновление игры…', 'Обновление игры…', 'Обновление игры…', 'Обновление лаунчера, перезапуск…', 'Ошибка обновления',
    ]);
  });
});
