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

// One line into a channel: a repeat (same sender and time) is dropped, but for the sender's
// own copy of a line another player relayed, which replaces it with the sender's words; the
// channel stays ordered by ts_ms (a stable sort keeps equal times in arrival order) and keeps
// the newest 200.
export function mergeChatLine(list, line) {
  const at = list.findIndex((l) => l.from_peer_id === line.from_peer_id && l.ts_ms === line.ts_ms);
  if (at >= 0) {
    const known = list[at];
    if (!known.relayed || line.relayed) return list;
    const next = list.slice();
    next[at] = line;
    return next;
  }
  // The channel is kept ordered, so a line no older than the newest goes at the end as it is.
  const newest = list[list.length - 1];
  const next = !newest || newest.ts_ms <= line.ts_ms ? [...list, line] : [...list, line].sort((a, b) => a.ts_ms - b.ts_ms);
  return next.length > ChatLimit ? next.slice(next.length - ChatLimit) : next;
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
    case 'players':
      return { ...state, players: Array.isArray(action.payload) ? action.payload : [] };
    case 'rooms':
      return { ...state, rooms: Array.isArray(action.payload) ? action.payload : [] };
    case 'chat': {
      const line = action.payload;
      if (!line || typeof line !== 'object') return state;
      if (line.room_id === null || line.room_id === undefined) {
        const globalChat = mergeChatLine(state.globalChat, line);
        return globalChat === state.globalChat ? state : { ...state, globalChat };
      }
      const key = String(line.room_id);
      const old = state.roomChat.get(key) ?? [];
      const merged = mergeChatLine(old, line);
      if (merged === old) return state;
      const roomChat = new Map(state.roomChat);
      roomChat.set(key, merged);
      return { ...state, roomChat };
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

const whole = (s) => s;

// The lobby store, or a part of it (the selector must return a part, not build a new value).
export function useLobby(selector = whole) {
  return useSyncExternalStore(lobbyStore.subscribe, () => selector(lobbyStore.get()));
}
