// The lobby: the band with its pictures and the top bar, the rooms list, the global chat and
// the players panel, the action bar, the menu, and the dialogs that open from them (player
// card, match history, profile editor, mention toast). Filled into the frame's lobby slot.
import { memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { CommunityTelegramUrl, CommunityVkUrl } from '../build_settings.js';
import {
  accountRename,
  lobbySendChat,
  lobbyStop,
  lobbyUpdateSelfProfile,
} from '../commands.js';
import { PageEvents, usePageEvent } from '../events.js';
import { minimize, openLink, quit, showInfo, signOut, startWindowDrag, useFrame } from '../frame.js';
import { createChannelView, lobbyStore, useLobby } from '../lobby_store.js';
import { mediaPath } from '../media.js';
import { readChatLang, rememberOwnPeerId } from '../storage.js';
import BitmapText from '../components/BitmapText.jsx';
import {
  registerMenuOpener,
  useEscapeRow,
  useLobbyNameReaction,
} from '../registries.js';
import { uiText } from '../texts.js';
import iconMenu from '../assets/art/icon-menu.png';
import iconRating from '../assets/art/icon-rating.png';
import iconSwords from '../assets/art/opp-icon-swords.png';
import statFrame from '../assets/art/stat-frame.png';
import { examineMentions } from './chat_rules.js';
import GlobalChat from './GlobalChat.jsx';
import { runLobbyAction } from './lobby_actions.js';
import { useBand } from './band.js';
import {
  fadeOutLayer,
  playNotification,
  useBackgrounds,
  useClickSound,
  useMarble,
  useMarblePicture,
  useMusic,
  useRoomLineSound,
} from './lobby_media.js';
import { avatarLookup } from './peer_caches.js';
import {
  closePlayerCard,
  learnIdentities,
  loadRelations,
  openPlayerCard,
  toggleRelation,
  usePeople,
} from './people.js';
import { MatchHistory, PlayerCard, useCardEscapeRows } from './PlayerCard.jsx';
import PlayersPanel from './PlayersPanel.jsx';
import RoomsList from './RoomsList.jsx';
import { cardState } from './players_rules.js';
import { renameErrorText, selfProfileArgs } from './profile_rules.js';
import ProfileEditor from './ProfileEditor.jsx';
import ResumeButton from '../rooms/ResumeButton.jsx';
import RoomScreen from '../rooms/RoomScreen.jsx';
import RoomsLayer from '../rooms/RoomsLayer.jsx';
import './lobby.css';
import PrivateMessages, { MessagesButton } from '../dm/PrivateMessages.jsx';
import { sendPrivate } from '../dm/dm_store.js';
import { currentRoom, joinRoom, roomStore, setPutAside, useRoomState } from './room_state.js';
import { Backgrounds, backgroundSize, marbleLayerStyle } from './scenery.js';

const MentionToastMs = 8000;
// Under the splash (every state but the lobby's own) nothing of the lobby shows: it is neither
// laid out nor painted, so the first frame of a start is the splash and the login window's. Set
// on the element's own style: Chromium was seen to keep a rule's content-visibility on the lobby
// after the class that brought it had gone, leaving the lobby blank.
const Covered = { contentVisibility: 'hidden' };

function Label({ children, scale = 1, color = '#2a1a08', className }) {
  return (
    <BitmapText scale={scale} color={color} className={className}>
      {children}
    </BitmapText>
  );
}

// A primary press on a drag region, outside its buttons, moves the window.
function dragRegion(e) {
  if (e.button !== 0 || (e.target instanceof Element && e.target.closest('button, a, input'))) return;
  startWindowDrag();
}

function Marble({ mediaReady }) {
  const m = useMarble(mediaReady);
  const under = useRef(null);
  const rest = useRef(null);
  const drawn = useMarblePicture(under, rest, m.url, m.settings);
  if (!m.settings.enabled) return null;
  return (
    <>
      <div
        className="lobby-marble"
        data-drawn={drawn ? '' : undefined}
        style={{ backgroundImage: `url("${m.url}")`, ...marbleLayerStyle(m.settings, m.natural, m.measured) }}
      >
        <canvas ref={under} className="lobby-marble-picture" aria-hidden="true" />
        <canvas ref={rest} className="lobby-marble-picture" aria-hidden="true" />
      </div>
      <div className="lobby-darken" style={{ background: `rgba(0, 0, 0, ${m.settings.dark})` }} />
    </>
  );
}

// One band layer as its CSS background shows it: what the band shows until its canvas is
// drawn (band.js). The outgoing layer fades by its opacity only while the layers show the band,
// from where its `fade` has come to; it keeps the size it had as the current layer.
function BandLayer({ index, size, outgoing, fades, fade }) {
  const entry = Backgrounds[index];
  const src = mediaPath(entry.src);
  const fadeRef = useCallback((el) => fadeOutLayer(el, fade), [fade]);
  if (outgoing) {
    return (
      <div
        ref={fades ? fadeRef : undefined}
        className="hero-layer hero-layer-out"
        style={{ backgroundImage: `url("${src}")`, backgroundPosition: entry.position, backgroundSize: size, backgroundRepeat: 'no-repeat' }}
      />
    );
  }
  return (
    <div
      className="hero-layer hero-layer-in"
      style={{
        backgroundImage: `url("${src}")`,
        backgroundPosition: entry.position,
        backgroundSize: size,
        backgroundRepeat: 'no-repeat',
      }}
    />
  );
}

function Hero({ mediaReady }) {
  const { current, next, outgoing, fade, widths } = useBackgrounds(mediaReady);
  const band = useRef(null);
  const shadows = useRef(null);
  const drawn = useBand(band, shadows, { current, next, outgoing, mediaReady });
  return (
    <div className="hero" data-band-drawn={drawn ? '' : undefined}>
      <BandLayer key={`in-${current}`} index={current} size={backgroundSize(Backgrounds[current], widths.get(current))} />
      {outgoing !== null && (
        <BandLayer key={`out-${outgoing}`} index={outgoing} size={backgroundSize(Backgrounds[outgoing], widths.get(outgoing))} outgoing fades={!drawn} fade={fade} />
      )}
      <canvas ref={shadows} className="hero-shadows" aria-hidden="true" />
      <div className="hero-shade hero-shade-left" />
      <div className="hero-shade hero-shade-right" />
      <canvas ref={band} className="hero-band" aria-hidden="true" />
    </div>
  );
}

function TopBar({ onOpenProfile, onOpenMenu }) {
  const f = useFrame();
  const t = (key) => uiText(key, f.uiLang);
  const loaded = Boolean(f.profile);
  const picture = f.ownAvatarPicture;
  return (
    <div className="topbar">
      <div className="profile" onPointerDown={dragRegion}>
        <Label scale={2} color="#e8d8b8">
          {f.lobbyName || f.profile?.name || '...'}
        </Label>
        <div className="profile-row">
          <button
            type="button"
            className="avatar avatar-btn"
            aria-label="Открыть профиль"
            disabled={!loaded}
            onClick={onOpenProfile}
            style={picture ? { backgroundImage: `url("${picture}")` } : undefined}
          />
          <div className="stats">
            <div className="stat" data-tip={t('topbar.rating')}>
              <img className="stat-icon stat-icon-crown" src={statFrame} alt="" />
              <Label scale={2} color="#c0a060">
                10
              </Label>
            </div>
            <div className="stat" data-tip={t('topbar.matches')}>
              <img className="stat-icon stat-icon-swords" src={iconSwords} alt="" />
              <Label scale={2} color="#c0a060">
                10
              </Label>
            </div>
          </div>
        </div>
        <div className="profile-buttons">
          <button type="button" className="btn btn-pill" aria-label={t('topbar.profile')} disabled={!loaded} onClick={onOpenProfile}>
            <Label>{t('topbar.profile')}</Label>
          </button>
        </div>
      </div>
      <div className="top-right" onPointerDown={dragRegion}>
        <div className="top-buttons">
          <MessagesButton />
          <button type="button" className="btn-icon" aria-label={t('topbar.rating')} data-tip={t('topbar.rating')}>
            <img src={iconRating} alt="" />
          </button>
          <button
            type="button"
            className="btn-icon"
            aria-label={t('topbar.menu')}
            data-tip={t('topbar.menu')}
            onClick={onOpenMenu}
          >
            <img src={iconMenu} alt="" />
          </button>
        </div>
      </div>
    </div>
  );
}

function Menu({ onClose }) {
  const f = useFrame();
  const t = (key) => uiText(key, f.uiLang);
  const then = (fn) => () => {
    onClose();
    fn();
  };
  const items = [
    { label: t(f.soundOn ? 'menu.sound_on' : 'menu.sound_off'), aria: 'Sound', act: () => f.setSoundOn(!f.soundOn) },
    { label: t('menu.settings'), act: then(() => runLobbyAction('settings')) },
    { label: t('menu.about'), act: then(() => showInfo(t('common.in_dev'))) },
    { label: t('menu.vk'), act: then(() => openLink(CommunityVkUrl).catch(() => {})) },
    { label: t('menu.telegram'), act: then(() => openLink(CommunityTelegramUrl).catch(() => {})) },
    { label: t('menu.rules'), act: then(() => showInfo(t('common.in_dev'))) },
    { label: 'Сменить аккаунт', act: then(() => signOut()) },
    { label: t('menu.minimize'), act: () => minimize() },
    { label: t('menu.quit'), act: () => quit() },
  ];
  return (
    <div className="modal-backdrop" onClick={onClose}>
      <div className="modal menu-modal" role="dialog" aria-label={t('topbar.menu')} onClick={(e) => e.stopPropagation()}>
        {items.map((it) => (
          <button key={it.label} type="button" className="btn btn-action" aria-label={it.aria ?? it.label} onClick={it.act}>
            <Label>{it.label}</Label>
          </button>
        ))}
      </div>
    </div>
  );
}

function ActionBar({ room, isDeveloper, uiLang, ownName }) {
  const t = (key) => uiText(key, uiLang);
  const otherThan = (id) => Boolean(room) && room.room_id !== id;
  const local = (id, action) => () => {
    if (room?.room_id === id) setPutAside(false);
    else runLobbyAction(action);
  };
  return (
    <div className="bottom">
      <div className="actions">
        <ResumeButton ownName={ownName || null} lang={uiLang} />
        <button type="button" className="btn btn-action" aria-label={t('actions.new')} onClick={() => runLobbyAction('newGame')}>
          <Label>{t('actions.new')}</Label>
        </button>
        <button type="button" className="btn btn-action" aria-label={t('actions.load')} onClick={() => runLobbyAction('loadGame')}>
          <Label>{t('actions.load')}</Label>
        </button>
        <button
          type="button"
          className="btn btn-action"
          aria-label={t('actions.solo')}
          disabled={otherThan('solo-game')}
          onClick={local('solo-game', 'solo')}
        >
          <Label>{t('actions.solo')}</Label>
        </button>
        {isDeveloper && (
          <button
            type="button"
            className="btn btn-action"
            aria-label="Локальный тест"
            disabled={otherThan('local-test')}
            onClick={local('local-test', 'localTest')}
          >
            <Label>Локальный тест</Label>
          </button>
        )}
      </div>
    </div>
  );
}

function MentionToast({ toast, uiLang, onOpen }) {
  if (!toast) return null;
  const t = (key) => uiText(key, uiLang);
  return (
    <button type="button" className="mention-toast" aria-label={t('mention.open')} onClick={onOpen}>
      <Label color="#c0a060">{toast.shown_name}</Label>
      <Label color="#e8d8b8">{' ' + t('mention.toast')}</Label>
      <span className="mention-toast-go">
        <Label color="#806848">{t('mention.open')}</Label>
      </span>
    </button>
  );
}

const openConversation = (who) => runLobbyAction('openConversation', who);
const openByName = (name) => {
  const online = lobbyStore.get().players.find((p) => p.name === name);
  openPlayerCard({ name, peerId: online?.peer_id });
};

// The global chat with the channel's lines and the players online, which only it, the players
// panel and the mention watch read: a line or a player coming draws them, not the lobby; and
// the lobby drawing again (a room's change) draws the chat only when its own props change.
const LobbyChat = memo(function LobbyChat(props) {
  // The chat is handed a new list only when the lines of the language it shows change.
  const [lang, setLang] = useState(readChatLang);
  const view = useMemo(createChannelView, []);
  const messages = useLobby((s) => view(s.globalChat, lang));
  const players = useLobby((s) => s.players);
  return <GlobalChat {...props} messages={messages} players={players} onLangShown={setLang} />;
});

function LobbyPlayers(props) {
  const players = useLobby((s) => s.players);
  return <PlayersPanel {...props} players={players} />;
}

const NoPlayers = [];

// The mention toast looks at every change of the channel and of who we are. The players
// online name the line's sender only when a line is announced: a players change alone draws
// nothing here.
function MentionWatch({ ownName, selfPeerId, ownPeerIds, blacklist, lobbyName, profile, soundOn, onMention }) {
  const globalChat = useLobby((s) => s.globalChat);
  const seen = useRef(new Set());
  useEffect(() => {
    const players = lobbyStore.get().players;
    const look = examineMentions(seen.current, globalChat, { selfName: ownName, selfPeerId, ownPeerIds, players, blacklist });
    seen.current = look.keys;
    if (look.line) onMention(look);
  }, [globalChat, selfPeerId, ownPeerIds, lobbyName, profile, blacklist, soundOn]);
  return null;
}

export default function LobbyScreen() {
  const f = useFrame();
  // The lobby without its global chat: a chat line draws the chat and the mention watch
  // below, not the whole lobby again.
  const lobby = {
    self: useLobby((s) => s.self),
    rooms: useLobby((s) => s.rooms),
    roomChat: useLobby((s) => s.roomChat),
  };
  const rooms = useRoomState();
  const friends = usePeople((s) => s.friends);
  const blacklist = usePeople((s) => s.blacklist);
  const profiles = usePeople((s) => s.profiles);
  const identities = usePeople((s) => s.identities);
  const card = usePeople((s) => s.card);
  const cardCount = usePeople((s) => s.cardCount);
  const history = usePeople((s) => s.history);
  // The players online matter here only for an open card's picture.
  const cardPlayers = useLobby((s) => (card ? s.players : NoPlayers));
  const [menuOpen, setMenuOpen] = useState(false);
  const [editorOpen, setEditorOpen] = useState(false);
  const [toast, setToast] = useState(null);
  const [jumpTo, setJumpTo] = useState(null);
  const toastTimer = useRef(null);

  const selfPeerId = lobby.self?.peer_id ?? null;
  const ownName = f.lobbyName || f.profile?.name || '';
  // Kept under the lobby name alone: the profile's placeholder name is nobody's.
  const ownPeerIds = useMemo(() => rememberOwnPeerId(f.lobbyName, selfPeerId), [f.lobbyName, selfPeerId]);
  const room = currentRoom(lobby.rooms, selfPeerId, rooms.localRoom);
  const showRoomScreen = Boolean(room) && !rooms.putAside;

  // Put aside is said of one room: when it ends or another becomes current, the next room
  // shows its screen.
  const roomId = room?.room_id ?? null;
  useEffect(() => {
    if (roomStore.get().putAside) setPutAside(false);
  }, [roomId]);

  useMusic({ soundOn: f.soundOn, musicVolume: f.musicVolume, mediaReady: f.mediaReady });
  useClickSound({ soundOn: f.soundOn, sfxVolume: f.sfxVolume });
  useRoomLineSound({ roomChat: lobby.roomChat, rooms: lobby.rooms, selfPeerId, soundOn: f.soundOn });

  useEffect(() => registerMenuOpener(() => setMenuOpen(true)), []);
  useEscapeRow('menu', menuOpen, () => setMenuOpen(false));
  useEscapeRow('room_screen', showRoomScreen, () => setPutAside(true));
  useEscapeRow('profile_editor', editorOpen && Boolean(f.profile), () => setEditorOpen(false));
  useCardEscapeRows();
  useLobbyNameReaction('relations', (name) => loadRelations(name));
  usePageEvent(PageEvents.PLAYERS, (players) => learnIdentities(players));

  const showMention = useCallback((look) => {
    playNotification();
    setToast({ ...look.line, shown_name: look.name });
    clearTimeout(toastTimer.current);
    toastTimer.current = setTimeout(() => setToast(null), MentionToastMs);
  }, []);
  useEffect(() => () => clearTimeout(toastTimer.current), []);

  const openToastLine = () => {
    if (room) setPutAside(true);
    setJumpTo({ ts_ms: toast.ts_ms, from_peer_id: toast.from_peer_id, lang: toast.lang, nonce: Date.now() + Math.random() });
    clearTimeout(toastTimer.current);
    setToast(null);
  };

  const pictureOf = f.avatarPictureOf;
  const lookupEnv = { ownName, ownPicture: f.ownAvatarPicture, players: cardPlayers, profiles, identities, pictureOf };
  const state = card
    ? cardState(card, { ownName, selfPeerId, friends, blacklist, rooms: lobby.rooms, currentRoom: room })
    : null;

  const invite = async (target) => {
    closePlayerCard();
    await sendPrivate(card.name, uiText('private.invite_text', f.uiLang), target.room_id, target.title);
  };

  const validateNick = async (nick) => {
    try {
      const account = await accountRename({ nick });
      f.setAccount({ ...f.account, nick: account?.nick ?? nick });
      return null;
    } catch (err) {
      return renameErrorText(err);
    }
  };

  // After a rename the running lobby session still speaks under the old name: it is
  // restarted, and the frame's lobby entry starts it again under the account's new nick.
  const onSaved = async (saved, { renamed }) => {
    f.setProfile(saved);
    f.setAvatarOverride(saved.avatarId);
    try {
      await lobbyUpdateSelfProfile(selfProfileArgs(saved));
      console.warn('[lobby] Профиль обновлён');
    } catch (err) {
      console.error('[lobby] update_self_profile failed:', err);
      console.error('[lobby] Лобби: ' + err);
    }
    if (!renamed) {
      f.setLobbyName(saved.name);
      return;
    }
    await lobbyStop().catch(() => {});
    f.setLobbyName(null);
  };

  const chatProps = useMemo(
    () => ({
      onSend: (text, lang) => lobbySendChat({ text, roomId: null, lang }),
      onJumpTaken: () => setJumpTo(null),
    }),
    [],
  );

  return (
    <div className="lobby" style={f.frameState === 'lobby' ? undefined : Covered}>
      <Marble mediaReady={f.mediaReady} />
      <Hero mediaReady={f.mediaReady} />
      <TopBar onOpenProfile={() => f.profile && setEditorOpen(true)} onOpenMenu={() => setMenuOpen(true)} />
      <div className={showRoomScreen ? 'main main-with-room' : 'main'}>
        {showRoomScreen ? (
          <RoomScreen room={room} />
        ) : (
          <>
            <RoomsList rooms={lobby.rooms} selfPeerId={selfPeerId} selectedRoomId={rooms.selectedRoomId} uiLang={f.uiLang} />
            <LobbyChat
              selfName={f.lobbyName || f.profile?.name || 'Player'}
              selfPeerId={selfPeerId}
              ownPeerIds={ownPeerIds}
              selfAvatarUrl={f.ownAvatarPicture}
              uiLang={f.uiLang}
              resolveAvatarUrl={pictureOf}
              blacklist={blacklist}
              friends={friends}
              jumpTo={jumpTo}
              onJumpTaken={chatProps.onJumpTaken}
              onSend={chatProps.onSend}
              onOpenPlayer={openByName}
            />
          </>
        )}
        <LobbyPlayers
          ownName={ownName}
          selfPeerId={selfPeerId}
          friends={friends}
          uiLang={f.uiLang}
          onOpenCard={openPlayerCard}
          onOpenConversation={openConversation}
        />
      </div>
      <ActionBar room={room} isDeveloper={f.isDeveloper} uiLang={f.uiLang} ownName={ownName} />
      <RoomsLayer />
      {menuOpen && <Menu onClose={() => setMenuOpen(false)} />}
      {card && state && (
        <PlayerCard
          card={card}
          state={state}
          avatar={avatarLookup(card, lookupEnv)}
          count={cardCount}
          uiLang={f.uiLang}
          onMessage={() => {
            closePlayerCard();
            runLobbyAction('openConversation', card);
          }}
          onInvite={invite}
          onJoin={(target) => {
            closePlayerCard();
            if (target) joinRoom(target.room_id);
          }}
          onToggle={(kind, on) => toggleRelation(f.lobbyName, card.name, kind, on)}
        />
      )}
      {history && <MatchHistory player={history} uiLang={f.uiLang} />}
      {editorOpen && f.profile && (
        <ProfileEditor
          profile={f.profile}
          avatars={f.avatarList}
          herbSigns={f.herbList}
          validateNick={validateNick}
          onSaved={onSaved}
          onClose={() => setEditorOpen(false)}
        />
      )}
      <MentionWatch
        ownName={ownName}
        selfPeerId={selfPeerId}
        ownPeerIds={ownPeerIds}
        blacklist={blacklist}
        lobbyName={f.lobbyName}
        profile={f.profile}
        soundOn={f.soundOn}
        onMention={showMention}
      />
      <MentionToast toast={toast} uiLang={f.uiLang} onOpen={openToastLine} />
      <PrivateMessages />
    </div>
  );
}

