import { describe, expect, it } from 'vitest';
import { EmptyLobby, createChannelView, createChatFeed, createLobbyStore, lobbyReducer, mergeChatLine, mergeChatLines } from './lobby_store.js';

const line = (from, ts, room_id = null, text = `${from}@${ts}`) => ({ from_peer_id: from, ts_ms: ts, room_id, text });
const texts = (list) => list.map((l) => l.text);

describe('chat merge', () => {
  it('drops repeats, orders by time keeping arrival order for equal times, keeps the newest 200', () => {
    let list = [];
    for (const l of [line('a', 5), line('b', 3), line('a', 5, null, 'again'), line('c', 5)]) list = mergeChatLine(list, l);
    expect(texts(list)).toEqual(['b@3', 'a@5', 'c@5']);

    list = [];
    for (let i = 1; i <= 200; i++) list = mergeChatLine(list, line('p', i * 10));
    const full = list;
    list = mergeChatLine(list, line('p', 2010));
    expect(list).toHaveLength(200);
    expect(list[0].ts_ms).toBe(20);
    // Older than everything in a full channel: sorted to the front and dropped again.
    const older = mergeChatLine(full, line('q', 1));
    expect(older).toHaveLength(200);
    expect(older.some((l) => l.from_peer_id === 'q')).toBe(false);
  });

  it('sends a null or absent room id to the global chat and a room id to that room only', () => {
    let s = lobbyReducer(EmptyLobby, { type: 'chat', payload: line('a', 1, null) });
    s = lobbyReducer(s, { type: 'chat', payload: { from_peer_id: 'b', ts_ms: 2, text: 'x' } });
    s = lobbyReducer(s, { type: 'chat', payload: line('c', 3, 'room-1') });
    expect(texts(s.globalChat)).toEqual(['a@1', 'x']);
    expect(texts(s.roomChat.get('room-1'))).toEqual(['c@3']);
    // A peer's room id is never an object key.
    s = lobbyReducer(s, { type: 'chat', payload: line('d', 4, '__proto__') });
    expect(texts(s.roomChat.get('__proto__'))).toEqual(['d@4']);
  });

  it('takes the lines of one wake-up as one list, into each channel in one pass', () => {
    const s = lobbyReducer(EmptyLobby, {
      type: 'chat',
      payload: [line('a', 3), line('b', 1, 'room-1'), line('c', 2), line('a', 3, null, 'repeat'), null, line('d', 2, 'room-1')],
    });
    expect(texts(s.globalChat)).toEqual(['c@2', 'a@3']);
    expect(texts(s.roomChat.get('room-1'))).toEqual(['b@1', 'd@2']);
    expect(lobbyReducer(s, { type: 'chat', payload: [line('a', 3), line('d', 2, 'room-1')] })).toBe(s);
  });

  it('keeps the newest 200 of each language: a flood in one leaves the other as it was', () => {
    const ru = Array.from({ length: 200 }, (_, i) => ({ ...line('r', i), lang: 'ru' }));
    const en = Array.from({ length: 500 }, (_, i) => ({ ...line('e', 1000 + i), lang: 'en' }));
    const list = mergeChatLines(mergeChatLines([], ru), en);
    expect(list.filter((l) => l.lang === 'ru')).toEqual(ru);
    expect(list.filter((l) => l.lang === 'en').map((l) => l.ts_ms)).toEqual(en.slice(300).map((l) => l.ts_ms));
  });

  it('lets the sender’s own copy replace a relayed line, and nothing replace the sender’s own', () => {
    let list = mergeChatLine([], { ...line('a', 5, null, 'FORGED'), relayed: true });
    list = mergeChatLine(list, { ...line('a', 5, null, 'FORGED again'), relayed: true });
    expect(texts(list)).toEqual(['FORGED']);
    list = mergeChatLine(list, line('a', 5, null, 'own words'));
    expect(texts(list)).toEqual(['own words']);
    expect(mergeChatLine(list, { ...line('a', 5, null, 'late relay'), relayed: true })).toBe(list);
  });

  it('leaves the state untouched for a repeated line, so readers do not re-render', () => {
    const s = lobbyReducer(EmptyLobby, { type: 'chat', payload: line('a', 1) });
    expect(lobbyReducer(s, { type: 'chat', payload: line('a', 1) })).toBe(s);
  });
});

describe('channel view', () => {
  const said = (from, ts, lang, text) => ({ ...line(from, ts, null, text), lang });
  it('hands the chat the list it had while the lines of its language stay, the list as it is otherwise', () => {
    const view = createChannelView();
    let lines = mergeChatLines([], [said('a', 1, 'ru'), said('b', 2, 'en')]);
    const first = view(lines, 'ru');
    expect(first).toBe(lines);
    const cases = [
      { what: 'a line of the other channel', add: [said('c', 3, 'en')], kept: true },
      { what: 'a line of the channel shown', add: [said('d', 4, 'ru')], kept: false },
      { what: 'a repeat', add: [said('d', 4, 'ru')], kept: true },
      { what: 'the sender’s own copy of a relayed line shown', add: [{ ...said('d', 4, 'ru'), relayed: false }], kept: false, relayed: true },
      { what: 'a line of the channel shown older than the others', add: [said('e', 0, 'ru')], kept: false },
    ];
    let handed = first;
    for (const c of cases) {
      if (c.relayed) lines = lines.map((l) => (l.from_peer_id === 'd' ? { ...l, relayed: true } : l));
      lines = mergeChatLines(lines, c.add);
      const next = view(lines, 'ru');
      if (c.kept) expect(next, c.what).toBe(handed);
      else expect(next, c.what).toBe(lines);
      handed = next;
    }
    // Another language gets the list as it is; a line of the first meanwhile draws nothing, and
    // going back hands over the list with it.
    expect(view(lines, 'en')).toBe(lines);
    const en = lines;
    lines = mergeChatLines(lines, [said('f', 9, 'ru')]);
    expect(view(lines, 'en')).toBe(en);
    expect(view(lines, 'ru')).toBe(lines);
  });
});

