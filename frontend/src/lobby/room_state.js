// The page's side of rooms beside the lobby store: the selected room, the put-aside flag and
// a room that lives only in the page (the solo or local-test room). The current room is the
// page-only room when one is open, else the listed room whose members include our peer id.
import { lobbyJoinRoom } from '../commands.js';
import { showError } from '../frame.js';
import { createStore, useStore } from './small_store.js';

export const roomStore = createStore({ selectedRoomId: null, putAside: false, localRoom: null });

export const useRoomState = (selector) => useStore(roomStore, selector);

export function currentRoom(rooms, selfPeerId, localRoom) {
  if (localRoom) return localRoom;
  if (!selfPeerId) return null;
  return rooms.find((r) => r.members.some((m) => m.peer_id === selfPeerId)) ?? null;
}

export const selectRoom = (roomId) => roomStore.set({ selectedRoomId: roomId });
export const setPutAside = (putAside) => roomStore.set({ putAside });

// One join for the rooms list, the player card and accepted invitations.
export async function joinRoom(roomId) {
  console.info('[lobby] Присоединяюсь…');
  try {
    await lobbyJoinRoom({ roomId });
  } catch (err) {
    console.error('[lobby] Ошибка: ' + err);
    showError(String(err));
    return false;
  }
  // The joined room takes the place of a page-only room, as leaving that room would.
  roomStore.set((s) => ({ ...s, selectedRoomId: roomId, ...(s.localRoom ? { localRoom: null, putAside: false } : {}) }));
  console.info('[lobby] В комнате');
  return true;
}
