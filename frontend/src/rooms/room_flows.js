// What the room views do: create, leave and close, the confirmation before a create or a
// load, settings changes, game starts, the load step and the local rooms. The dialogs' open
// flags live in `roomUi`; the selected room, the put-aside flag and the page-only room live
// in the lobby views' room state.
import {
  gameChatLocalRoom,
  launchLocalTest,
  launchLocalTestLoad,
  launchSolo,
  lobbyCloseRoom,
  lobbyCreateRoom,
  lobbyCreateRoomFromSave,
  lobbyLaunchGame,
  lobbyLeaveRoom,
  lobbySendChat,
  lobbySetSelfDifficulty,
  lobbySpawnVormuClient,
  lobbyUpdateRoomSettings,
  updateProfile,
} from '../commands.js';
import { DeveloperNicks } from '../build_settings.js';
import { gameStarted, showError } from '../frame.js';
import { lobbyStore } from '../lobby_store.js';
import { ChatInputLimit, cutUnits } from '../lobby/chat_rules.js';
import { currentRoom, roomStore } from '../lobby/room_state.js';
import { createStore, useStore } from '../lobby/small_store.js';
import {
  LocalTestRoomId,
  SoloRoomId,
  loadedSoloRoom,
  localGameLine,
  localTestRoom,
  ownLocalLine,
  ownMember,
  selfArgs,
  soloRoom,
} from './local_rooms.js';
import { soloLoadSettings, soloRoomSettings } from './saves_rules.js';
import { PageDefaults, mergeSettings, readPrefsOver } from './settings_model.js';
import { templateIds } from './templates.js';

export const roomUi = createStore({
  createOpen: false,
  leaveConfirm: false,
  pending: null, // {kind: 'create', title} | {kind: 'load', choice}
  worldOpen: false,
  templateOpen: false,
  customOpen: false,
  loadOpen: false,
  naming: null, // {title, choice, solo}: the naming dialog over the load dialog
  localChat: [],
  shownGameId: null,
  resumeRefresh: 0, // counts the requests to list the saves again for the resume button
});
export const useRoomUi = (selector) => useStore(roomUi, selector);

// Who the player is, as the frame last showed it: {profile, lobbyName, setProfile, isDeveloper}.
let who = { profile: null, lobbyName: null, setProfile: () => {}, isDeveloper: false };
export const setRoomContext = (ctx) => {
  who = ctx;
};

const selfPeerId = () => lobbyStore.get().self?.peer_id ?? null;
export const current = () => currentRoom(lobbyStore.get().rooms, selfPeerId(), roomStore.get().localRoom);
export const isLocal = (room) => room?.room_id === SoloRoomId || room?.room_id === LocalTestRoomId;
// The own room: a page-only room, or a network room we host.
export const mayEdit = (room) => Boolean(room) && (isLocal(room) || (room.host_id && room.host_id === selfPeerId()));
const me = () => ownMember({ profile: who.profile, lobbyName: who.lobbyName, selfPeerId: selfPeerId() });

// ---- create ----

export function netCreateSettings() {
  return readPrefsOver('net', { ...PageDefaults }, { templateIds: templateIds() });
}

export function confirmCreate(title) {
  if (current()) {
    roomUi.set({ pending: { kind: 'create', title } });
    return;
  }
  return createRoom(title);
}

async function createRoom(title) {
  console.info('[lobby] Создаю комнату…');
  let id;
  try {
    id = await lobbyCreateRoom({ title, maxPlayers: 2, settings: netCreateSettings() });
  } catch (err) {
    console.error('[lobby] Ошибка: ' + err);
    showError(String(err));
    return;
  }
  roomStore.set({ selectedRoomId: id });
  console.info('[lobby] Комната создана');
  roomUi.set({ createOpen: false });
}

// ---- leave and close ----

const dropLocalRoom = () => roomStore.set({ localRoom: null, putAside: false });

