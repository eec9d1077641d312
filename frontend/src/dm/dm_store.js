// The conversation store: messages per peer, the conversation list, unread counts, the set of
// loaded histories, hidden conversations, the active conversation and room-chat mode, with the
// two toasts; and the operations the players panel, the card, the toasts, the messages action
// and the window call. The host component keeps `ctx` (who we are) up to date.
import {
  gameChatLetter,
  getPrivateHistory,
  listPrivateDialogs,
  lobbySendPrivate,
  syncPrivateToServer,
} from '../commands.js';
import { showError } from '../frame.js';
import { lobbyStore } from '../lobby_store.js';
import { playNotification } from '../lobby/lobby_media.js';
import { loadRelations, movePeerName, peopleStore, registerIdentityNames } from '../lobby/people.js';
import { joinRoom } from '../lobby/room_state.js';
import { createStore, useStore } from '../lobby/small_store.js';
import { readDmHidden, readDmRead, writeDmHidden, writeDmRead } from '../storage.js';
import { uiText } from '../texts.js';
import {
  InviteToastMs,
  LetterToastMs,
  appendMessage,
  appendMessages,
  cleanDialogs,
  dialogToTop,
  lettersAbove,
  mergeHistory,
  mergeRename,
  messagesActionStep,
  renameMark,
  sameName,
  unreadSince,
} from './dm_rules.js';

const Empty = () => ({
  messages: new Map(), // peer -> [{from_self, text, ts_ms, room_id, room_title}]
  dialogs: [], // [{peer, last_ts_ms}], newest first
  unread: new Map(), // peer -> count
  loaded: new Set(),
  hidden: [],
  active: null, // {name, peerId}
  roomMode: false,
  letterToast: null, // {from}
  inviteToast: null, // {from, roomId, roomTitle}
});

export const dmStore = createStore(Empty());
export const useDm = (selector) => useStore(dmStore, selector);

// The peers of the conversations keep their pictures and flags in the identity cache.
registerIdentityNames(() => {
  const s = dmStore.get();
  return [...s.messages.keys(), ...s.dialogs.map((d) => d.peer)];
});

// lobbyName: the lobby name or null; owner: the lobby name, else the profile's name.
const ctx = { lobbyName: null, owner: null, uiLang: 'ru', hasRoom: () => false };
export function setDmContext(next) {
  Object.assign(ctx, next);
}

const patch = (fn) => dmStore.set((s) => ({ ...s, ...fn(s) }));
const blacklisted = (name) => peopleStore.get().blacklist.includes(name);
const onlinePeerId = (name) => lobbyStore.get().players.find((p) => p.name === name)?.peer_id;

// ---- hidden list ----

function setHidden(hidden) {
  patch(() => ({ hidden }));
  if (ctx.lobbyName) writeDmHidden(ctx.lobbyName, hidden);
}

export function unhide(peer) {
  const { hidden } = dmStore.get();
  if (hidden.includes(peer)) setHidden(hidden.filter((n) => n !== peer));
}

export function hideConversation(peer) {
  const s = dmStore.get();
  if (!s.hidden.includes(peer)) setHidden([...s.hidden, peer]);
  if (s.active?.name === peer) closeWindow();
}

// ---- loads ----

async function reloadDialogs(owner) {
  try {
    const list = cleanDialogs(await listPrivateDialogs({ owner }));
    if (ctx.owner === owner) patch(() => ({ dialogs: list }));
    return list;
  } catch {
    return null;
  }
}

async function loadHistory(owner, peer) {
  try {
    const history = await getPrivateHistory({ owner, peer });
    patch((s) => {
      const messages = new Map(s.messages);
      messages.set(peer, mergeHistory(s.messages.get(peer) ?? [], Array.isArray(history) ? history : []));
      return { messages };
    });
  } catch (err) {
    console.error('[dm] history load failed:', err);
  }
}

// ---- operations ----

export function openConversation({ name, peerId }) {
  takeLetters();
  const owner = ctx.owner;
  if (!name || (owner && sameName(name, owner))) return;
  unhide(name);
  const firstTime = Boolean(owner) && !dmStore.get().loaded.has(name);
  patch((s) => {
    const unread = new Map(s.unread);
    unread.set(name, 0);
    const loaded = firstTime ? new Set(s.loaded).add(name) : s.loaded;
    return { active: { name, peerId: peerId ?? undefined }, roomMode: false, unread, loaded };
  });
  if (!owner) return;
  if (firstTime) loadHistory(owner, name);
  reloadDialogs(owner);
}

export function closeWindow() {
  patch(() => ({ active: null, roomMode: false }));
}

export const selectRoomChat = () => patch(() => ({ roomMode: true }));

// Room-chat mode is said of one room: it ends with that room, as the window's closing ends it.
export function endRoomChat() {
  if (dmStore.get().roomMode) patch(() => ({ roomMode: false }));
}

function append(peer, m) {
  patch((s) => {
    const messages = new Map(s.messages);
    messages.set(peer, appendMessage(s.messages.get(peer), m));
    return { messages, dialogs: dialogToTop(s.dialogs, peer, m.ts_ms) };
  });
}

