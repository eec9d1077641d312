// The room screen: header with the host, the id and the close control; the settings summary
// with the host's controls; the members with the own difficulty; the room chat; "Старт" and
// "В лобби". Titles, names and chat lines come from other players: pixel text only.
import { memo, useEffect, useMemo, useRef, useState } from 'react';
import { useFrame } from '../frame.js';
import { useLobby } from '../lobby_store.js';
import PixelInput from '../components/PixelInput.jsx';
import { ChatInputLimit, chatTimeLabel, isOwnLine, lineKey } from '../lobby/chat_rules.js';
import { useHoverCard } from '../lobby/HoverCard.jsx';
import { openPlayerCard, usePeople } from '../lobby/people.js';
import { setPutAside } from '../lobby/room_state.js';
import winClose from '../assets/art/win-close.png';
import winClosePress from '../assets/art/win-close-press.png';
import { LocalSelfId, SoloRoomId } from './local_rooms.js';
import { isLocal, patchSettings, roomUi, sendRoomChat, setOwnDifficulty, startRoom, useRoomUi } from './room_flows.js';
import {
  AllyRaces,
  OpponentKinds,
  allyRaceName,
  clamp,
  clockOf,
  clockPatch,
  completeSettings,
  difficultyLabel,
  mostOpponents,
  opponentKindOf,
  opponentsStep,
  sizeLabel,
  sizeStep,
  stepId,
  timerPlace,
  timerPlaceLabel,
  timerStep,
  timerText,
  CustomPlace,
} from './settings_model.js';
import { templateName } from './templates.js';
import { Arrow, Dark, Gold, Light, Muted, Txt } from './widgets.jsx';
import { useFollowedList } from '../lobby/follow_list.js';
import { FarLine, useChatWindow } from '../lobby/chat_window.jsx';

const CopiedMs = 1200;
const FriendColor = '#5a8a30';
const NameColor = '#7a1a10';
const IdTip = 'ID игры — назовите его при сообщении о проблеме (клик копирует целиком)';

function SectionTitle({ children }) {
  return (
    <div className="room-section-title">
      <Txt color={Gold}>{children}</Txt>
    </div>
  );
}

// A summary row: label, and the value between two arrows shown only to an editing host.
function Row({ label, value, editable, onStep, className, labelNode }) {
  return (
    <div className={className ? `room-row ${className}` : 'room-row'}>
      {labelNode ?? <Txt color={Muted}>{label + ':'}</Txt>}
      <div className="room-row-value">
        {editable && onStep && <Arrow dir={-1} label={`${label}: меньше`} onClick={() => onStep(-1)} />}
        <span className="room-value-box">
          <Txt color={Light}>{value}</Txt>
        </span>
        {editable && onStep && <Arrow dir={1} label={`${label}: больше`} onClick={() => onStep(1)} />}
      </div>
    </div>
  );
}

function Switch({ label, on, disabled, onFlip }) {
  return (
    <div className="room-row">
      <Txt color={Muted}>{label + ':'}</Txt>
      <button
        type="button"
        className={on ? 'room-switch room-switch-on' : 'room-switch room-switch-off'}
        aria-label={label}
        aria-pressed={on}
        disabled={disabled}
        onClick={onFlip}
      >
        <Txt color={Light}>{on ? 'Вкл' : 'Выкл'}</Txt>
      </button>
    </div>
  );
}

