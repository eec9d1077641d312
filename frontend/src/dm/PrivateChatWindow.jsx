// The private chat window: one conversation (or the current room's chat) beside the
// conversation list; movable from its handle, scalable and lockable, its place kept in local
// storage; a note per peer. Peer texts are drawn only as pixel text or field values.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { getNote, putNote } from '../commands.js';
import BitmapText from '../components/BitmapText.jsx';
import PixelInput from '../components/PixelInput.jsx';
import { useHoverCard } from '../lobby/HoverCard.jsx';
import HerbEmblem from '../lobby/HerbEmblem.jsx';
import { chatTimeLabel } from '../lobby/chat_rules.js';
import {
  readDmNote,
  readDmWindowLock,
  readDmWindowPos,
  readDmWindowScale,
  writeDmNote,
  writeDmWindowLock,
  writeDmWindowPos,
  writeDmWindowScale,
} from '../storage.js';
import { uiText } from '../texts.js';
import back from '../assets/art/back.png';
import borderH from '../assets/art/border-h.png';
import btnLetter from '../assets/art/btn-letter.png';
import cross from '../assets/art/cross.png';
import parchment from '../assets/art/parchment-resource.png';
import pgup from '../assets/art/pgup.png';
import plate from '../assets/art/plate.png';
import roomBanner from '../assets/art/room-banner-bg.png';
import rowSelect from '../assets/art/row-select.png';
import silhouette from '../assets/art/silhouette.png';
import swords from '../assets/art/opp-icon-swords.png';
import statFrame from '../assets/art/stat-frame.png';
import strip from '../assets/art/strip.png';
import thumb from '../assets/art/thumb.png';
import titlePlaque from '../assets/art/title-plaque.png';
import userPlaque from '../assets/art/user-plaque.png';
import {
  CopiedMs,
  DmInputBytes,
  NoteLimit,
  clampPos,
  cutBytes,
  defaultPos,
  rectPx,
  scrollFraction,
  stepScale,
  thumbTop,
  windowSize,
} from './dm_rules.js';

const R = {
  handle: [0, 0, 1700, 726.48],
  title: [25, 29.3, 680, 69],
  avatar: [705, 22.7, 81, 81],
  flag: [786, 22.7, 81, 81],
  note: [867, 22.7, 81, 81],
  plaque: [948, 25.3, 650, 74],
  close: [1593.5, 22.7, 85, 77],
  hborder: [25, 99.7, 1647, 4],
  vb1: [948, 98.4, 5.3, 604],
  vb2: [1593.5, 98.4, 5.3, 604],
  messages: [33, 112, 890, 498],
  input: [33, 628, 890, 52],
  dialogs: [951, 118, 630, 572],
  rail: [1599, 102, 80, 598],
  pgUp: [1599, 105, 80, 58],
  pgDown: [1599, 645, 80, 58],
  notePanel: [700, 115, 560, 420],
};

const viewport = () => ({ width: window.innerWidth, height: window.innerHeight });

function T({ children, color }) {
  return (
    <BitmapText scale={1} color={color}>
      {children}
    </BitmapText>
  );
}

// Stored place, brought within reach of this screen; else the default.
function startPlace(scale) {
  const size = windowSize(scale);
  const stored = readDmWindowPos();
  return stored ? clampPos(stored, size, viewport()) : defaultPos(size, viewport());
}

