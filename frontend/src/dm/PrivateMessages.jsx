// Private messages in the lobby: plugs the conversation store into the frame (events, the
// lobby-name reactions, the account reset, the Escape row, the messages action, the card's
// and the panel's "open conversation"), keeps the read mark, and draws the window and the
// letter and invitation toasts. The top bar's messages button is here too.
import { useEffect } from 'react';
import { PageEvents, usePageEvent } from '../events.js';
import { onAccountReset, useFrame } from '../frame.js';
import { lobbyStore, useLobby } from '../lobby_store.js';
import BitmapText from '../components/BitmapText.jsx';
import { registerLobbyAction } from '../lobby/lobby_actions.js';
import { avatarLookup, flagLookup } from '../lobby/peer_caches.js';
import { ensurePeerProfile, openPlayerCard, usePeople } from '../lobby/people.js';
import { currentRoom, roomStore, useRoomState } from '../lobby/room_state.js';
import { isOwnLine } from '../lobby/chat_rules.js';
import { isLocal, sendRoomChat, useRoomUi } from '../rooms/room_flows.js';
import { LocalSelfId } from '../rooms/local_rooms.js';
import { registerMessagesAction, useEscapeRow, useLobbyNameReaction, runMessagesAction } from '../registries.js';
import { readDmRead, writeDmRead } from '../storage.js';
import { hotkeyLabel, uiText } from '../texts.js';
import iconMessages from '../assets/art/icon-messages.png';
import { useBadgePicture } from './badge_picture.js';
import { useUnreadGlow } from './unread_glow.js';
import roomBanner from '../assets/art/room-banner-bg.png';
import { raisedMark, shownDialogs, unreadSummary } from './dm_rules.js';
import {
  acceptInvite,
  closeWindow,
  declineInvite,
  endRoomChat,
  hideConversation,
  messagesAction,
  onLobbyName,
  onNickChanged,
  onPrivateMessage,
  openConversation,
  openFromLetterToast,
  resetConversations,
  selectRoomChat,
  sendPrivate,
  setDmContext,
  useDm,
} from './dm_store.js';
import PrivateChatWindow from './PrivateChatWindow.jsx';
import './dm.css';

const onlineByName = (name) => lobbyStore.get().players.find((p) => p.name === name) ?? null;

// The messages button of the top bar: glow, badge and tooltip from the unread counts.
export function MessagesButton() {
  const f = useFrame();
  const unread = useDm((s) => s.unread);
  const blacklist = usePeople((s) => s.blacklist);
  const t = (key) => uiText(key, f.uiLang);
  const sum = unreadSummary(unread, blacklist);
  const tip = sum.total > 0 ? `${t('topbar.messages_new')}: ${sum.names.join(', ')}` : `${t('topbar.messages')} (${hotkeyLabel(f.hotkey)})`;
  const glow = useUnreadGlow(sum.total > 0, iconMessages);
  const badge = useBadgePicture(sum.total > 0 ? sum.badge : '');
  const cls = ['btn-icon', sum.total > 0 && 'btn-icon-unread', sum.total > 0 && glow.drawn && 'btn-icon-glow-drawn'];
  return (
    <button
      type="button"
      className={cls.filter(Boolean).join(' ')}
      aria-label={t('topbar.messages')}
      data-tip={tip}
      onClick={() => runMessagesAction()}
    >
      <img src={iconMessages} alt="" />
      {sum.total > 0 && <span ref={glow.glowRef} className="btn-icon-glow" aria-hidden="true" />}
      {sum.total > 0 && (
        <span ref={badge.badgeRef} className={badge.drawn ? 'icon-badge icon-badge-drawn' : 'icon-badge'}>
          <span ref={badge.pictureRef} className="icon-badge-picture" aria-hidden="true" />
          <BitmapText scale={1} color="#e8d8b8">
            {sum.badge}
          </BitmapText>
        </span>
      )}
    </button>
  );
}