function Header({ room, viewerIsHost, shownId, onClose }) {
  const [copied, setCopied] = useState(false);
  const [pressed, setPressed] = useState(false);
  const [hint, setHint] = useState(false);
  const timer = useRef(null);
  useEffect(() => () => clearTimeout(timer.current), []);
  const settings = room.settings ?? {};
  const closeWord = viewerIsHost ? 'Закрыть комнату' : 'Выйти';
  const copy = () => {
    Promise.resolve()
      .then(() => navigator.clipboard.writeText(shownId))
      .then(() => {
        setCopied(true);
        clearTimeout(timer.current);
        timer.current = setTimeout(() => setCopied(false), CopiedMs);
      })
      .catch(() => {});
  };
  return (
    <div className="room-header">
      <div className="room-header-text">
        <div className="room-title">
          <Txt scale={2} color={Gold} wrap>
            {room.title}
          </Txt>
        </div>
        <div className="room-host">
          <Txt color={Muted}>{'Хост: ' + room.host_name}</Txt>
        </div>
        {shownId && (
          <div className="room-id" role="button" tabIndex={0} data-tip={IdTip} onClick={copy}>
            <Txt color={Muted}>{copied ? 'Скопировано' : 'ID: ' + shownId.slice(0, 8)}</Txt>
          </div>
        )}
        {settings.load_save && (
          <div className="room-loaded-badge">
            <Txt color={Gold}>{'Загружено из сейва, ход ' + settings.load_save.turn}</Txt>
          </div>
        )}
      </div>
      <div className="room-close-wrap">
        <button
          type="button"
          className="room-close"
          aria-label={closeWord}
          onPointerDown={() => setPressed(true)}
          onPointerUp={() => setPressed(false)}
          onPointerEnter={() => setHint(true)}
          onPointerLeave={() => {
            setHint(false);
            setPressed(false);
          }}
          onClick={onClose}
        >
          <img src={pressed ? winClosePress : winClose} alt="" draggable={false} />
        </button>
        {hint && (
          <div className="room-close-hint">
            <Txt color={Light}>{closeWord}</Txt>
          </div>
        )}
      </div>
    </div>
  );
}

function Summary({ room, editable, viewerIsHost, onPatch }) {
  const s = completeSettings(room.settings);
  const solo = !!s.solo;
  const clock = clockOf(s);
  const place = timerPlace(clock);
  const stepTimer = (dir) => {
    const r = timerStep(clock, dir);
    onPatch(clockPatch(r.clock));
    if (r.openCustom) roomUi.set({ customOpen: true });
  };
  const step = (fn) => (dir) => {
    const patch = fn(dir);
    if (patch) onPatch(patch);
  };
  const kind = opponentKindOf(s.solo_bot);
  return (
    <div className="room-summary">
      <SectionTitle>Текущие настройки</SectionTitle>
      <Row label="Размер" value={sizeLabel(s.map_size_index)} editable={editable} onStep={step((d) => sizeStep(s, d))} />
      {!solo && <Row label="Игроков" value={`${room.members.length}/${s.max_players}`} />}
      {solo && (
        <>
          <Row
            label="Соперников"
            value={`${Math.max(1, s.ai_players)} из ${mostOpponents(s.map_size_index)}`}
            editable={editable}
            onStep={step((d) => opponentsStep(s, d))}
          />
          <Row
            label="Союз"
            value={allyRaceName(s.ally_race)}
            editable={editable}
            onStep={step((d) => ({ ally_race: stepId(AllyRaces, s.ally_race, d) }))}
          />
          <Row
            label="Соперник"
            value={kind[1]}
            editable={editable}
            onStep={step((d) => ({ solo_bot: stepId(OpponentKinds, s.solo_bot, d) }))}
          />
          {kind[0] === 2 && (
            <Row
              label="Сложность ИИ"
              value={difficultyLabel(s.ai_difficulty)}
              editable={editable}
              onStep={step((d) => {
                const next = clamp(clamp(Number.isInteger(s.ai_difficulty) ? s.ai_difficulty : 2, 0, 6) + d, 0, 6);
                return { ai_difficulty: next };
              })}
            />
          )}
        </>
      )}
      <Row label="Таймер" value={timerPlaceLabel(place)} editable={editable} onStep={stepTimer} className={clock.base > 0 ? 'room-row-timer' : undefined} />
      {clock.base > 0 && (
        <Row
          className="room-row-timer2"
          value={timerText(clock)}
          labelNode={
            place === CustomPlace && viewerIsHost && editable ? (
              <button type="button" aria-label="Изменить" className="room-edit-btn" onClick={() => roomUi.set({ customOpen: true })}>
                <Txt color={Gold}>Изменить</Txt>
              </button>
            ) : (
              <Txt color={Muted}>Банк / ход / бой:</Txt>
            )
          }
        />
      )}
      <Switch label="Дипломатия" on={!!s.diplomacy} disabled={!editable} onFlip={() => onPatch({ diplomacy: !s.diplomacy })} />
      <Switch label="Туман" on={!!s.fog} disabled={!editable} onFlip={() => onPatch({ fog: !s.fog })} />
      <Switch label="Тест. режим" on={!!s.test_mode} disabled={!editable} onFlip={() => onPatch({ test_mode: !s.test_mode })} />
    </div>
  );
}