export async function leaveCurrent() {
  const room = current();
  if (!room) return;
  if (isLocal(room)) {
    dropLocalRoom();
    return;
  }
  try {
    if (mayEdit(room)) {
      await lobbyCloseRoom({ roomId: room.room_id });
      console.info('[lobby] Комната закрыта');
    } else {
      await lobbyLeaveRoom();
      console.info('[lobby] Покинул комнату');
    }
  } catch (err) {
    console.error('[lobby] Ошибка: ' + err);
    return;
  }
  roomStore.set({ selectedRoomId: null, putAside: false });
}

export function acceptLeave() {
  roomUi.set({ leaveConfirm: false });
  return leaveCurrent();
}

// The confirmation before a create or a load: leave, then run the step whatever leaving gave.
export async function acceptPending() {
  const pending = roomUi.get().pending;
  roomUi.set({ pending: null });
  if (!pending) return;
  await leaveCurrent();
  if (pending.kind === 'create') await createRoom(pending.title);
  else await runLoad(pending.choice);
}

// The local chat belongs to the page-only room: it goes with it, however the room goes (left,
// or replaced by a joined network room).
let lastLocalRoom = roomStore.get().localRoom;
roomStore.subscribe(() => {
  const room = roomStore.get().localRoom;
  if (room === lastLocalRoom) return;
  const gone = lastLocalRoom && !room;
  lastLocalRoom = room;
  if (gone) roomUi.set({ localChat: [] });
});

// ---- settings ----

// A change of the current room: merged into the page-only room, or sent whole for a network room.
export async function patchSettings(room, patch, failLog = '[lobby] settings update failed:') {
  if (isLocal(room)) {
    roomStore.set((s) => (s.localRoom ? { ...s, localRoom: applyLocal(s.localRoom, patch) } : s));
    return;
  }
  try {
    await lobbyUpdateRoomSettings({ roomId: room.room_id, settings: mergeSettings(room.settings, patch) });
  } catch (err) {
    console.error(failLog, err);
  }
}

function applyLocal(room, patch) {
  const settings = { ...room.settings, ...patch };
  return { ...room, settings, max_players: settings.max_players };
}

export async function setOwnDifficulty(room, difficulty) {
  if (isLocal(room)) {
    roomStore.set((s) =>
      s.localRoom
        ? { ...s, localRoom: { ...s.localRoom, members: s.localRoom.members.map((m, i) => (i === 0 ? { ...m, difficulty } : m)) } }
        : s,
    );
  } else {
    try {
      await lobbySetSelfDifficulty({ difficulty });
    } catch (err) {
      console.error('[lobby] set difficulty failed:', err);
    }
  }
  const profile = who.profile;
  if (profile && profile.difficulty !== difficulty) {
    try {
      const saved = await updateProfile({ patch: { name: profile.name, difficulty } });
      if (saved) who.setProfile(saved);
    } catch (err) {
      console.error('[lobby] difficulty -> profile failed:', err);
    }
  }
}

// ---- starts ----

export async function startRoom(room) {
  if (room.room_id === SoloRoomId) return startSolo(room);
  if (room.room_id === LocalTestRoomId) return startLocalTest(room);
  console.info('[lobby] Запускаю игру…');
  try {
    await lobbyLaunchGame({ roomId: room.room_id });
  } catch (err) {
    console.error('[lobby] Старт: ' + err);
    showError('Не удалось запустить игру:\n' + err);
    return;
  }
  gameStarted();
  console.info('[lobby] Игра запущена');
}

// Every member's page when the host starts: start the client, whatever the page shows.
export async function roomStarted(ev) {
  console.info('[lobby] Запускаю клиент…');
  try {
    await lobbySpawnVormuClient({ hostIp: ev?.host_ip ?? '', roomId: ev?.room_id, seed: ev?.seed, members: ev?.members ?? [] });
  } catch (err) {
    console.error('[lobby] spawn client failed:', err);
    console.error('[lobby] Клиент: ' + err);
    showError(String(err));
    return;
  }
  gameStarted();
}

