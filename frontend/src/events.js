// Native events. The frame subscribes each one once (App.jsx) and hands every payload first
// to its own reaction, then to the handlers views register with usePageEvent. Views never
// call listen themselves.
import { useEffect, useRef } from 'react';
import { listen } from './bridge.js';

export const PageEvents = Object.freeze({
  PLAYERS: 'lobby:players',
  ROOMS: 'lobby:rooms',
  CHAT: 'lobby:chat',
  SELF: 'lobby:self',
  ROOM_STARTED: 'lobby:room_started',
  PRIVATE: 'lobby:private',
  HUB_FATAL: 'lobby:hub_fatal',
  NET_STATUS: 'lobby:net_status',
  NICK_CHANGED: 'lobby:nick_changed',
  LOCAL_GAME_CHAT: 'lobby:local_game_chat',
});
export const UpdateProgressEvent = 'update:progress';

const frameReactions = new Map(); // event -> the frame's own reaction
const viewHandlers = new Map(); // event -> Set of view handlers

// The frame's reaction to an event, run before any view handler; replaces an earlier one.
export function setFrameReaction(event, fn) {
  if (fn) frameReactions.set(event, fn);
  else frameReactions.delete(event);
}

export function onPageEvent(event, fn) {
  if (!viewHandlers.has(event)) viewHandlers.set(event, new Set());
  const set = viewHandlers.get(event);
  const entry = (payload) => fn(payload);
  set.add(entry);
  return () => set.delete(entry);
}

// A view's handler for an event's payload; the latest function is called, registered once.
export function usePageEvent(event, fn) {
  const ref = useRef(fn);
  useEffect(() => {
    ref.current = fn;
  });
  useEffect(() => onPageEvent(event, (payload) => ref.current(payload)), [event]);
}

function run(fn, payload, event) {
  try {
    fn(payload);
  } catch (err) {
    console.error(`[lobby] ${event} handler failed:`, err);
  }
}

export function deliver(event, payload) {
  const own = frameReactions.get(event);
  if (own) run(own, payload, event);
  for (const fn of Array.from(viewHandlers.get(event) ?? [])) run(fn, payload, event);
}

// Subscribes one native event for the frame; resolves with its release function.
export function subscribeEvent(event) {
  return listen(event, (envelope) => deliver(event, envelope?.payload));
}

// Subscribes events one after another, each once the previous one is confirmed; the first
// failure stops the rest. `keep` receives each release function as soon as it exists.
export async function subscribeInOrder(events, keep) {
  for (const event of events) {
    const unlisten = await subscribeEvent(event);
    keep(unlisten);
  }
}

export function resetEventsForTests() {
  frameReactions.clear();
  viewHandlers.clear();
}
