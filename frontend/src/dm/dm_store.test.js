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
const { gameChatLetter } = await import('../commands.js');
const { LetterGatherMs, LetterNoticeMs, dmStore, onPrivateMessage, resetDmForTests } = await import('./dm_store.js');
const { ConversationLimit } = await import('./dm_rules.js');

const letter = (peer, i) => ({ peer, peer_id: '', from_self: false, text: `${i}`, ts_ms: 1000 + i, room_id: '', room_title: '' });

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance', 'Date'] });
  resetDmForTests();
  playNotification.mockClear();
  gameChatLetter.mockClear();
});
afterEach(() => vi.useRealTimers());

// Letters a little apart, then one after a stall of several waits (a busy page hears the rest of
// a burst late), the last after a quiet spell: the burst sounds once however long it lasts and
// however it is parted, the letter after the quiet spell again.
it('sounds once for a burst that outlasts one wait, and again after a quiet spell', () => {
  const steps = LetterGatherMs * 0.6;
  for (let i = 0; i < 10; i++) {
    onPrivateMessage(letter(`p${i % 3}`, i));
    vi.advanceTimersByTime(steps);
  }
  vi.advanceTimersByTime(LetterGatherMs * 4);
  onPrivateMessage(letter('p1', 10));
  vi.advanceTimersByTime(LetterGatherMs * 2);
  expect(playNotification).toHaveBeenCalledTimes(1);
  expect([...dmStore.get().unread.values()].reduce((a, b) => a + b, 0)).toBe(11);

  vi.advanceTimersByTime(LetterNoticeMs);
  onPrivateMessage(letter('p0', 99));
  expect(playNotification).toHaveBeenCalledTimes(2);
});

// A flood of letters from one peer and one from another, in one list: each conversation takes
// its letters as one batch (the newest ConversationLimit, in order), the game hears of each
// conversation once however many letters come within LetterNoticeMs, and every letter counts.
it('takes a flood of letters in one batch per conversation with one notice to the game each', () => {
  for (let i = 0; i < 3000; i++) onPrivateMessage(letter('flood', i));
  onPrivateMessage(letter('friend', 0));
  vi.advanceTimersByTime(LetterGatherMs * 2);
  for (let i = 3000; i < 3010; i++) onPrivateMessage(letter('flood', i));
  vi.advanceTimersByTime(LetterGatherMs * 2);

  const flood = dmStore.get().messages.get('flood');
  expect(flood).toHaveLength(ConversationLimit);
  expect(flood.map((m) => Number(m.text))).toEqual(Array.from({ length: ConversationLimit }, (_, k) => 3010 - ConversationLimit + k));
  expect(dmStore.get().messages.get('friend')).toHaveLength(1);
  expect(dmStore.get().unread.get('flood')).toBe(3010);
  expect(dmStore.get().dialogs.map((d) => d.peer)).toEqual(['flood', 'friend']);
  expect(gameChatLetter.mock.calls.map(([a]) => a.fromName).sort()).toEqual(['flood', 'friend']);

  vi.advanceTimersByTime(LetterNoticeMs);
  onPrivateMessage(letter('flood', 5000));
  expect(gameChatLetter).toHaveBeenCalledTimes(3);
});

// 89 letters from 30 senders in one moment (as one event brings them): the first is taken at
// once, the rest at the wait's end. The store changes once for each take, so the page draws
// twice; the game hears of each sender once; one sound.
it('takes a burst of letters in two changes of the store, one notice a sender and one sound', () => {
  let changes = 0;
  const off = dmStore.subscribe(() => (changes += 1));
  for (let i = 0; i < 89; i++) onPrivateMessage(letter(`Гость ${i % 30}`, i));
  vi.advanceTimersByTime(LetterGatherMs);
  off();
  const s = dmStore.get();
  expect(changes).toBe(2);
  expect([...s.unread.values()].reduce((a, b) => a + b, 0)).toBe(89);
  expect(s.dialogs).toHaveLength(30);
  expect(s.letterToast).toEqual({ from: 'Гость 28' });
  expect(playNotification).toHaveBeenCalledTimes(1);
  // Гость 0 in the first take, each of the other 29 in the second.
  expect(gameChatLetter).toHaveBeenCalledTimes(30);
  expect(new Set(gameChatLetter.mock.calls.map(([a]) => a.fromName)).size).toBe(30);
});