function Members({ room, viewer, pictureOf }) {
  const s = completeSettings(room.settings);
  const empty = Math.max(0, s.max_players - room.members.length);
  const solo = !!s.solo;
  return (
    <section className="room-members panel">
      <SectionTitle>{`Игроки ${room.members.length}/${s.max_players}`}</SectionTitle>
      <ul className="room-member-list">
        {room.members.map((m) => {
          const own = m.peer_id === viewer;
          const picture = m.avatar_id ? pictureOf(m.avatar_id) : null;
          const diff = Number.isInteger(m.difficulty) ? m.difficulty : 2;
          return (
            <li key={m.peer_id} className="room-member" onClick={() => openPlayerCard({ name: m.name, peerId: m.peer_id })}>
              <span
                className={picture ? 'room-member-avatar' : 'room-member-avatar room-member-avatar-none'}
                style={picture ? { backgroundImage: `url("${picture}")` } : undefined}
              />
              <span className="room-member-text">
                <Txt color={Light}>{m.name}</Txt>
                {s.load_save ? (
                  <Txt color={Muted}>Сложность: из сейва</Txt>
                ) : own ? (
                  <span className="room-difficulty" onClick={(e) => e.stopPropagation()}>
                    <Txt color={Muted}>Сложность:</Txt>
                    <Arrow dir={-1} label="Сложность: меньше" disabled={diff <= 0} onClick={() => setOwnDifficulty(room, clamp(diff - 1, 0, 6))} />
                    <span className="room-difficulty-value">
                      <Txt color={Light}>{difficultyLabel(diff)}</Txt>
                    </span>
                    <Arrow dir={1} label="Сложность: больше" disabled={diff >= 6} onClick={() => setOwnDifficulty(room, clamp(diff + 1, 0, 6))} />
                  </span>
                ) : (
                  <Txt color={Muted}>{'Сложность: ' + (m.difficulty >= 0 && m.difficulty <= 6 ? difficultyLabel(m.difficulty) : '?')}</Txt>
                )}
              </span>
            </li>
          );
        })}
        {Array.from({ length: empty }, (_, i) => (
          <li key={`empty-${i}`} className="room-member room-member-empty">
            <span className="room-member-avatar room-member-avatar-none" />
            <Txt color={Muted}>{solo ? 'ИИ' : 'пусто'}</Txt>
          </li>
        ))}
      </ul>
    </section>
  );
}

// One line of the room chat. Memoised, and handed the same element while it shows the same: a
// new line draws only itself. The name's hover card and player card go through `actions`.
const RoomLine = memo(function RoomLine({ line, lineId, time, name, nameColor, actions }) {
  return (
    <div className="msg" data-entry-key={lineId}>
      <span className="chat-time">
        <Txt color="#7a5a30">{time}</Txt>
      </span>
      <span
        className="chat-name"
        onPointerEnter={(e) => actions.enter(e.currentTarget, name, line)}
        onPointerLeave={actions.leave}
        onClick={() => actions.open(name, line)}
      >
        <Txt color={nameColor}>{name + ':'}</Txt>
      </span>{' '}
      <span className="chat-text">
        <Txt color={Dark} wrap>
          {line.text}
        </Txt>
      </span>
    </div>
  );
});

