// The global chat: the parchment sheet with the lines of the chosen language, the input with
// name completion after "@", and the RU | EN switch. Lines come from other players: they are
// drawn as pixel text only.
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import BitmapText from '../components/BitmapText.jsx';
import PixelInput from '../components/PixelInput.jsx';
import { readChatLang, writeChatLang } from '../storage.js';
import { uiText } from '../texts.js';
import {
  ChatInputLimit,
  MentionSign,
  applySuggestion,
  chatTimeLabel,
  describeLine,
  isOwnLine,
  lineKey,
  mentionNames,
  mentionQuery,
  mentionSuggestions,
  moveActive,
  outgoingText,
  splitMentions,
  visibleLines,
} from './chat_rules.js';
import { useHoverCard } from './HoverCard.jsx';
import parchment from '../assets/art/parchment-resource.png';
import { useFollowedList } from './follow_list.js';
import { entryByKey } from './list_window.js';
import { FarLine, useChatWindow } from './chat_window.jsx';

const ClockTickMs = 60_000;
const CopiedMs = 1200;
const FlashMs = 2200;
const FriendColor = '#5a8a30';
// Every roster gets a number of its own, so a line tells the roster it was last looked at by.
let rosterSerial = 0;
const NameColor = '#7a1a10';

function ClickableName({ name, avatar, label, color, actions }) {
  return (
    <span
      className="chat-name"
      onPointerEnter={(e) => actions.enter(e.currentTarget, name, avatar)}
      onPointerLeave={actions.leave}
      onClick={(e) => {
        e.stopPropagation();
        actions.open(name);
      }}
    >
      <BitmapText scale={1} color={color}>
        {label}
      </BitmapText>
    </span>
  );
}

// One line of the list. Memoised: a new line draws only itself, not the 200 before it. Its
// mention segments come resolved (`parts`), so a players change that leaves them as they were
// hands the line the same props.
const ChatLine = memo(function ChatLine({ line, lineId, time, shownName, nameColor, mention, avatar, flash, copiedLabel, parts, actions }) {
  const cls = ['msg', mention && 'msg-mention', flash && 'msg-flash'].filter(Boolean).join(' ');
  return (
    <div className={cls} data-entry-key={lineId} onClick={() => actions.copy(line)}>
      <span className="chat-time">
        <BitmapText scale={1} color="#7a5a30">
          {time}
        </BitmapText>
      </span>
      <ClickableName name={shownName} avatar={avatar} label={`${shownName}:`} color={nameColor} actions={actions} />{' '}
      <span className="chat-text">
        {parts.map((seg, i) =>
          seg.name === undefined ? (
            <BitmapText key={i} scale={1} color="#2a1a08" className="bitmap-wrap">
              {seg.text}
            </BitmapText>
          ) : (
            <ClickableName key={i} name={seg.name} avatar={seg.avatar} label={seg.text} color={seg.color} actions={actions} />
          ),
        )}
      </span>
      {copiedLabel && (
        <span className="chat-copied">
          <BitmapText scale={1} color={FriendColor}>
            {copiedLabel}
          </BitmapText>
        </span>
      )}
    </div>
  );
});

// What a line shows that depends on the players online; two looks are the same when every
// field and every segment is.
function sameLook(a, b) {
  if (!a || a.shownName !== b.shownName || a.nameColor !== b.nameColor || a.mention !== b.mention || a.avatar !== b.avatar)
    return false;
  if (a.parts.length !== b.parts.length) return false;
  for (let i = 0; i < a.parts.length; i++) {
    const x = a.parts[i];
    const y = b.parts[i];
    if (x.text !== y.text || x.name !== y.name || x.avatar !== y.avatar || x.color !== y.color) return false;
  }
  return true;
}