// Resolves true when sent; a failure shows the error window and resolves false.
export async function sendPrivate(peer, text, roomId, roomTitle) {
  try {
    const r = await lobbySendPrivate({ toName: peer, text, roomId, roomTitle });
    append(String(r?.peer ?? peer), {
      from_self: true,
      text: String(r?.text ?? text),
      ts_ms: Number(r?.ts_ms) || 0,
      room_id: String(r?.room_id ?? ''),
      room_title: String(r?.room_title ?? ''),
    });
    return true;
  } catch (err) {
    showError(String(err));
    return false;
  }
}

// Turns the cards of a room plain in the given conversations (all when `only` is null).
function plainCards(roomId, only) {
  patch((s) => {
    let messages = s.messages;
    for (const [peer, list] of s.messages) {
      if (only !== null && peer !== only) continue;
      if (!list.some((m) => m.room_id === roomId)) continue;
      if (messages === s.messages) messages = new Map(s.messages);
      messages.set(
        peer,
        list.map((m) => (m.room_id === roomId ? { ...m, room_id: '', room_title: '' } : m)),
      );
    }
    return { messages };
  });
}

const closeInviteToastOf = (roomId) => {
  if (dmStore.get().inviteToast?.roomId === roomId) hideInviteToast();
};

export function acceptInvite(roomId) {
  closeInviteToastOf(roomId);
  joinRoom(roomId);
  plainCards(roomId, null);
}

export function declineInvite(peer, roomId) {
  closeInviteToastOf(roomId);
  sendPrivate(peer, uiText('private.invite_declined', ctx.uiLang));
  plainCards(roomId, peer);
}

// ---- toasts ----

const timers = { letter: null, invite: null };

// A toast's timer starts again; the toast itself goes into the store with the letters it tells
// of (takeLetters).
function timeLetterToast() {
  clearTimeout(timers.letter);
  timers.letter = setTimeout(hideLetterToast, LetterToastMs);
}
function timeInviteToast() {
  clearTimeout(timers.invite);
  timers.invite = setTimeout(hideInviteToast, InviteToastMs);
}
export function hideLetterToast() {
  clearTimeout(timers.letter);
  patch(() => ({ letterToast: null }));
}
export function hideInviteToast() {
  clearTimeout(timers.invite);
  patch(() => ({ inviteToast: null }));
}

export function openFromLetterToast() {
  takeLetters();
  const toast = dmStore.get().letterToast;
  if (!toast) return;
  hideLetterToast();
  openConversation({ name: toast.from, peerId: onlinePeerId(toast.from) });
}

// ---- reactions ----

// Letters that come together are taken in together: a burst of them (anyone can send many at
// once) changes the store (conversations, unread counts and toasts in one change) twice at
// most, tells the game once of each sender a take, and sounds once, where one by one each
// would draw the page, its toast and its sound again and cross the bridge to the game. The first
// letter after a quiet spell is taken at once; those that follow within LetterGatherMs wait
// for its end and are taken together, and sound only where the first did not (a blacklisted
// sender's). A burst that outlasts one wait goes on in the next: its letters are taken at the
// wait's end. For its sound a burst ends only after LetterNoticeMs with no letter: a loaded
// machine, the page's own drawing or a slow link can part one burst by more than a wait, and
// the player hears one sound for it all the same.
// Whatever reads the conversations takes the waiting letters in first.
export const LetterGatherMs = 150;
export const LetterNoticeMs = 3000;
const noticed = new Map();  // peer -> when the game last heard of its letters
const waiting = [];
let gather = null;
let sounded = false;
let lastLetterAt = -Infinity;

export function onPrivateMessage(p) {
  if (!p || typeof p.peer !== 'string' || !p.peer) return;
  const now = performance.now();
  const afterQuiet = now - lastLetterAt > LetterGatherMs;
  if (now - lastLetterAt > LetterNoticeMs) sounded = false;
  lastLetterAt = now;
  waiting.push(p);
  if (gather !== null) return;
  gather = setTimeout(() => {
    gather = null;
    takeLetters();
  }, LetterGatherMs);
  if (!afterQuiet) return;
  takeLetters();
}