async function startSolo(room) {
  const m = room.members[0];
  const ls = room.settings.load_save;
  try {
    const id = await launchSolo({
      ...selfArgs(m),
      selfDifficulty: m.difficulty,
      settings: room.settings,
      loadGameId: ls ? ls.game_id : null,
      loadTurn: ls ? ls.turn : null,
      title: ls ? room.title : null,
    });
    roomUi.set({ shownGameId: id == null ? null : String(id) });
    gameStarted();
  } catch (err) {
    showError('Одиночная игра: ' + err);
  }
}

async function startLocalTest(room) {
  try {
    await launchLocalTest({ ...selfArgs(room.members[0]), oppName: 'Тест', oppLand: 'Полигон', settings: room.settings });
    gameStarted();
  } catch (err) {
    showError('Локальный тест: ' + err);
  }
}

// ---- local rooms ----

function openLocal(room) {
  roomStore.set({ localRoom: room, putAside: false, selectedRoomId: null });
  roomUi.set({ localChat: [] });
}

export const openSoloRoom = () => openLocal(soloRoom(me(), { templateIds: templateIds() }));
export const openLocalTestRoom = () => openLocal(localTestRoom(me()));

export function sendLocalLine(room, text) {
  roomUi.set((s) => ({ ...s, localChat: [...s.localChat, ownLocalLine(room, text)] }));
  gameChatLocalRoom({ fromName: room.host_name, text }).catch(() => {});
}

// A line of the room chat, cut to the chat's limit whichever input it was typed in: the local
// room's own list, else the lobby's room channel. Resolves false when the lobby refused it.
export function sendRoomChat(room, typed) {
  const text = cutUnits(typed, ChatInputLimit);
  if (isLocal(room)) {
    sendLocalLine(room, text);
    return Promise.resolve(true);
  }
  return lobbySendChat({ text, roomId: room.room_id, lang: 'ru' }).then(
    () => true,
    (err) => {
      console.error('[lobby] room chat send failed:', err);
      return false;
    },
  );
}

export function localGameChat(ev) {
  const room = roomStore.get().localRoom;
  if (!room || !ev) return;
  roomUi.set((s) => ({ ...s, localChat: [...s.localChat, localGameLine(room, ev)] }));
}

// ---- saved games ----

export function loadStep(choice) {
  if (current()) {
    roomUi.set({ pending: { kind: 'load', choice } });
    return;
  }
  return runLoad(choice);
}

// Every close of the load dialog, Escape and a started load included, lists the saves again
// for the resume button, so that a deleted or continued game never stays on it.
export function closeLoadDialog() {
  roomUi.set((s) => ({ ...s, loadOpen: false, naming: null, resumeRefresh: s.resumeRefresh + 1 }));
}

async function runLoad(choice) {
  if (choice.solo) {
    const settings = soloLoadSettings(choice.solo);
    const m = me();
    let id;
    try {
      id = await launchSolo({
        ...selfArgs(m),
        selfDifficulty: m.difficulty,
        settings,
        loadGameId: choice.gameId,
        loadTurn: choice.turn,
        title: choice.title,
      });
    } catch (err) {
      showError('Одиночная игра: ' + err);
      return;
    }
    closeLoadDialog();
    gameStarted();
    roomUi.set({ shownGameId: id == null ? null : String(id) });
    openLocal(loadedSoloRoom(m, choice.title, soloRoomSettings(settings, choice)));
    return;
  }
  try {
    await lobbyCreateRoomFromSave({ title: choice.title, gameId: choice.gameId, turn: choice.turn, continueBranch: choice.continueBranch });
  } catch (err) {
    showError(String(err));
    return;
  }
  closeLoadDialog();
}

// The developers' local load of a network save: the dialog closes at once.
export function localLoad({ gameId, turn, continueBranch }) {
  closeLoadDialog();
  const name = who.lobbyName || who.profile?.name || DeveloperNicks[0] || 'Игрок';
  const m = ownMember({ profile: who.profile, lobbyName: name, selfPeerId: selfPeerId() });
  launchLocalTestLoad({ ...selfArgs(m), gameId, turn, continueBranch }).catch((err) => showError('Локальная загрузка: ' + err));
}
