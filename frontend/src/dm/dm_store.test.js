import { afterEach, beforeEach, expect, it, vi } from 'vitest';

vi.mock('../lobby/lobby_media.js', () => ({ playNotification: vi.fn() }));
vi.mock('../commands.js', () => ({
  gameChatLetter: vi.fn(() => Promise.resolve()),
  getPrivateHistory: vi.fn(() => Promise.resolve([])),
  listPrivateDialogs: vi.fn(() => Promise.resolve([])),
  lobbySendPrivate: vi.fn(() => Promise.resolve()),
  syncPrivateToServer: vi.fn(() => Promise.resolve(0)),
}));

const { playNotification } = await import('../lobby/lobby_media.js');
const { LetterGatherMs, dmStore, onPrivateMessage, resetDmForTests } = await import('./dm_store.js');

const letter = (peer, i) => ({ peer, peer_id: '', from_self: false, text: `${i}`, ts_ms: 1000 + i, room_id: '', room_title: '' });

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance', 'Date'] });
  resetDmForTests();
  playNotification.mockClear();
});
afterEach(() => vi.useRealTimers());

// Letters a little apart, some farther apart than one wait, the last after a quiet spell: the
// first burst sounds once however long it lasts, the letter after the quiet spell again.
it('sounds once for a burst that outlasts one wait, and again after a quiet spell', () => {
  const steps = LetterGatherMs * 0.6;
  for (let i = 0; i < 10; i++) {
    onPrivateMessage(letter(`p${i % 3}`, i));
    vi.advanceTimersByTime(steps);
  }
  vi.advanceTimersByTime(LetterGatherMs * 2);
  expect(playNotification).toHaveBeenCalledTimes(1);
  expect([...dmStore.get().unread.values()].reduce((a, b) => a + b, 0)).toBe(10);

  onPrivateMessage(letter('p0', 99));
  expect(playNotification).toHaveBeenCalledTimes(2);
});
