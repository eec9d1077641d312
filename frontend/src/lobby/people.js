// The player's relations and what the page knows of other players: the friends list and
// the blacklist (owned by the lobby name), the peer profile cache, the identity cache kept
// in local storage, and which player card and match history are open. Views read it with
// usePeople; other parts call the operations below.
import { getFriendCount, getPeerProfile, getRelations, setRelation } from '../commands.js';
import { lobbyStore } from '../lobby_store.js';
import { onPageLeave } from '../registries.js';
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
let relationsOwner = null; // the owner whose relation lists have come

export async function loadRelations(owner) {
  if (!owner) return;
  const ticket = ++relationsAsked;
  peopleStore.set({ owner });
  try {
    const r = await getRelations({ owner });
    if (ticket !== relationsAsked) return;
    relationsOwner = owner;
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

// The identity cache keeps the names the page may show while their players are offline:
// friends, conversations (the private messages add theirs here), the senders of the lines the
// chats hold, and the open card. It is written at most every IdentityWriteMs, and at once when
// the page is hidden or goes (a quit from the menu, a window closed).
export const IdentityWriteMs = 5000;
const identityNameSources = new Set();
let identityWrite = null;
let identityUnsaved = false;

export function registerIdentityNames(names) {
  identityNameSources.add(names);
  return () => identityNameSources.delete(names);
}

function namesThatMatter(s) {
  const keep = new Set(s.friends);
  const senders = (lines) => {
    for (const l of lines) keep.add(l.from_name);
  };
  const lobby = lobbyStore.get();
  senders(lobby.globalChat);
  for (const lines of lobby.roomChat.values()) senders(lines);
  for (const who of [s.card, s.history]) if (who) keep.add(who.name);
  for (const names of identityNameSources) for (const n of names()) keep.add(n);
  return keep;
}

export function flushPeerIdentities() {
  clearTimeout(identityWrite);
  identityWrite = null;
  if (!identityUnsaved) return;
  identityUnsaved = false;
  writePeerIdentityCache(peopleStore.get().identities);
}

function saveIdentitiesSoon() {
  identityUnsaved = true;
  if (identityWrite === null) identityWrite = setTimeout(flushPeerIdentities, IdentityWriteMs);
}

if (typeof window !== 'undefined') {
  onPageLeave(flushPeerIdentities);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') flushPeerIdentities();
  });
}

// After each non-empty "lobby:players": the identity cache learns the avatars and flags of the
// online players that matter. Entries that no longer matter go once the relation lists of the
// lobby name are known; before that a friend's entry cannot be told from a stranger's.
export function learnIdentities(players) {
  if (!Array.isArray(players) || players.length === 0) return;
  const s = peopleStore.get();
  const prune = relationsOwner !== null && relationsOwner === s.owner;
  const next = updateIdentityCache(s.identities, players, { keep: namesThatMatter(s), prune });
  if (next === s.identities) return;
  peopleStore.set({ identities: next });
  saveIdentitiesSoon();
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
