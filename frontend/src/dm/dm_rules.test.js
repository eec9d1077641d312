import { describe, expect, test } from 'vitest';
import {
  clampPos,
  cutBytes,
  defaultPos,
  lettersAbove,
  mergeHistory,
  mergeRename,
  messagesActionStep,
  raisedMark,
  renameMark,
  stepScale,
  unreadSince,
  unreadSummary,
} from './dm_rules.js';

const m = (ts, fromSelf, text, room = '') => ({ from_self: fromSelf, text, ts_ms: ts, room_id: room, room_title: room ? 'T' : '' });

describe('history merge', () => {
  test('room fields survive by key, missing present messages follow, no key twice', () => {
    const present = [m(10, false, 'зову', 'r1'), m(40, false, 'позже'), m(20, true, 'иду')];
    const history = [
      { from_self: false, text: 'зову', ts_ms: 10 },
      { from_self: true, text: 'иду', ts_ms: 20 },
      { from_self: true, text: 'иду', ts_ms: 20 },
      { from_self: true, text: 'моё', ts_ms: 10 },
    ];
    expect(mergeHistory(present, history)).toEqual([m(10, false, 'зову', 'r1'), m(20, true, 'иду'), m(10, true, 'моё'), m(40, false, 'позже')]);
  });
});

describe('read marks', () => {
  const dialogs = [{ peer: 'Ann', last_ts_ms: 300 }, { peer: '__proto__', last_ts_ms: 100 }];
  test.each([
    ['first start stores all, answers none', null, { store: new Map([['Ann', 300], ['__proto__', 100]]), list: [] }],
    ['later start answers the newer ones', new Map([['Ann', 100]]), { store: null, list: [{ peer: 'Ann', mark: 100 }, { peer: '__proto__', mark: 0 }] }],
  ])('%s', (_, marks, want) => expect(unreadSince(marks, dialogs)).toEqual(want));
  test.each([
    ['no stored object', null, null],
    ['raised to the later of message and list', new Map([['Ann', 5]]), new Map([['Ann', 300]])],
    ['never lowered', new Map([['Ann', 400]]), null],
  ])('raise: %s', (_, marks, want) => expect(raisedMark(marks, 'Ann', [m(200, false, 'x')], dialogs)).toEqual(want));
  test('rename keeps the larger mark', () => {
    expect(renameMark(new Map([['Old', 9], ['New', 3]]), 'Old', 'New')).toEqual(new Map([['New', 9]]));
    expect(renameMark(new Map([['New', 3]]), 'Old', 'New')).toBeNull();
  });
  test('letters above the mark are the received ones', () => {
    expect(lettersAbove([m(5, false, 'a'), m(9, false, 'b'), m(12, true, 'c'), m(15, false, 'd')], 5)).toBe(2);
  });
});

test('a rename merges every part of the store', () => {
  const s = {
    messages: new Map([['Old', [m(30, false, 'c'), m(10, false, 'a')]], ['New', [m(20, false, 'b'), m(10, false, 'a')]]]),
    dialogs: [{ peer: 'Zed', last_ts_ms: 50 }, { peer: 'New', last_ts_ms: 20 }, { peer: 'Old', last_ts_ms: 30 }],
    unread: new Map([['Old', 2], ['New', 1]]),
    loaded: new Set(['Old']),
    hidden: ['Old', 'New'],
    active: { name: 'Old', peerId: 'p2' },
  };
  const n = mergeRename(s, 'Old', 'New');
  expect(n.messages).toEqual(new Map([['New', [m(10, false, 'a'), m(20, false, 'b'), m(30, false, 'c')]]]));
  expect(n.dialogs).toEqual([{ peer: 'New', last_ts_ms: 30 }, { peer: 'Zed', last_ts_ms: 50 }]);
  expect(n.unread).toEqual(new Map([['New', 3]]));
  expect(n.hidden).toEqual(['New']);
  expect(n.active).toEqual({ name: 'New', peerId: 'p2' });
  expect(n.loaded).toEqual(new Set(['New']));
  expect(mergeRename(s, 'Old', 'Old')).toBeNull();
  expect(mergeRename(s, '', 'New')).toBeNull();
});

test('badge: sum without blacklisted peers, 99+ above 99', () => {
  expect(unreadSummary(new Map([['Ann', 60], ['Troll', 5], ['Bob', 40], ['Cat', 0]]), ['Troll'])).toEqual({ names: ['Ann', 'Bob'], total: 100, badge: '99+' });
  expect(unreadSummary(new Map([['Ann', 99]]), []).badge).toBe('99');
});

test.each([
  ['an open window closes', { windowOpen: true }, { close: true }],
  ['the first with unread letters', {}, { open: 'Bob' }],
  ['else the first entry', { unread: new Map() }, { open: 'Ann' }],
  ['own name and hidden peers left out', { hidden: ['Ann', 'Bob'], unread: new Map() }, { room: true }],
  ['nothing without a room', { dialogs: [], hasRoom: false }, null],
])('messages action: %s', (_, over, want) => {
  const base = {
    windowOpen: false,
    dialogs: [{ peer: ' бо рис ' }, { peer: 'Ann' }, { peer: 'Bob' }],
    ownName: 'Борис',
    hidden: [],
    unread: new Map([['Bob', 2], [' бо рис ', 5]]),
    blacklist: [],
    hasRoom: true,
  };
  expect(messagesActionStep({ ...base, ...over })).toEqual(want);
});

test('window geometry: scale steps, drag limits, default place', () => {
  expect([stepScale(1.3, 0.05), stepScale(0.75, -0.05), stepScale(1, 0.05), stepScale(0.8, -0.05)]).toEqual([1.3, 0.75, 1.05, 0.75]);
  const vp = { width: 1920, height: 1080 };
  expect(clampPos({ x: 5000, y: -50 }, { width: 1020 }, vp)).toEqual({ x: 1780, y: 0 });
  expect(clampPos({ x: -5000, y: 5000 }, { width: 1020 }, vp)).toEqual({ x: -880, y: 1020 });
  expect(defaultPos({ width: 1020, height: 436 }, vp)).toEqual({ x: 450, y: 524 });
  expect(defaultPos({ width: 1020, height: 436 }, { width: 800, height: 400 })).toEqual({ x: 16, y: 16 });
});

test.each([
  ['ascii kept', 'a'.repeat(600), 600],
  ['Cyrillic: 300 characters', 'ж'.repeat(301), 300],
  ['a four-byte character is not split', 'a'.repeat(598) + '😀', 598],
])('input bytes: %s', (_, text, chars) => expect(cutBytes(text).length).toBe(chars));