function takeLetters() {
  if (waiting.length === 0) return;
  const letters = waiting.splice(0);
  const s = dmStore.get();
  let hidden = s.hidden;
  let dialogs = s.dialogs;
  const messages = new Map(s.messages);
  const unread = new Map(s.unread);
  let letterFrom = null;
  let invite = null;
  let taken = 0;
  // Each conversation's letters, appended as one batch; its last letter's time and place.
  const batches = new Map();
  for (const p of letters) {
    const peer = p.peer;
    if (blacklisted(peer)) continue;
    taken += 1;
    if (hidden.includes(peer)) hidden = hidden.filter((n) => n !== peer);
    const roomId = typeof p.room_id === 'string' ? p.room_id : '';
    const roomTitle = typeof p.room_title === 'string' ? p.room_title : '';
    const ts = Number(p.ts_ms) || 0;
    const batch = batches.get(peer) ?? { list: [], ts: 0 };
    batches.delete(peer);
    batch.list.push({ from_self: false, text: String(p.text ?? ''), ts_ms: ts, room_id: roomId, room_title: roomTitle });
    batch.ts = ts;
    batches.set(peer, batch);  // in the order of each conversation's last letter
    if (roomId) invite = { from: peer, roomId, roomTitle };
    if (!s.active || s.active.name !== peer || s.roomMode) {
      unread.set(peer, (unread.get(peer) ?? 0) + 1);
      if (!roomId) letterFrom = peer;
    }
  }
  if (taken === 0) return;
  const now = performance.now();
  for (const [peer, batch] of batches) {
    messages.set(peer, appendMessages(messages.get(peer), batch.list));
    dialogs = dialogToTop(dialogs, peer, batch.ts);
    // The game hears of a conversation's letters once in LetterNoticeMs, however many come.
    if (!(now - (noticed.get(peer) ?? -Infinity) < LetterNoticeMs)) {
      noticed.set(peer, now);
      gameChatLetter({ fromName: peer }).catch(() => {});
    }
  }
  // One change of the store for all of them: the page draws them once.
  const change = { messages, dialogs, unread };
  if (hidden !== s.hidden) {
    change.hidden = hidden;
    if (ctx.lobbyName) writeDmHidden(ctx.lobbyName, hidden);
  }
  if (invite) change.inviteToast = invite;
  if (letterFrom !== null) change.letterToast = { from: letterFrom };
  patch(() => change);
  if (invite) timeInviteToast();
  if (letterFrom !== null) timeLetterToast();
  if (!sounded) playNotification();
  sounded = true;
}

async function offlineLetters(owner, dialogs) {
  const marks = readDmRead(owner);
  const { store, list } = unreadSince(marks, dialogs);
  if (store) writeDmRead(owner, store);
  for (const { peer, mark } of list) {
    if (sameName(peer, owner)) continue;
    try {
      const history = await getPrivateHistory({ owner, peer });
      const count = lettersAbove(history, mark);
      const s = dmStore.get();
      if (count <= 0 || blacklisted(peer) || (s.active?.name === peer && !s.roomMode)) continue;
      unhide(peer);
      patch((x) => {
        const unread = new Map(x.unread);
        unread.set(peer, Math.max(unread.get(peer) ?? 0, count));
        return { unread };
      });
      console.info('[dm] письма без нас: ' + peer + ' ' + count + ' шт. (отметка ' + mark + ')');
    } catch (err) {
      console.error('[dm] offline letters check failed:', err);
    }
  }
}

// Each time the lobby name takes a new value.
export function onLobbyName(name) {
  patch(() => ({ hidden: readDmHidden(name) }));
  reloadDialogs(name).then((list) => {
    if (list) offlineLetters(name, list);
  });
  syncPrivateToServer({ owner: name }).then(
    (n) => {
      if (!(Number(n) > 0)) return;
      console.info('[lobby] private cache backfilled to server: ' + n + ' msgs');
      patch(() => ({ loaded: new Set() }));
      reloadDialogs(name);
    },
    (err) => console.error('[lobby] sync_private_to_server failed:', err),
  );
}

export function onNickChanged(change) {
  takeLetters();
  const oldName = change?.old_name;
  const newName = change?.new_name;
  if (typeof oldName !== 'string' || typeof newName !== 'string' || !oldName || !newName || oldName === newName) return;
  if (ctx.lobbyName) {
    const marks = renameMark(readDmRead(ctx.lobbyName), oldName, newName);
    if (marks) writeDmRead(ctx.lobbyName, marks);
  }
  const next = mergeRename(dmStore.get(), oldName, newName);
  dmStore.set(next);
  if (ctx.lobbyName) writeDmHidden(ctx.lobbyName, next.hidden);
  movePeerName(oldName, newName);
  if (ctx.owner) {
    reloadDialogs(ctx.owner);
    loadRelations(ctx.owner);
  }
}

// The account reset: the conversations go; the hidden list follows the lobby name.
export function resetConversations() {
  waiting.length = 0;
  patch(() => ({ messages: new Map(), dialogs: [], unread: new Map(), loaded: new Set() }));
}

// The top bar's messages button and the hotkey.
export function messagesAction() {
  takeLetters();
  const s = dmStore.get();
  const hasRoom = ctx.hasRoom();
  const step = messagesActionStep({
    windowOpen: Boolean(s.active) || (s.roomMode && hasRoom),
    dialogs: s.dialogs,
    ownName: ctx.owner,
    hidden: s.hidden,
    unread: s.unread,
    blacklist: peopleStore.get().blacklist,
    hasRoom,
  });
  if (!step) return;
  if (step.close) closeWindow();
  else if (step.open) openConversation({ name: step.open, peerId: onlinePeerId(step.open) });
  else if (step.room) patch(() => ({ roomMode: true }));
}

export function resetDmForTests() {
  waiting.length = 0;
  clearTimeout(gather);
  gather = null;
  sounded = false;
  lastLetterAt = -Infinity;
  noticed.clear();
  clearTimeout(timers.letter);
  clearTimeout(timers.invite);
  dmStore.reset();
}
