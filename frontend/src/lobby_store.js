// The page's copy of the lobby, filled by "lobby:self", "lobby:players", "lobby:rooms" and
// "lobby:chat". A pure reducer behind a small external store; views read it with useLobby.
import { useSyncExternalStore } from 'react';

export const ChatLimit = 200;

/**
 * @typedef {{self: ({peer_id: string, name: string}|null), players: Array, rooms: Array,
 *   globalChat: Array, roomChat: Map<string, Array>}} LobbyState
 * roomChat is a Map: room ids arrive from peers and are never object keys.
 */
export const EmptyLobby = Object.freeze({ self: null, players: [], rooms: [], globalChat: [], roomChat: new Map() });

const lineKey = (l) => `${l.from_peer_id}\u0000${l.ts_ms}`;
const byTime = (a, b) => a.ts_ms - b.ts_ms;

// Lines into a channel: repeats (same sender and time) are dropped, but for the sender's own
// copy of a line another player relayed, which replaces it with the sender's words; the channel
// stays ordered by ts_ms (a stable sort keeps equal times in arrival order) and keeps the newest
// 200 of each language, so a flood in one language leaves the other's view as it was. The same
// list comes back when nothing entered.
export function mergeChatLines(list, lines) {
  let keys = null;
  let next = null;
  for (const line of lines) {
    keys ??= new Map((next ?? list).map((l, i) => [lineKey(l), i]));
    const key = lineKey(line);
    const at = keys.get(key);
    if (at !== undefined) {
      const known = (next ?? list)[at];
      if (!known.relayed || line.relayed) continue;
      (next ??= [...list])[at] = line;
      continue;
    }
    next ??= [...list];
    keys.set(key, next.length);
    next.push(line);
  }
  if (!next) return list;
  // The channel is kept ordered, so lines no older than the newest stay where they are.
  for (let i = list.length > 0 ? list.length : 1; i < next.length; i++)
    if (next[i - 1].ts_ms > next[i].ts_ms) {
      next.sort(byTime);
      break;
    }
  return next.length > ChatLimit ? newestOfEachLang(next) : next;
}

export const mergeChatLine = (list, line) => mergeChatLines(list, [line]);

function newestOfEachLang(list) {
  const seen = new Map();
  const keep = [];
  for (let i = list.length - 1; i >= 0; i--) {
    const lang = list[i].lang ?? '';
    const n = (seen.get(lang) ?? 0) + 1;
    seen.set(lang, n);
    if (n <= ChatLimit) keep.push(list[i]);
  }
  return keep.length === list.length ? list : keep.reverse();
}

// A "lobby:chat" payload: the lines of one wake-up of the lobby service, or one line alone.
function chatLines(payload) {
  const lines = Array.isArray(payload) ? payload : [payload];
  return lines.filter((l) => l && typeof l === 'object');
}

// Whether two players as pushed are the same: every field of one equals the other's.
function samePlayer(a, b) {
  if (a === b) return true;
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  for (const k of keys) if (a[k] !== b[k]) return false;
  return true;
}

// A new players list as the readers should see it: every player that did not change is the
// object it was, and a list without any change is the list it was. The list is whole every
// time; the chat, the panel and the mention watch then tell what changed by the objects.
export function mergePlayers(old, list) {
  if (!Array.isArray(list)) return old.length === 0 ? old : [];
  const before = new Map();
  for (const p of old) if (p && typeof p === 'object' && !before.has(p.peer_id)) before.set(p.peer_id, p);
  let changed = list.length !== old.length;
  const next = list.map((p, i) => {
    const was = p && typeof p === 'object' ? before.get(p.peer_id) : undefined;
    const kept = was !== undefined && samePlayer(was, p) ? was : p;
    if (kept !== old[i]) changed = true;
    return kept;
  });
  return changed ? next : old;
}