// The room chat draws only the lines near its view, as the global chat does (`useChatWindow`):
// a line far from it stands as an empty box.
function RoomChat({ room, lines, players, ownName, ownPeerId, ownPicture, pictureOf, friends }) {
  const [input, setInput] = useState('');
  const { listRef, follow, onScroll, toEnd, keepEnd } = useFollowedList({ watchSize: false });
  const { lay, boxOf, drawnAnew, guessHeight, updateNear, nearUpdate } = useChatWindow({ listRef, follow, keepEnd });
  const hover = useHoverCard();
  const friendSet = useMemo(() => new Set(friends), [friends]);
  // A local test's host game writes under its own id, which is ours too.
  const ctx = { selfName: ownName, selfPeerId: ownPeerId, ownPeerIds: [LocalSelfId], players };
  const memberName = (line) => room.members.find((m) => m.peer_id === line.from_peer_id)?.name ?? line.from_name;
  const avatarOf = (line) => {
    if (isOwnLine(line, ctx)) return ownPicture;
    const m = room.members.find((x) => x.peer_id === line.from_peer_id);
    return m?.avatar_id ? pictureOf(m.avatar_id) : null;
  };
  // The handlers through one object that never changes, so a line whose own props stay the
  // same is not drawn again.
  const latest = useRef(null);
  latest.current = { hover, avatarOf };
  const actions = useMemo(
    () => ({
      enter: (el, name, line) => latest.current.hover.enter(el, name, latest.current.avatarOf(line)),
      leave: () => latest.current.hover.leave(),
      open: (name, line) => openPlayerCard({ name, peerId: line.from_peer_id }),
    }),
    [],
  );

  // To the end before the frame is painted, with the lines there drawn (one that comes out of
  // another height than its box had moves the end); one frame however many lines ask for it.
  const endFrame = useRef(null);
  useEffect(() => () => cancelAnimationFrame(endFrame.current), []);
  const toBottom = () => {
    if (endFrame.current !== null) return;
    endFrame.current = requestAnimationFrame(() => {
      endFrame.current = null;
      toEnd();
      nearUpdate.current(true);
      toEnd();
    });
  };
  const newest = lines.length ? lines[lines.length - 1] : null;
  const newestKey = newest ? lineKey(newest) : null;
  useEffect(() => {
    if (!newest) return;
    if (isOwnLine(newest, ctx) || follow.current) toBottom();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [newestKey]);

  // Each line's element, kept with the line until what it shows changes: a line that arrives
  // builds one element and leaves the others as they were. A line's time reads otherwise only
  // on another day.
  const today = new Date().toDateString();
  const drawn = useMemo(() => new WeakMap(), [friendSet, today]);
  lay(lines, lineKey, (line, name = memberName(line)) => guessHeight(chatTimeLabel(line.ts_ms), name, line.text));
  const lineElements = lines.map((line, index) => {
    const key = lineKey(line);
    const name = memberName(line);
    const height = boxOf(key, index, line, name, false);
    let entry = drawn.get(line);
    if (!entry || entry.name !== name || entry.height !== height) {
      const time = entry?.time ?? chatTimeLabel(line.ts_ms);
      entry = { name, time, height, element: null };
      if (height !== null) entry.element = <FarLine key={key} lineId={key} height={height} />;
      else {
        drawnAnew(key);
        const color = friendSet.has(name) ? FriendColor : NameColor;
        entry.element = <RoomLine key={key} line={line} lineId={key} time={time} name={name} nameColor={color} actions={actions} />;
      }
      drawn.set(line, entry);
    }
    return entry.element;
  });

  const send = () => {
    const text = input.trim();
    if (!text) return;
    setInput('');
    sendRoomChat(room, text).then((ok) => {
      if (!ok) setInput((cur) => (cur === '' ? text : cur));
    });
  };

  return (
    <section className="chat room-chat">
      <div
        ref={listRef}
        className="chat-messages parchment"
        onScroll={(e) => {
          onScroll(e);
          updateNear(true);
        }}
      >
        {lines.length === 0 && (
          <div className="room-chat-empty">
            <Txt color={Dark}>...</Txt>
          </div>
        )}
        {lineElements}
      </div>
      <div className="room-chat-input">
        <Txt color={Gold}>Чат</Txt>
        <PixelInput
          className="input chat-input"
          color="#2a1a08"
          padX={15}
          value={input}
          maxLength={ChatInputLimit}
          aria-label="Сообщение в чат комнаты"
          spellCheck={false}
          placeholderNode={
            <span className="input-placeholder">
              <Txt color={Dark}>...</Txt>
            </span>
          }
          onChange={(e) => setInput(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              send();
            }
          }}
        />
      </div>
      {hover.card}
    </section>
  );
}