function ToastBanner({ avatar, name, line, nameColor, lineColor }) {
  return (
    <>
      <div className="dm-toast-ava">{avatar && <img src={avatar} alt="" draggable={false} />}</div>
      <div className="dm-toast-body">
        <BitmapText scale={1} color={nameColor}>
          {name}
        </BitmapText>
        <BitmapText scale={1} color={lineColor}>
          {line}
        </BitmapText>
      </div>
    </>
  );
}

function Toasts({ uiLang, rooms, pictureOf }) {
  const letter = useDm((s) => s.letterToast);
  const invite = useDm((s) => s.inviteToast);
  const t = (key) => uiText(key, uiLang);
  const avatarOf = (name) => {
    const p = onlineByName(name);
    return p?.avatar_id ? pictureOf(p.avatar_id) : null;
  };
  const live = invite && rooms.some((r) => r.room_id === invite.roomId);
  return (
    <>
      {letter && (
        <button
          type="button"
          className="dm-toast"
          aria-label={t('private.open')}
          style={{ backgroundImage: `url("${roomBanner}")` }}
          onClick={openFromLetterToast}
        >
          <ToastBanner avatar={avatarOf(letter.from)} name={letter.from} line={t('private.toast')} nameColor="#7a1a10" lineColor="#2a1a08" />
        </button>
      )}
      {invite && (
        <div className="invite-toast">
          <div className="invite-toast-banner" style={{ backgroundImage: `url("${roomBanner}")` }}>
            <ToastBanner
              avatar={avatarOf(invite.from)}
              name={invite.from}
              line={t('private.invite_card')}
              nameColor="#7a1a10"
              lineColor="#2a1a08"
            />
          </div>
          <div className="invite-toast-actions">
            <button type="button" className="btn btn-pill" disabled={!live} onClick={() => acceptInvite(invite.roomId)}>
              <BitmapText scale={1} color="#1a0500">
                {t(live ? 'private.invite_accept' : 'private.invite_gone')}
              </BitmapText>
            </button>
            <button type="button" className="btn btn-pill" onClick={() => declineInvite(invite.from, invite.roomId)}>
              <BitmapText scale={1} color="#1a0500">
                {t('private.invite_decline')}
              </BitmapText>
            </button>
          </div>
        </div>
      )}
    </>
  );
}

// "lobby:private" carries the letters of one moment as a list (one letter alone is taken too).
const onPrivateLetters = (p) => {
  for (const letter of Array.isArray(p) ? p : [p]) onPrivateMessage(letter);
};