export default function PrivateChatWindow(props) {
  const {
    selfName,
    uiLang,
    activePeer,
    dialogs,
    messages,
    unread,
    friends,
    onlineNames,
    peerAvatarUrl,
    peerFlag,
    avatarUrlFor,
    herbSigns,
    roomDialog,
    roomMode,
    onSelectRoom,
    onSelectPeer,
    onSend,
    onClose,
    onOpenPlayer,
    onHideDialog,
    onJoinInvite,
    onDeclineInvite,
    liveRoomIds,
  } = props;
  const t = (key) => uiText(key, uiLang);
  const [scale, setScale] = useState(readDmWindowScale);
  const [pos, setPos] = useState(() => startPlace(scale));
  const [locked, setLocked] = useState(readDmWindowLock);
  const [input, setInput] = useState('');
  const [noteOpen, setNoteOpen] = useState(false);
  const [noteText, setNoteText] = useState('');
  const [copied, setCopied] = useState(null); // message key
  const [fraction, setFraction] = useState(0);
  const drag = useRef(null);
  const posRef = useRef(pos);
  posRef.current = pos;
  const inputRef = useRef(null);
  const listRef = useRef(null);
  const pageTarget = useRef(null); // where paging is heading, till the list gets there
  const endRef = useRef(null);
  const noteRef = useRef(null);
  const noteBtnRef = useRef(null);
  const noteEdited = useRef(false);
  const copyTimer = useRef(null);
  const hover = useHoverCard();
  const friendSet = new Set(friends);
  const r = (rect) => rectPx(rect, scale);
  const size = windowSize(scale);

  useEffect(() => () => clearTimeout(copyTimer.current), []);

  // A new conversation or mode: the input takes the focus, the note closes.
  useEffect(() => {
    inputRef.current?.focus();
    setNoteOpen(false);
  }, [activePeer, roomMode]);

  const last = messages.length ? messages[messages.length - 1] : null;
  const lastId = last ? `${last.ts_ms}-${last.from ?? (last.from_self ? 'me' : 'peer')}` : '';
  useLayoutEffect(() => {
    endRef.current?.scrollIntoView?.({ block: 'end' });
  }, [lastId, messages.length, activePeer, roomMode]);

  // The note: the local text at once, the server's when it has one and nothing was typed.
  useEffect(() => {
    if (!noteOpen || !activePeer) return undefined;
    let live = true;
    noteEdited.current = false;
    setNoteText(readDmNote(selfName, activePeer));
    getNote({ owner: selfName, peer: activePeer }).then(
      (text) => {
        if (live && !noteEdited.current && typeof text === 'string' && text !== '') setNoteText(text.slice(0, NoteLimit));
      },
      () => {},
    );
    const outside = (e) => {
      if (noteRef.current?.contains(e.target) || noteBtnRef.current?.contains(e.target)) return;
      setNoteOpen(false);
    };
    document.addEventListener('pointerdown', outside, true);
    return () => {
      live = false;
      document.removeEventListener('pointerdown', outside, true);
    };
  }, [noteOpen, activePeer, selfName]);

  const editNote = (value) => {
    const text = value.slice(0, NoteLimit);
    noteEdited.current = true;
    setNoteText(text);
    writeDmNote(selfName, activePeer, text);
    putNote({ owner: selfName, peer: activePeer, text }).catch(() => {});
  };

  const send = () => {
    const text = input.trim();
    if (!text) return;
    setInput('');
    Promise.resolve(onSend(text)).then((ok) => {
      if (ok === false) setInput((cur) => (cur === '' ? text : cur));
    });
  };

  const changeScale = (delta) => {
    const next = stepScale(scale, delta);
    setScale(next);
    writeDmWindowScale(next);
  };
  const toggleLock = () => {
    setLocked(!locked);
    writeDmWindowLock(!locked);
  };

  const onHandleDown = (e) => {
    if (locked || e.button !== 0) return;
    if (e.target instanceof Element && e.target.closest('button, input, textarea')) return;
    drag.current = { dx: e.clientX - pos.x, dy: e.clientY - pos.y };
    e.currentTarget.setPointerCapture?.(e.pointerId);
  };
  const onHandleMove = (e) => {
    if (!drag.current) return;
    setPos(clampPos({ x: e.clientX - drag.current.dx, y: e.clientY - drag.current.dy }, size, viewport()));
  };
  const onHandleUp = (e) => {
    if (!drag.current) return;
    drag.current = null;
    e.currentTarget.releasePointerCapture?.(e.pointerId);
    writeDmWindowPos(posRef.current);
  };

  // A smooth scroll still under way starts from where it is: presses faster than it would
  // lose distance, so each one moves a page on from the previous press's target.
  const page = (dir) => {
    const el = listRef.current;
    if (!el) return;
    const from = pageTarget.current ?? el.scrollTop;
    const end = Math.max(0, el.scrollHeight - el.clientHeight);
    const to = Math.min(end, Math.max(0, from + dir * (el.clientHeight - 24)));
    // Already there: no scroll event would clear it.
    pageTarget.current = Math.abs(to - el.scrollTop) < 1 ? null : to;
    el.scrollTo({ top: to, behavior: 'smooth' });
  };
  const onListScroll = (e) => {
    const el = e.currentTarget;
    if (pageTarget.current !== null && Math.abs(el.scrollTop - pageTarget.current) < 1) pageTarget.current = null;
    setFraction(scrollFraction(el));
  };

  const copy = (key, text) => {
    const clip = navigator.clipboard;
    if (!clip) return;
    clip.writeText(text).then(
      () => {
        clearTimeout(copyTimer.current);
        setCopied(key);
        copyTimer.current = setTimeout(() => setCopied(null), CopiedMs);
      },
      () => {},
    );
  };

  const hoverName = (name) => ({
    onPointerEnter: (e) => hover.enter(e.currentTarget, name, avatarUrlFor(name)),
    onPointerLeave: hover.leave,
  });

  const online = new Set(onlineNames);
  const live = new Set(liveRoomIds);
  const isFriend = activePeer && friendSet.has(activePeer);

  const title = roomMode ? (
    <T color="#000000">{roomDialog?.title ?? ''}</T>
  ) : (
    <>
      <T color={isFriend ? '#1f5e10' : '#000000'}>{activePeer ?? ''}</T>
      {activePeer && !online.has(activePeer) && <T color="#7a1a10">{` (${t('private.offline')})`}</T>}
    </>
  );

  const senderOf = (m) => m.from ?? (m.from_self ? selfName : activePeer);

  const messageList = messages.map((m, i) => {
    const key = `${m.ts_ms}-${m.from ?? m.from_self}-${i}`;
    const name = senderOf(m);
    if (!m.from_self && m.room_id) {
      const avatar = avatarUrlFor(name);
      return (
        <div key={key} className="dm-invite">
          <div className="invite-toast-banner" style={{ backgroundImage: `url("${roomBanner}")` }}>
            <div className="dm-toast-ava">
              <img src={avatar || silhouette} alt="" draggable={false} />
            </div>
            <div className="dm-toast-body">
              <T color="#7a1a10">{name}</T>
              <T color="#1a0500">{t('private.invite_card')}</T>
            </div>
          </div>
          <div className="invite-toast-actions">
            {live.has(m.room_id) ? (
              <>
                <button type="button" className="btn btn-pill" onClick={() => onJoinInvite(m.room_id)}>
                  <T color="#1a0500">{t('private.invite_accept')}</T>
                </button>
                <button type="button" className="btn btn-pill" onClick={() => onDeclineInvite(activePeer, m.room_id)}>
                  <T color="#1a0500">{t('private.invite_decline')}</T>
                </button>
              </>
            ) : (
              <T color="#806848">{t('private.invite_gone')}</T>
            )}
          </div>
        </div>
      );
    }
    return (
      <div key={key} className="dm-msg" onClick={() => copy(key, m.text)}>
        <span className="chat-time">
          <T color="#a08a5c">{chatTimeLabel(m.ts_ms)}</T>
        </span>{' '}
        <span
          className="dm-nick"
          role="button"
          tabIndex={-1}
          {...hoverName(name)}
          onClick={(e) => {
            e.stopPropagation();
            onOpenPlayer(name);
          }}
        >
          <T color={friendSet.has(name) ? '#8cc060' : '#ffffff'}>{name + ': '}</T>
        </span>
        <span className="dm-text">
          <BitmapText scale={1} color="#ffffff" className="bitmap-wrap">
            {m.text}
          </BitmapText>
        </span>
        {copied === key && (
          <span className="dm-copied">
            <T color="#8cc060">{' ' + t('opponent.copied')}</T>
          </span>
        )}
      </div>
    );
  });

  const at = (rect, extra) => ({ ...r(rect), ...extra });

  return (
    <>
    <div
      className={locked ? 'dm-window dm-locked' : 'dm-window'}
      role="dialog"
      aria-label={t('private.title')}
      style={{ left: pos.x, top: pos.y, width: size.width, height: size.height, backgroundImage: `url("${back}")` }}
    >
      <div
        className="dm-drag-handle"
        style={at(R.handle)}
        onPointerDown={onHandleDown}
        onPointerMove={onHandleMove}
        onPointerUp={onHandleUp}
        onPointerCancel={onHandleUp}
      />
      <div className="dm-title-plaque" style={at(R.title, { backgroundImage: `url("${titlePlaque}")` })}>
        {title}
      </div>
      {roomMode ? (
        <div className="dm-plate-slot" style={at(R.avatar, { backgroundImage: `url("${plate}")` })}>
          <img className="dm-plate-swords" src={swords} alt="" draggable={false} />
        </div>
      ) : (
        <button
          type="button"
          className="dm-plate-slot dm-plate-avatar-btn"
          aria-label={activePeer ?? ''}
          style={at(R.avatar, { backgroundImage: `url("${plate}")` })}
          onClick={() => onOpenPlayer(activePeer)}
          {...hoverName(activePeer)}
        >
          {peerAvatarUrl ? (
            <img className="dm-plate-avatar" src={peerAvatarUrl} alt="" draggable={false} />
          ) : (
            <img className="dm-plate-silhouette" src={silhouette} alt="" draggable={false} />
          )}
        </button>
      )}
      <div className="dm-plate-slot" style={at(R.flag, { backgroundImage: `url("${plate}")` })}>
        {roomMode ? (
          <img className="dm-plate-frame" src={statFrame} alt="" draggable={false} />
        ) : (
          peerFlag && (
            <HerbEmblem className="dm-plate-herb" color1={peerFlag.c1} color2={peerFlag.c2} sign={herbSigns[peerFlag.sign]} />
          )
        )}
      </div>
      <button
        ref={noteBtnRef}
        type="button"
        className="dm-plate-btn dm-note-toggle"
        aria-label={t('private.note')}
        data-tip={t('private.note')}
        style={at(R.note, { backgroundImage: `url("${btnLetter}")` })}
        onClick={() => setNoteOpen((o) => !o)}
      />
      <div className="dm-user-plaque" style={at(R.plaque, { backgroundImage: `url("${userPlaque}")` })}>
        <T color="#eed898">{t('private.dialogs')}</T>
        <div className="dm-win-controls">
          <button type="button" className="dm-win-ctl" aria-label="-" data-tip={t('private.scale')} onClick={() => changeScale(-0.05)}>
            <T color="#806848">-</T>
          </button>
          <button type="button" className="dm-win-ctl" aria-label="+" data-tip={t('private.scale')} onClick={() => changeScale(0.05)}>
            <T color="#806848">+</T>
          </button>
          <button
            type="button"
            className="dm-win-ctl"
            aria-label={t('private.lock')}
            aria-pressed={locked}
            data-tip={t('private.lock')}
            onClick={toggleLock}
          >
            <T color={locked ? '#c0a060' : '#806848'}>Ф</T>
          </button>
        </div>
      </div>
      <button
        type="button"
        className="dm-close"
        aria-label={t('common.close')}
        style={at(R.close, { backgroundImage: `url("${cross}")` })}
        onClick={onClose}
      />
      <div className="dm-hborder" style={at(R.hborder, { backgroundImage: `url("${borderH}")` })} />
      <div className="dm-vb" style={at(R.vb1, { backgroundImage: `url("${strip}")` })} />
      <div className="dm-vb" style={at(R.vb2, { backgroundImage: `url("${strip}")` })} />
      <div className="dm-messages" style={at(R.messages)}>
        {messages.length === 0 ? <T color="#806848">{t('private.empty')}</T> : messageList}
        <div ref={endRef} className="dm-end" />
      </div>
      <div className="dm-input-row" style={at(R.input)}>
        <PixelInput
          inputRef={inputRef}
          className="input dm-input"
          color="#eed898"
          aria-label={t('private.title')}
          maxLength={DmInputBytes}
          value={input}
          placeholderNode={<T color="#806848">...</T>}
          onChange={(e) => setInput(cutBytes(e.target.value))}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              send();
            }
          }}
        />
      </div>
      <div
        ref={listRef}
        className="dm-dialogs"
        style={at(R.dialogs)}
        onScroll={onListScroll}
        onWheel={() => (pageTarget.current = null)}
        onPointerDown={() => (pageTarget.current = null)}
      >
        {roomDialog && (
          <div className={roomMode ? 'dm-dialog-row active' : 'dm-dialog-row'}>
            <button type="button" className="dm-dialog" onClick={onSelectRoom}>
              <span className="dm-dialog-hash">
                <T color="#c0a060">#</T>
              </span>
              <span className="dm-dialog-room">
                <T color="#c0a060">{roomDialog.title}</T>
              </span>
            </button>
          </div>
        )}
        {dialogs.length === 0 && !roomDialog && (
          <div className="dm-empty">
            <T color="#806848">{t('private.no_dialogs')}</T>
          </div>
        )}
        {dialogs.map((d) => {
          const active = !roomMode && d.peer === activePeer;
          const on = online.has(d.peer);
          const n = unread.get(d.peer) ?? 0;
          return (
            <div
              key={d.peer}
              className={active ? 'dm-dialog-row active' : 'dm-dialog-row'}
              style={active ? { backgroundImage: `url("${rowSelect}")` } : undefined}
            >
              <button type="button" className="dm-dialog" onClick={() => onSelectPeer(d.peer)}>
                <img className={on ? 'dm-dialog-icon' : 'dm-dialog-icon off'} src={silhouette} alt="" draggable={false} />
                <span className="dm-dialog-name">
                  <T color={friendSet.has(d.peer) ? '#8cc060' : on ? '#eed898' : '#806848'}>{d.peer}</T>
                </span>
                {n > 0 && (
                  <span className="dm-unread">
                    <T color="#c0a060">{String(n)}</T>
                  </span>
                )}
              </button>
              <button type="button" className="dm-dialog-hide" aria-label={t('private.hide')} onClick={() => onHideDialog(d.peer)}>
                <T color="#806848">x</T>
              </button>
            </div>
          );
        })}
      </div>
      <div className="dm-rail-track" style={at(R.rail)} />
      <button
        type="button"
        className="dm-pg"
        aria-label={t('load.jump_top')}
        style={at(R.pgUp, { backgroundImage: `url("${pgup}")` })}
        onClick={() => page(-1)}
      />
      <button
        type="button"
        className="dm-pg dm-pg-down"
        aria-label={t('load.jump_bottom')}
        style={at(R.pgDown, { backgroundImage: `url("${pgup}")` })}
        onClick={() => page(1)}
      />
      <div className="dm-thumb" style={at([1599, thumbTop(fraction), 81, 81], { backgroundImage: `url("${thumb}")` })} />
      {noteOpen && !roomMode && activePeer && (
        <div ref={noteRef} className="dm-note" style={at(R.notePanel, { backgroundImage: `url("${parchment}")` })}>
          <div className="dm-note-title">
            <T color="#7a1a10">{`${t('private.note')}: ${activePeer}`}</T>
          </div>
          <textarea
            className="dm-note-text"
            aria-label={t('private.note')}
            maxLength={NoteLimit}
            value={noteText}
            onChange={(e) => editNote(e.target.value)}
          />
        </div>
      )}
    </div>
    {hover.card}
    </>
  );
}