describe('self', () => {
  const filled = (peer) => {
    let s = lobbyReducer(EmptyLobby, { type: 'self', payload: { peer_id: peer, name: 'me' } });
    s = lobbyReducer(s, { type: 'players', payload: [{ name: 'x' }] });
    s = lobbyReducer(s, { type: 'rooms', payload: [{ id: 'r' }] });
    s = lobbyReducer(s, { type: 'chat', payload: line('x', 1) });
    return lobbyReducer(s, { type: 'chat', payload: line('x', 2, 'r') });
  };

  it('keeps the lists for the same peer id and empties them for a new one', () => {
    const same = lobbyReducer(filled('p1'), { type: 'self', payload: { peer_id: 'p1', name: 'renamed' } });
    expect([same.self.name, same.players.length, same.rooms.length, same.globalChat.length, same.roomChat.size]).toEqual(['renamed', 1, 1, 1, 1]);
    const fresh = lobbyReducer(filled('p1'), { type: 'self', payload: { peer_id: 'p2', name: 'me' } });
    expect(fresh.self.peer_id).toBe('p2');
    expect([fresh.players.length, fresh.rooms.length, fresh.globalChat.length, fresh.roomChat.size]).toEqual([0, 0, 0, 0]);
  });

  it('notifies subscribers only on a change', () => {
    const store = createLobbyStore();
    let n = 0;
    store.subscribe(() => n++);
    store.dispatch({ type: 'chat', payload: line('a', 1) });
    store.dispatch({ type: 'chat', payload: line('a', 1) });
    store.dispatch({ type: 'unknown' });
    expect(n).toBe(1);
  });
});

describe('players', () => {
  const p = (n, name = `P${n}`) => ({ peer_id: `id${n}`, name, avatar_id: '', ip: '' });
  const crowd = (count) => Array.from({ length: count }, (_, i) => p(i));

  it('keeps every player that did not change, and the whole list when none did', () => {
    const store = createLobbyStore();
    let notified = 0;
    store.subscribe(() => notified++);
    store.dispatch({ type: 'players', payload: crowd(200) });
    const first = store.get().players;

    // The same list again, as a fresh payload: nothing for the readers.
    store.dispatch({ type: 'players', payload: crowd(200) });
    expect(store.get().players).toBe(first);
    expect(notified).toBe(1);

    // One joins in the middle, one renames, one leaves.
    const next = crowd(200).filter((x) => x.peer_id !== 'id9');
    next.splice(100, 0, p(500));
    next[3] = p(3, 'Three');
    store.dispatch({ type: 'players', payload: next });
    const now = store.get().players;
    expect(notified).toBe(2);
    expect(now.map((x) => x.name)).toEqual(next.map((x) => x.name));
    const fresh = now.filter((x) => !first.includes(x)).map((x) => x.name);
    expect(fresh).toEqual(['Three', 'P500']);

    // Not a list: empty, once.
    store.dispatch({ type: 'players', payload: null });
    store.dispatch({ type: 'players', payload: 'x' });
    expect(store.get().players).toEqual([]);
    expect(notified).toBe(3);
  });
});

// The lines of events that come within a frame of each other go in as one step; an event that
// finds the feed quiet goes in at once; a new session drops what waits.
describe('chat feed', () => {
  it('gathers the events of a frame into one step, in order, and lets one after a quiet frame in at once', () => {
    const store = createLobbyStore();
    const tasks = [];
    let drawn = 0;
    store.subscribe(() => (drawn += 1));
    const feed = createChatFeed(store, (fn) => tasks.push(fn));
    feed.take(Array.from({ length: 150 }, (_, i) => line('h', 1000 + i)));
    expect(store.get().globalChat).toHaveLength(150);
    expect(drawn).toBe(1);
    // Fifty events within the frame after it, then a history and one line.
    for (let i = 0; i < 50; i++) feed.take(line('w', 2000 + i));
    feed.take(Array.from({ length: 200 }, (_, i) => line('g', 3000 + i)));
    feed.take(line('now', 5000));
    expect(store.get().globalChat).toHaveLength(150);
    tasks.shift()();
    expect(drawn).toBe(2);
    const list = store.get().globalChat;
    expect(list).toHaveLength(200);
    expect(list.at(-1).from_peer_id).toBe('now');
    expect(list[0].ts_ms).toBe(3001);

    // The frame after the last step passed without a line: the next goes in at once.
    tasks.shift()();
    expect(tasks).toHaveLength(0);
    feed.take(line('one', 6000));
    expect(store.get().globalChat.at(-1).from_peer_id).toBe('one');
    expect(drawn).toBe(3);

    feed.take(Array.from({ length: 100 }, (_, i) => line('old', 7000 + i)));
    feed.drop();
    while (tasks.length) tasks.shift()();
    expect(store.get().globalChat.some((l) => l.from_peer_id === 'old')).toBe(false);
  });
});