export default function PrivateMessages() {
  const f = useFrame();
  // The parts of the lobby it reads: a global chat line does not draw it again.
  const lobby = {
    self: useLobby((s) => s.self),
    rooms: useLobby((s) => s.rooms),
    players: useLobby((s) => s.players),
    roomChat: useLobby((s) => s.roomChat),
  };
  const localRoom = useRoomState((s) => s.localRoom);
  const localChat = useRoomUi((s) => s.localChat);
  const friends = usePeople((s) => s.friends);
  const blacklist = usePeople((s) => s.blacklist);
  const profiles = usePeople((s) => s.profiles);
  const identities = usePeople((s) => s.identities);
  const dm = useDm();

  const selfPeerId = lobby.self?.peer_id ?? null;
  const owner = f.lobbyName ?? f.profile?.name ?? null;
  const selfName = f.lobbyName || f.profile?.name || 'Player';
  const room = currentRoom(lobby.rooms, selfPeerId, localRoom);
  setDmContext({
    lobbyName: f.lobbyName ?? null,
    owner,
    uiLang: f.uiLang,
    hasRoom: () => Boolean(currentRoom(lobbyStore.get().rooms, lobbyStore.get().self?.peer_id ?? null, roomStore.get().localRoom)),
  });

  usePageEvent(PageEvents.PRIVATE, onPrivateLetters);
  usePageEvent(PageEvents.NICK_CHANGED, onNickChanged);
  useLobbyNameReaction('dialogs', onLobbyName);
  useEffect(() => onAccountReset(resetConversations), []);
  useEffect(() => registerMessagesAction(messagesAction), []);
  useEffect(() => registerLobbyAction('openConversation', openConversation), []);
  useEffect(() => registerLobbyAction('sendPrivate', sendPrivate), []);

  // The current room ended (left, closed, the lobby stopped) or another took its place.
  const roomId = room?.room_id ?? null;
  useEffect(() => endRoomChat(), [roomId]);

  const roomMode = dm.roomMode && Boolean(room);
  const shown = Boolean(dm.active) || roomMode;
  useEscapeRow('private_chat', shown, closeWindow);

  const activeName = dm.active?.name ?? null;
  const activeMessages = activeName ? dm.messages.get(activeName) ?? [] : [];

  // The read mark follows the open conversation.
  useEffect(() => {
    if (!f.lobbyName || !activeName || dm.roomMode) return;
    const next = raisedMark(readDmRead(f.lobbyName), activeName, activeMessages, dm.dialogs);
    if (next) writeDmRead(f.lobbyName, next);
  }, [f.lobbyName, activeName, dm.roomMode, activeMessages, dm.dialogs]);

  useEffect(() => {
    if (activeName) ensurePeerProfile(activeName);
  }, [activeName]);

  const lookupEnv = {
    ownName: owner ?? '',
    ownPicture: f.ownAvatarPicture,
    players: lobby.players,
    profiles,
    identities,
    pictureOf: f.avatarPictureOf,
  };
  const avatarUrlFor = (name) => avatarLookup({ name, peerId: onlineByName(name)?.peer_id }, lookupEnv);

  let messages = activeMessages;
  if (roomMode) {
    const lines = isLocal(room) ? localChat : lobby.roomChat.get(room.room_id) ?? [];
    const ctx = { selfName, selfPeerId, ownPeerIds: [LocalSelfId], players: lobby.players };
    messages = lines
      .filter((l) => !blacklist.includes(l.from_name))
      .map((l) => ({ from_self: isOwnLine(l, ctx), text: l.text, ts_ms: l.ts_ms, from: l.from_name }));
  }

  return (
    <>
      {shown && (
        <PrivateChatWindow
          selfName={selfName}
          uiLang={f.uiLang}
          activePeer={activeName}
          dialogs={shownDialogs(dm.dialogs, { ownName: owner, hidden: dm.hidden })}
          messages={messages}
          unread={dm.unread}
          friends={friends}
          onlineNames={lobby.players.map((p) => p.name)}
          peerAvatarUrl={activeName ? avatarLookup({ name: activeName, peerId: dm.active.peerId }, lookupEnv) : null}
          peerFlag={activeName ? flagLookup(activeName, { players: lobby.players, profiles, identities }) : null}
          avatarUrlFor={avatarUrlFor}
          herbSigns={f.herbList}
          roomDialog={room ? { title: room.title } : null}
          roomMode={roomMode}
          onSelectRoom={selectRoomChat}
          onSelectPeer={(name) => openConversation({ name, peerId: onlineByName(name)?.peer_id })}
          onSend={(text) => (roomMode ? sendRoomChat(room, text) : sendPrivate(activeName, text))}
          onClose={closeWindow}
          onOpenPlayer={(name) => name && openPlayerCard({ name, peerId: onlineByName(name)?.peer_id })}
          onHideDialog={hideConversation}
          onJoinInvite={acceptInvite}
          onDeclineInvite={declineInvite}
          liveRoomIds={lobby.rooms.map((r) => r.room_id)}
        />
      )}
      <Toasts uiLang={f.uiLang} rooms={lobby.rooms} pictureOf={f.avatarPictureOf} />
    </>
  );
}