export default function RoomScreen({ room }) {
  const f = useFrame();
  const lobby = { players: useLobby((s) => s.players), roomChat: useLobby((s) => s.roomChat) };
  const ui = useRoomUi();
  const friends = usePeople((s) => s.friends);
  const blacklist = usePeople((s) => s.blacklist);
  const local = isLocal(room);
  const viewer = local ? room.host_id : f.ownPeerId;
  const viewerIsHost = Boolean(viewer) && room.host_id === viewer;
  const settings = completeSettings(room.settings);
  const editable = viewerIsHost && !settings.load_save;
  const solo = room.room_id === SoloRoomId || settings.solo;
  const shownId = room.room_id === SoloRoomId ? ui.shownGameId : room.room_id;
  const hidden = new Set(blacklist);
  const lines = local ? ui.localChat : (lobby.roomChat.get(room.room_id) ?? []).filter((l) => !hidden.has(l.from_name));
  const onPatch = (patch) => {
    if (editable) patchSettings(room, patch);
  };
  const ownName = f.ownName('Player');

  return (
    <section className="room-screen" data-room-id={room.room_id}>
      <div className="room-settings panel">
        <Header room={room} viewerIsHost={viewerIsHost} shownId={shownId} onClose={() => roomUi.set({ leaveConfirm: true })} />
        <Summary room={room} editable={editable} viewerIsHost={viewerIsHost} onPatch={onPatch} />
        <div className="room-actions">
          <button type="button" aria-label="Настройки мира" className="btn btn-action" onClick={() => roomUi.set({ worldOpen: true })}>
            <Txt color={Dark}>Настройки мира</Txt>
          </button>
          <button
            type="button"
            aria-label={'Шаблон: ' + templateName(settings.world_template)}
            className="btn btn-action"
            onClick={() => roomUi.set({ templateOpen: true })}
          >
            <Txt color={Dark}>{'Шаблон: ' + templateName(settings.world_template)}</Txt>
          </button>
          {viewerIsHost && (
            <button
              type="button"
              aria-label="Старт"
              className="btn btn-action room-start"
              disabled={!solo && room.members.length < 2}
              onClick={() => startRoom(room)}
            >
              <Txt color={Dark}>Старт</Txt>
            </button>
          )}
          <button type="button" aria-label="В лобби" className="btn btn-action" onClick={() => setPutAside(true)}>
            <Txt color={Dark}>В лобби</Txt>
          </button>
        </div>
      </div>
      <Members room={room} viewer={viewer} pictureOf={f.avatarPictureOf} />
      <RoomChat
        room={room}
        lines={lines}
        players={lobby.players}
        ownName={ownName}
        ownPeerId={local ? room.host_id : f.ownPeerId}
        ownPicture={f.ownAvatarPicture}
        pictureOf={f.avatarPictureOf}
        friends={friends}
      />
    </section>
  );
}
