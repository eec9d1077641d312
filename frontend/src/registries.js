// Places where views plug into the frame: the Escape order, the messages action, the menu,
// the reactions to a new lobby name, the game-running flag with the page's visibility, and what
// is saved before the page goes.
import { useEffect, useRef } from 'react';

// ---- Escape order: the first open row closes; with nothing open the menu opens ----

export const EscapeOrder = Object.freeze([
  'room_confirm', // leave or close confirmation of the current room
  'pending_confirm', // confirmation before a create or a load
  'error_window',
  'info_window',
  'match_history',
  'player_card',
  'private_chat',
  'world_settings',
  'world_template',
  'settings',
  'profile_editor',
  'create_room',
  'load_game',
  'menu',
  'room_screen', // a current room whose screen is shown: puts it aside
  'open_menu', // nothing of the above
]);

const escapeRows = new Map(); // row -> {isOpen(), close()}

// Registers a row's "open" test and "close" action; returns the release.
export function registerEscapeRow(row, isOpen, close) {
  if (!EscapeOrder.includes(row) || row === 'open_menu') throw new Error(`unknown Escape row: ${row}`);
  const entry = { isOpen, close };
  escapeRows.set(row, entry);
  return () => {
    if (escapeRows.get(row) === entry) escapeRows.delete(row);
  };
}

// A view's row: `open` is its current open state, `close` what Escape does.
export function useEscapeRow(row, open, close) {
  const ref = useRef({ open, close });
  useEffect(() => {
    ref.current = { open, close };
  });
  useEffect(
    () =>
      registerEscapeRow(
        row,
        () => !!ref.current.open,
        () => ref.current.close(),
      ),
    [row],
  );
}

export const isEscapeRowOpen = (row) => !!escapeRows.get(row)?.isOpen();

// Runs the first matching row; returns its name.
export function runEscape() {
  for (const row of EscapeOrder) {
    if (row === 'open_menu') {
      openMenu();
      return row;
    }
    const entry = escapeRows.get(row);
    if (entry?.isOpen()) {
      entry.close();
      return row;
    }
  }
  return null;
}

// ---- the messages action and the menu ----

let messagesAction = null;
let menuOpener = null;

// The top bar's messages button and the messages hotkey run this one action.
export function registerMessagesAction(fn) {
  messagesAction = fn;
  return () => {
    if (messagesAction === fn) messagesAction = null;
  };
}
export const runMessagesAction = () => messagesAction?.();

export function registerMenuOpener(fn) {
  menuOpener = fn;
  return () => {
    if (menuOpener === fn) menuOpener = null;
  };
}
export const openMenu = () => menuOpener?.();

// Closes the menu when it is open (the minimize operation does this first).
export function closeMenu() {
  const row = escapeRows.get('menu');
  if (row?.isOpen()) row.close();
}

// ---- reactions to a new lobby name ----

// Each time the lobby name takes a new value, every registered reaction runs with it
// (relations, private dialogs with the offline-letter check, the upload of stored private
// messages, the hidden-conversation list). Keyed, so a view replaces its own reaction.
const lobbyNameReactions = new Map();

export function registerLobbyNameReaction(key, fn) {
  lobbyNameReactions.set(key, fn);
  return () => {
    if (lobbyNameReactions.get(key) === fn) lobbyNameReactions.delete(key);
  };
}

export function useLobbyNameReaction(key, fn) {
  const ref = useRef(fn);
  useEffect(() => {
    ref.current = fn;
  });
  useEffect(() => registerLobbyNameReaction(key, (name) => ref.current(name)), [key]);
}

export function runLobbyNameReactions(name) {
  for (const [key, fn] of Array.from(lobbyNameReactions)) {
    try {
      fn(name);
    } catch (err) {
      console.error(`[lobby] lobby name reaction ${key} failed:`, err);
    }
  }
}

// ---- game-running flag and visibility ----

// Set after a successful game start from the page; cleared when the page becomes visible
// again. The music mutes and the update poll pauses while it is set.
let gameRunning = false;
const gameStartedListeners = new Set();
const visibilityListeners = new Set();

export const isGameRunning = () => gameRunning;

// The frame's "game started" operation: set the flag, then tell the listeners (the music fades).
export function gameStarted() {
  gameRunning = true;
  for (const fn of Array.from(gameStartedListeners)) fn();
}

export function onGameStarted(fn) {
  gameStartedListeners.add(fn);
  return () => gameStartedListeners.delete(fn);
}

// Called at every change of the page's visibility, after the flag has been cleared for a
// visible page.
export function onVisibilityChange(fn) {
  visibilityListeners.add(fn);
  return () => visibilityListeners.delete(fn);
}

export function handleVisibilityChange(visible) {
  if (visible) gameRunning = false;
  for (const fn of Array.from(visibilityListeners)) fn(visible);
}

// ---- before the page goes ----

// What must be written before the program ends (the page's `pagehide` comes for a window the
// native side closes; a quit from the page says so itself first).
const leaveListeners = new Set();
export function onPageLeave(fn) {
  leaveListeners.add(fn);
  if (typeof window !== 'undefined') window.addEventListener('pagehide', fn);
  return () => {
    leaveListeners.delete(fn);
    if (typeof window !== 'undefined') window.removeEventListener('pagehide', fn);
  };
}
export function pageLeaving() {
  for (const fn of leaveListeners) fn();
}

export function resetRegistriesForTests() {
  escapeRows.clear();
  messagesAction = null;
  menuOpener = null;
  lobbyNameReactions.clear();
  gameRunning = false;
  gameStartedListeners.clear();
  visibilityListeners.clear();
}