/** @returns {LobbyState} */
export function lobbyReducer(state, action) {
  switch (action.type) {
    case 'self': {
      const self = action.payload ?? null;
      // A new peer id is a new lobby session: the old session's lists go.
      if (state.self && self && state.self.peer_id !== self.peer_id) return { ...EmptyLobby, roomChat: new Map(), self };
      return { ...state, self };
    }
    case 'players': {
      const players = mergePlayers(state.players, action.payload);
      return players === state.players ? state : { ...state, players };
    }
    case 'rooms':
      return { ...state, rooms: Array.isArray(action.payload) ? action.payload : [] };
    case 'chat': {
      const global = [];
      const byRoom = new Map();
      for (const line of chatLines(action.payload)) {
        if (line.room_id === null || line.room_id === undefined) global.push(line);
        else {
          const key = String(line.room_id);
          if (!byRoom.has(key)) byRoom.set(key, []);
          byRoom.get(key).push(line);
        }
      }
      const globalChat = mergeChatLines(state.globalChat, global);
      let roomChat = state.roomChat;
      for (const [key, lines] of byRoom) {
        const old = roomChat.get(key) ?? [];
        const merged = mergeChatLines(old, lines);
        if (merged === old) continue;
        if (roomChat === state.roomChat) roomChat = new Map(roomChat);
        roomChat.set(key, merged);
      }
      return globalChat === state.globalChat && roomChat === state.roomChat ? state : { ...state, globalChat, roomChat };
    }
    case 'reset':
      return { ...EmptyLobby, roomChat: new Map() };
    default:
      return state;
  }
}

export function createLobbyStore() {
  let state = { ...EmptyLobby, roomChat: new Map() };
  const subscribers = new Set();
  return {
    get: () => state,
    dispatch(action) {
      const next = lobbyReducer(state, action);
      if (next === state) return;
      state = next;
      for (const fn of Array.from(subscribers)) fn();
    },
    subscribe(fn) {
      subscribers.add(fn);
      return () => subscribers.delete(fn);
    },
  };
}

// The page's one lobby store.
export const lobbyStore = createLobbyStore();

// Chat events into a store, gathered: the lines of an event that finds the feed quiet go in at
// once, and what comes in the frame after them waits and goes in with all else that came
// meanwhile, in order, so lines that arrive within a frame are drawn once (the chat draws a
// line far from its view as an empty box, so many lines cost the window near the view, not
// each line in full, and a channel keeps its newest lines of the step alone). `drop()` forgets
// what waits (a new lobby session's lists start empty).
const ChatGatherMs = 16;
export function createChatFeed(store, later = (fn) => setTimeout(fn, ChatGatherMs)) {
  const waiting = [];
  // A step went in less than a frame ago: what comes now waits for the next.
  let held = false;
  const step = () => {
    const lines = waiting.splice(0);
    held = lines.length > 0;
    if (held) {
      store.dispatch({ type: 'chat', payload: lines });
      later(step);
    }
  };
  return {
    take(payload) {
      for (const line of chatLines(payload)) waiting.push(line);
      if (!held) step();
    },
    drop() {
      waiting.length = 0;
    },
  };
}

// What the global chat is handed of the channel: the lines as they are, but the list it was
// handed before while the lines of the language it shows are the same objects in the same
// order, so a line of the other channel draws nothing. Another language gets the list as it is.
export function createChannelView() {
  let all = null;
  let shownLang = null;
  let handed = null;
  return (lines, lang) => {
    if (lines === all && lang === shownLang) return handed;
    if (lang !== shownLang || handed === null || !sameLinesOf(handed, lines, lang)) handed = lines;
    all = lines;
    shownLang = lang;
    return handed;
  };
}

function sameLinesOf(a, b, lang) {
  let i = 0;
  let j = 0;
  for (;;) {
    while (i < a.length && a[i].lang !== lang) i++;
    while (j < b.length && b[j].lang !== lang) j++;
    if (i === a.length || j === b.length) return i === a.length && j === b.length;
    if (a[i++] !== b[j++]) return false;
  }
}

const whole = (s) => s;

// The lobby store, or a part of it (the selector must return a part, not build a new value).
export function useLobby(selector = whole) {
  return useSyncExternalStore(lobbyStore.subscribe, () => selector(lobbyStore.get()));
}