export default function GlobalChat({
  selfName,
  selfPeerId,
  ownPeerIds,
  selfAvatarUrl,
  uiLang,
  messages,
  players,
  resolveAvatarUrl,
  blacklist,
  friends,
  jumpTo,
  onJumpTaken,
  onSend,
  onOpenPlayer,
}) {
  const [lang, setLang] = useState(readChatLang);
  const [clock, setClock] = useState(() => Date.now());
  const [input, setInput] = useState('');
  const [query, setQuery] = useState(null);
  const [active, setActive] = useState(0);
  const [copiedKey, setCopiedKey] = useState(null);
  const [flashKey, setFlashKey] = useState(null);
  const { listRef, follow, onScroll, toEnd, keepEnd } = useFollowedList({ watchSize: false });
  // Where a jump's smooth scroll is going: the lines there are drawn before it starts, and the
  // view is not moved under it while it runs.
  const jumpView = useRef(null);
  // The flashed line and the copied one are drawn in full wherever they are.
  const { lay, boxOf, drawnAnew, guessHeight, updateNear, nearUpdate } = useChatWindow({
    listRef,
    follow,
    keepEnd: () => keepBottom(),
    views: () => (jumpView.current ? [jumpView.current] : []),
    keep: [flashKey, copiedKey],
    viewHeld: () => jumpView.current !== null,
  });
  const inputRef = useRef(null);
  const timers = useRef(new Set());
  const frames = useRef(new Set());
  const hover = useHoverCard();
  const t = (key) => uiText(key, uiLang);

  const later = (fn, ms) => {
    const id = setTimeout(() => {
      timers.current.delete(id);
      fn();
    }, ms);
    timers.current.add(id);
    return id;
  };
  const nextFrame = (fn) => {
    const id = requestAnimationFrame(() => {
      frames.current.delete(id);
      fn();
    });
    frames.current.add(id);
  };
  useEffect(() => {
    const ts = timers.current;
    const fs = frames.current;
    return () => {
      for (const id of ts) clearTimeout(id);
      for (const id of fs) cancelAnimationFrame(id);
      ts.clear();
      fs.clear();
    };
  }, []);

  useEffect(() => {
    const id = setInterval(() => setClock(Date.now()), ClockTickMs);
    return () => clearInterval(id);
  }, []);

  const ctx = useMemo(() => ({ selfName, selfPeerId, ownPeerIds, players }), [selfName, selfPeerId, ownPeerIds, players]);
  const friendSet = useMemo(() => new Set(friends), [friends]);
  const shown = visibleLines(messages, { lang, now: clock, blacklist });
  // Made once per players change: the online players by peer id and by lower-cased name, the
  // names a mention may take, and the peer ids that came, went or changed since the roster last
  // drawn (the store keeps the object of a player that did not change). A line without a
  // mention sign shows the players only through its sender.
  const drawnRoster = useRef(null);
  const roster = useMemo(() => {
    const byPeer = new Map();
    const byLower = new Map();
    for (const p of players) {
      if (!byPeer.has(p.peer_id)) byPeer.set(p.peer_id, p);
      const low = p.name ? p.name.toLowerCase() : '';
      if (low && !byLower.has(low)) byLower.set(low, p);
    }
    const names = mentionNames([...players.map((p) => p.name).filter((n) => n && n !== selfName), selfName]);
    const base = drawnRoster.current;
    let changed = null;
    if (base && base.selfName === selfName) {
      changed = new Set();
      for (const [id, p] of byPeer) if (base.byPeer.get(id) !== p) changed.add(id);
      for (const id of base.byPeer.keys()) if (!byPeer.has(id)) changed.add(id);
    }
    rosterSerial += 1;
    return { serial: rosterSerial, fromSerial: changed ? base.serial : null, changed, selfName, byPeer, byLower, names };
  }, [players, selfName]);
  useLayoutEffect(() => {
    drawnRoster.current = roster;
  }, [roster]);
  const suggestions = query ? mentionSuggestions(query.query, players, selfName) : [];
  const popup = query !== null && suggestions.length > 0;

  // Every change of the shown language is stored, a jump's too.
  const showLang = (next) => {
    setLang(next);
    writeChatLang(next);
  };

  // The key of a jump on its way: going to the bottom gives way to it, or it would cut the
  // jump's smooth scroll short. A jump whose line is not shown goes there after all.
  const jumping = useRef(null);
  const bottomHeld = useRef(false);
  const goBottom = () => {
    toEnd();
    if (!listRef.current) return;
    // The lines there are drawn before the frame is painted; a line drawn at another height
    // than its box had moves the end.
    nearUpdate.current(true);
    toEnd();
  };
  // One frame at most: lines that come while frames are held (a hidden window) ask for the
  // same trip to the bottom.
  const bottomFrame = useRef(false);
  const toBottom = () => {
    if (bottomFrame.current) return;
    bottomFrame.current = true;
    nextFrame(() => {
      bottomFrame.current = false;
      if (jumping.current) bottomHeld.current = true;
      else goBottom();
    });
  };
  // A list that follows its end stays there when it or its lines change size; a jump's smooth
  // scroll is not cut short for it.
  const keepBottom = () => {
    if (!jumpView.current && !jumping.current) keepEnd();
  };

  useEffect(() => {
    toBottom();
  }, [lang]);

  // The newest line shown: a line of the other channel asks for nothing here.
  const newest = shown.length ? shown[shown.length - 1] : null;
  const newestKey = newest ? lineKey(newest) : null;
  useEffect(() => {
    if (!newest) return;
    if (isOwnLine(newest, ctx) || follow.current) toBottom();
  }, [newestKey]);

  // A jump from the mention toast: switch to its language, then scroll it to the middle. The
  // scroll waits a second frame, after the trips to the bottom that the switch and a mount
  // ask for in the first. A jump is taken once: the chat mounts again after every visit to
  // the room screen.
  useLayoutEffect(() => {
    if (!jumpTo) return;
    onJumpTaken();
    showLang(jumpTo.lang === 'en' ? 'en' : 'ru');
    const key = lineKey(jumpTo);
    jumping.current = key;
    nextFrame(() =>
      nextFrame(() => {
        jumping.current = null;
        const held = bottomHeld.current;
        bottomHeld.current = false;
        const list = listRef.current;
        const el = list && entryByKey(list, key);
        if (!el) {
          if (held) goBottom();
          return;
        }
        const middle = (line) => line.offsetTop - list.clientHeight / 2 + line.offsetHeight / 2;
        jumpView.current = { key, top: middle(el), height: list.clientHeight };
        nearUpdate.current(true);
        const drawnEl = entryByKey(list, key) ?? el;
        const top = middle(drawnEl);
        jumpView.current = { key, top, height: list.clientHeight };
        list.scrollTo({ top, behavior: 'smooth' });
        setFlashKey(key);
        later(() => {
          setFlashKey((k) => (k === key ? null : k));
          if (jumpView.current?.key === key) {
            jumpView.current = null;
            nearUpdate.current(true);
          }
        }, FlashMs);
      }),
    );
  }, [jumpTo?.nonce]);

  const chooseLang = (next) => {
    showLang(next);
    toBottom();
  };

  const copyTimer = useRef(null);
  const copyLine = (line) => {
    const key = lineKey(line);
    Promise.resolve()
      .then(() => navigator.clipboard.writeText(line.text))
      .then(() => {
        setCopiedKey(key);
        if (copyTimer.current) clearTimeout(copyTimer.current);
        timers.current.delete(copyTimer.current);
        copyTimer.current = later(() => setCopiedKey(null), CopiedMs);
      })
      .catch(() => {});
  };

  const updateQuery = (text, caret) => {
    setQuery(mentionQuery(text, caret));
    setActive(0);
  };

  const take = (name) => {
    const el = inputRef.current;
    const caret = el ? el.selectionStart ?? input.length : input.length;
    const next = applySuggestion(input, query.at, caret, name);
    setInput(next.text);
    setQuery(null);
    nextFrame(() => {
      const field = inputRef.current;
      if (!field) return;
      field.focus();
      field.setSelectionRange(next.caret, next.caret);
    });
  };

  const send = () => {
    const text = outgoingText(input);
    if (!text) return;
    setInput('');
    setQuery(null);
    Promise.resolve(onSend(text, lang)).catch((err) => {
      console.error('[lobby] chat send failed:', err);
      // Nothing went out: give the line back unless something new was typed meanwhile.
      setInput((cur) => (cur === '' ? text : cur));
    });
  };

  const onKeyDown = (e) => {
    if (popup && (e.key === 'ArrowUp' || e.key === 'ArrowDown')) {
      e.preventDefault();
      setActive((i) => moveActive(i, e.key === 'ArrowUp' ? -1 : 1, suggestions.length));
    } else if (popup && (e.key === 'Tab' || e.key === 'Enter')) {
      e.preventDefault();
      take(suggestions[Math.min(active, suggestions.length - 1)]);
    } else if (e.key === 'Enter') {
      e.preventDefault();
      send();
    }
  };

  const avatarOfLine = (line) => {
    if (line.from_avatar_id) return resolveAvatarUrl(line.from_avatar_id);
    if (line.from_name === selfName) return selfAvatarUrl;
    const online = roster.byPeer.get(line.from_peer_id);
    return online?.avatar_id ? resolveAvatarUrl(online.avatar_id) : null;
  };
  const colorOf = (name) => (friendSet.has(name) ? FriendColor : NameColor);
  // A mention segment resolves to the online player of that name (case ignored), else the own
  // name, else the text as typed.
  const lookOf = (line) => {
    const view = describeLine(line, ctx);
    const selfLow = selfName.toLowerCase();
    const parts = splitMentions(line.text, roster.names).map((seg) => {
      if (!seg.mention) return { text: seg.text };
      const typed = seg.text.slice(MentionSign.length);
      const low = typed.toLowerCase();
      const online = roster.byLower.get(low);
      const name = online ? online.name : selfName && selfLow === low ? selfName : typed;
      const avatar = online ? (online.avatar_id ? resolveAvatarUrl(online.avatar_id) : null) : name === selfName ? selfAvatarUrl : null;
      return { text: seg.text, name, avatar, color: colorOf(name) };
    });
    return { shownName: view.shownName, nameColor: colorOf(view.shownName), mention: view.mention, avatar: avatarOfLine(line), parts };
  };

  // The lines get the handlers through one object that never changes, so a line whose own
  // props stay the same is not drawn again when another line arrives.
  const latest = useRef(null);
  latest.current = { hover, onOpenPlayer, copyLine };
  const actions = useMemo(
    () => ({
      enter: (el, name, avatar) => latest.current.hover.enter(el, name, avatar),
      leave: () => latest.current.hover.leave(),
      open: (name) => latest.current.onOpenPlayer(name),
      copy: (line) => latest.current.copyLine(line),
    }),
    [],
  );
  const copiedLabel = ' ' + t('opponent.copied');

  // Each line's element, kept with the line until what it shows changes: a line that arrives
  // builds one element, and the other lines hand React the same ones again, so a full list
  // leaves next to no garbage per line in or out. A players change looks at each line again
  // and builds only those whose sender or mentions now show otherwise.
  const drawn = useMemo(
    () => ({ lines: new WeakMap() }),
    [selfName, selfPeerId, friendSet, clock, copiedLabel, resolveAvatarUrl, selfAvatarUrl],
  );
  lay(shown, lineKey, (line, name = line.from_name ?? '') => guessHeight(chatTimeLabel(line.ts_ms, clock), name, line.text));
  const lineElement = (line, index) => {
    let entry = drawn.lines.get(line);
    if (!entry) {
      entry = { key: lineKey(line), element: null, flash: false, copied: false, height: null, roster: null, look: null };
      drawn.lines.set(line, entry);
    }
    if (entry.roster !== roster) {
      const sure =
        entry.look !== null &&
        entry.roster.serial === roster.fromSerial &&
        !roster.changed.has(line.from_peer_id) &&
        !line.text.includes(MentionSign);
      const look = sure ? entry.look : lookOf(line);
      if (!sameLook(entry.look, look)) {
        entry.look = look;
        entry.element = null;
      }
      entry.roster = roster;
    }
    const view = entry.look;
    const flash = flashKey === entry.key;
    const copied = copiedKey === entry.key;
    const height = boxOf(entry.key, index, line, view.shownName, flash || copied);
    if (!entry.element || entry.flash !== flash || entry.copied !== copied || entry.height !== height) {
      entry.flash = flash;
      entry.copied = copied;
      entry.height = height;
      if (height === null) drawnAnew(entry.key);
      entry.element = height !== null ? (
        <FarLine key={entry.key} lineId={entry.key} mention={view.mention} height={height} />
      ) : (
        <ChatLine
          key={entry.key}
          line={line}
          lineId={entry.key}
          time={chatTimeLabel(line.ts_ms, clock)}
          shownName={view.shownName}
          nameColor={view.nameColor}
          mention={view.mention}
          avatar={view.avatar}
          flash={flash}
          copiedLabel={copied ? copiedLabel : null}
          parts={view.parts}
          actions={actions}
        />
      );
    }
    return entry.element;
  };
  const lineElements = shown.map(lineElement);

  return (
    <section className="chat" style={{ backgroundImage: `url(${parchment})` }}>
      <div className="chat-curl-label">
        <BitmapText scale={1} color="#2a1a08">
          {t('chat.title')}
        </BitmapText>
      </div>
      <div className="chat-lang-toggle" role="tablist" aria-label="Chat channel">
        {['ru', 'en'].map((l, i) => (
          <span key={l} className="chat-lang-item">
            {i > 0 && (
              <BitmapText scale={1} color="#806848">
                |
              </BitmapText>
            )}
            <button
              type="button"
              role="tab"
              aria-label={l.toUpperCase()}
              className="chat-lang-btn"
              aria-pressed={lang === l}
              aria-selected={lang === l}
              onClick={() => chooseLang(l)}
            >
              <BitmapText scale={1} color={lang === l ? '#7a1a10' : '#806848'}>
                {l.toUpperCase()}
              </BitmapText>
            </button>
          </span>
        ))}
      </div>
      <div
        ref={listRef}
        className="chat-messages parchment"
        onScroll={(e) => {
          onScroll(e);
          updateNear(true);
        }}
      >
        {lineElements}
      </div>
      <div className="chat-input-wrap">
        {popup && (
          <div className="mention-popup" role="listbox" aria-label={MentionSign}>
            {suggestions.map((name, i) => (
              <button
                key={name}
                type="button"
                role="option"
                aria-label={MentionSign + name}
                aria-selected={i === active}
                className={i === active ? 'mention-item active' : 'mention-item'}
                onPointerEnter={() => setActive(i)}
                onMouseDown={(e) => {
                  e.preventDefault();
                  take(name);
                }}
              >
                <BitmapText scale={1} color="#e8d8b8">
                  {MentionSign + name}
                </BitmapText>
              </button>
            ))}
          </div>
        )}
        <PixelInput
          className="input chat-input"
          color="#2a1a08"
          padX={15}
          inputRef={inputRef}
          value={input}
          maxLength={ChatInputLimit}
          aria-label="Сообщение в чат"
          spellCheck={false}
          placeholderNode={
            <span className="input-placeholder">
              <BitmapText scale={1} color="#2a1a08">
                {t('chat.placeholder')}
              </BitmapText>
            </span>
          }
          onChange={(e) => {
            setInput(e.target.value);
            updateQuery(e.target.value, e.target.selectionStart ?? e.target.value.length);
          }}
          onClick={(e) => updateQuery(e.currentTarget.value, e.currentTarget.selectionStart ?? 0)}
          onKeyDown={onKeyDown}
          onBlur={() => setQuery(null)}
        />
      </div>
      {hover.card}
    </section>
  );
}
