// The player's relations and what the page knows of other players: the friends list and
// the blacklist (owned by the lobby name), the peer profile cache, the identity cache kept
// in local storage, and which player card and match history are open. Views read it with
// usePeople; other parts call the operations below.
import { getFriendCount, getPeerProfile, getRelations, setRelation } from '../commands.js';
import { readPeerIdentityCache, writePeerIdentityCache } from '../storage.js';
import { relationStep, renameInList } from './players_rules.js';
import { renameInCache, updateIdentityCache } from './peer_caches.js';
import { createStore, useStore } from './small_store.js';

export const peopleStore = createStore({
  owner: null, // the lobby name the lists belong to
  friends: [],
  blacklist: [],
  profiles: new Map(), // name -> Profile or null (asked, none)
  identities: readPeerIdentityCache(),
  card: null, // {name, peerId}
  cardTicket: 0, // new for every opened or closed card, so late counts are dropped
  cardCount: null,
  history: null, // {name, peerId}
});

export const usePeople = (selector) => useStore(peopleStore, selector);

// ---- relations ----

let relationsAsked = 0;

export async function loadRelations(owner) {
  if (!owner) return;
  const ticket = ++relationsAsked;
  peopleStore.set({ owner });
  try {
    const r = await getRelations({ owner });
    if (ticket !== relationsAsked) return;
    peopleStore.set({
      friends: Array.isArray(r?.friends) ? r.friends : [],
      blacklist: Array.isArray(r?.blacklist) ? r.blacklist : [],
    });
  } catch (err) {
    console.error('[lobby] get_relations failed:', err);
  }
}

// Friend ("friend") or blacklist ("black") on or off: the lists change at once, the server
// follows, and any failure reloads the lists from it.
export async function toggleRelation(lobbyName, name, kind, on) {
  const s = peopleStore.get();
  const step = relationStep(
    { lobbyName, friends: s.friends, blacklist: s.blacklist, cardName: s.card?.name ?? null, count: s.cardCount },
    name,
    kind,
    on,
  );
  if (!step) return;
  peopleStore.set({ friends: step.friends, blacklist: step.blacklist, cardCount: step.count });
  try {
    await Promise.all(step.calls.map((c) => setRelation(c)));
  } catch (err) {
    console.error('[lobby] set_relation failed:', err);
    await loadRelations(lobbyName);
  }
}

// ---- peer caches ----

export async function ensurePeerProfile(name) {
  if (!name || peopleStore.get().profiles.has(name)) return;
  const mark = (value) =>
    peopleStore.set((s) => {
      const profiles = new Map(s.profiles);
      profiles.set(name, value);
      return { ...s, profiles };
    });
  mark(null); // asked: never again while the page lives
  try {
    mark((await getPeerProfile({ name })) ?? null);
  } catch {
    // stays null: lookups fall back to the identity cache
  }
}

// After each non-empty "lobby:players": the identity cache learns the online players'
// avatars and flags, and is written only when an entry changed.
export function learnIdentities(players) {
  if (!Array.isArray(players) || players.length === 0) return;
  const s = peopleStore.get();
  const next = updateIdentityCache(s.identities, players);
  if (next === s.identities) return;
  peopleStore.set({ identities: next });
  writePeerIdentityCache(next);
}

// A player changed their nick: the relation lists and both caches follow the new name.
export function movePeerName(oldName, newName) {
  if (!oldName || !newName || oldName === newName) return;
  peopleStore.set((s) => ({
    ...s,
    friends: renameInList(s.friends, oldName, newName),
    blacklist: renameInList(s.blacklist, oldName, newName),
    profiles: renameInCache(s.profiles, oldName, newName),
    identities: renameInCache(s.identities, oldName, newName),
    card: s.card?.name === oldName ? { ...s.card, name: newName } : s.card,
  }));
}

// ---- the player card and the match history ----

export function openPlayerCard({ name, peerId }) {
  if (!name) return;
  const s = peopleStore.get();
  if (s.card?.name === name) {
    if (s.card.peerId !== peerId) peopleStore.set({ card: { name, peerId: peerId ?? undefined } });
    return;
  }
  peopleStore.set({ card: { name, peerId: peerId ?? undefined }, cardCount: null, cardTicket: s.cardTicket + 1 });
  ensurePeerProfile(name);
}

export function closePlayerCard() {
  const s = peopleStore.get();
  if (!s.card) return;
  peopleStore.set({ card: null, cardCount: null, cardTicket: s.cardTicket + 1, history: null });
}

export function openMatchHistory(player) {
  peopleStore.set({ history: { name: player.name, peerId: player.peerId } });
}

export function closeMatchHistory() {
  peopleStore.set({ history: null });
}

// One friend-count question for the open card; the answer counts only while that card is open.
export async function pollCardCount() {
  const { card, cardTicket } = peopleStore.get();
  if (!card) return;
  try {
    const n = await getFriendCount({ peer: card.name });
    if (peopleStore.get().cardTicket === cardTicket && typeof n === 'number') peopleStore.set({ cardCount: n });
  } catch {
    // the count stays as it was
  }
}
