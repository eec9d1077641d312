// The room views that float above the lobby: the create-room dialog, the confirmations, the
// world windows, the custom timer, the load dialog and the room banner. It also connects the
// action bar's buttons, the Escape rows, the two game events and the room preferences.
import { useEffect } from 'react';
import { PageEvents, usePageEvent } from '../events.js';
import { useFrame } from '../frame.js';
import { useLobby } from '../lobby_store.js';
import { registerLobbyAction } from '../lobby/lobby_actions.js';
import { currentRoom, useRoomState } from '../lobby/room_state.js';
import { useEscapeRow } from '../registries.js';
import { uiText } from '../texts.js';
import CreateRoomDialog, { defaultRoomTitle } from './CreateRoomDialog.jsx';
import CustomTimer from './CustomTimer.jsx';
import LoadGameDialog from './LoadGameDialog.jsx';
import { LocalTestRoomId, SoloRoomId } from './local_rooms.js';
import RoomBanner from './RoomBanner.jsx';
import {
  acceptLeave,
  acceptPending,
  closeLoadDialog,
  confirmCreate,
  localGameChat,
  mayEdit,
  openLocalTestRoom,
  openSoloRoom,
  patchSettings,
  roomStarted,
  roomUi,
  setRoomContext,
  useRoomUi,
} from './room_flows.js';
import { clockOf, clockPatch, writePrefs } from './settings_model.js';
import { PlaqueConfirm } from './widgets.jsx';
import { WorldSettings, WorldTemplate } from './WorldWindows.jsx';
import './rooms.css';

const close = (key) => () => roomUi.set({ [key]: false });

export default function RoomsLayer() {
  const f = useFrame();
  // The rooms alone: a chat line does not draw the rooms' layer again.
  const rooms = useLobby((s) => s.rooms);
  const rs = useRoomState();
  const ui = useRoomUi();
  const room = currentRoom(rooms, f.ownPeerId, rs.localRoom);
  const own = mayEdit(room);
  const t = (key) => uiText(key, f.uiLang);

  setRoomContext({ profile: f.profile, lobbyName: f.lobbyName, setProfile: f.setProfile, isDeveloper: f.isDeveloper });

  useEffect(() => {
    const offs = [
      registerLobbyAction('newGame', () => roomUi.set({ createOpen: true })),
      registerLobbyAction('loadGame', () => roomUi.set({ loadOpen: true, naming: null })),
      registerLobbyAction('solo', openSoloRoom),
      registerLobbyAction('localTest', openLocalTestRoom),
    ];
    return () => offs.forEach((off) => off());
  }, []);

  usePageEvent(PageEvents.ROOM_STARTED, roomStarted);
  usePageEvent(PageEvents.LOCAL_GAME_CHAT, localGameChat);

  useEscapeRow('room_confirm', ui.leaveConfirm && Boolean(room), close('leaveConfirm'));
  useEscapeRow('pending_confirm', ui.pending !== null, () => roomUi.set({ pending: null }));
  useEscapeRow('world_settings', ui.worldOpen && Boolean(room), close('worldOpen'));
  useEscapeRow('world_template', ui.templateOpen && Boolean(room), close('templateOpen'));
  useEscapeRow('create_room', ui.createOpen, close('createOpen'));
  useEscapeRow('load_game', ui.loadOpen, () => closeLoadDialog());

  // A room that goes takes its windows with it.
  const roomId = room?.room_id ?? null;
  useEffect(() => {
    roomUi.set({ leaveConfirm: false, worldOpen: false, templateOpen: false, customOpen: false });
  }, [roomId]);

  // The player's last choices: written at every settings change of the own room.
  const settingsText = room ? JSON.stringify(room.settings ?? {}) : null;
  useEffect(() => {
    if (!room || !own || room.settings?.load_save || room.room_id === LocalTestRoomId) return;
    writePrefs(room.room_id === SoloRoomId ? 'solo' : 'net', room.settings);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [settingsText, own, roomId]);

  const ownName = f.ownName('Player');
  const loadOwnName = f.lobbyName || f.profile?.name || null;

  return (
    <>
      {ui.createOpen && (
        <CreateRoomDialog
          title={t('room.create_title')}
          hint={t('room.name_hint')}
          confirmLabel={t('room.create')}
          cancelLabel={t('common.cancel')}
          initial={defaultRoomTitle(ownName)}
          onConfirm={confirmCreate}
          onCancel={close('createOpen')}
        />
      )}
      {ui.loadOpen && (
        <LoadGameDialog ownName={loadOwnName} lang={f.uiLang} developer={f.isDeveloper} roomCreateHint={t('room.name_hint')} />
      )}
      {room && ui.worldOpen && <WorldSettings room={room} host={own} onClose={close('worldOpen')} />}
      {room && ui.templateOpen && <WorldTemplate room={room} host={own} onClose={close('templateOpen')} />}
      {room && ui.customOpen && (
        <CustomTimer
          clock={clockOf(room.settings)}
          onApply={(clock) => {
            roomUi.set({ customOpen: false });
            patchSettings(room, clockPatch(clock));
          }}
          onClose={close('customOpen')}
        />
      )}
      {room && rs.putAside && <RoomBanner room={room} ownRoom={own} />}
      {room && ui.leaveConfirm && (
        <PlaqueConfirm
          lines={own ? ['Точно закрыть комнату?', 'Все игроки будут отключены.'] : ['Точно выйти из комнаты?']}
          acceptLabel={own ? 'Закрыть' : 'Выйти'}
          onAccept={acceptLeave}
          onCancel={close('leaveConfirm')}
        />
      )}
      {ui.pending && (
        <PlaqueConfirm
          lines={[own ? 'Закрыть комнату?' : 'Покинуть комнату?', ui.pending.kind === 'create' ? 'Создать новую игру?' : 'Загрузить сейв?']}
          acceptLabel="Подтвердить"
          onAccept={acceptPending}
          onCancel={() => roomUi.set({ pending: null })}
        />
      )}
    </>
  );
}
