// The players online, the player first and friends next, with a search field; each row
// opens the player card, its button a private conversation. Only the rows near the view are
// drawn (list_window.js); the others stand as empty boxes of a row's height.
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import BitmapText from '../components/BitmapText.jsx';
import PixelInput from '../components/PixelInput.jsx';
import { uiText } from '../texts.js';
import castleBar from '../assets/art/home-castle-bar.png';
import { panelPlayers } from './players_rules.js';
import { nearForView } from './list_window.js';

const PlayerRow = memo(function PlayerRow({ name, peerId, own, friend, label, actions }) {
  return (
    <li data-entry-key={peerId} onClick={() => actions.card({ name, peerId })}>
      <span className="player-name">
        <BitmapText scale={1} color={friend ? '#8cc060' : '#e8d8b8'}>
          {name}
        </BitmapText>
      </span>
      <button
        type="button"
        className={own ? 'player-badge player-badge-self' : 'player-badge'}
        aria-label={label}
        disabled={own}
        onClick={(e) => {
          e.stopPropagation();
          actions.talk({ name, peerId });
        }}
      />
    </li>
  );
});

// A row far from the view: an empty box of a drawn row's height, keeping its key.
const FarRow = memo(function FarRow({ peerId, height }) {
  return <li className="player-far" data-entry-key={peerId} style={{ height }} />;
});

// The row that holds the focus and the rows beside it stay drawn wherever the list is scrolled:
// the focus would fall out of the list with its row, and Tab would skip to what follows it.
function focusedKeys(list) {
  const el = document.activeElement;
  const row = el && list.contains(el) ? el.closest('[data-entry-key]') : null;
  return row ? [row.previousElementSibling, row, row.nextElementSibling].map((r) => r?.dataset.entryKey) : [];
}

function PlayersPanel({ players, ownName, friends, uiLang, onOpenCard, onOpenConversation }) {
  const [search, setSearch] = useState('');
  const t = (key) => uiText(key, uiLang);
  const { shown, count } = panelPlayers(players, { ownName, friends, search });
  const friendSet = new Set(friends);
  const label = t('private.title');
  // The rows get the handlers through one object that never changes, so a new list (a player
  // came or went) draws only the rows that changed.
  const latest = useRef(null);
  latest.current = { onOpenCard, onOpenConversation };
  const actions = useMemo(
    () => ({
      card: (who) => latest.current.onOpenCard(who),
      talk: (who) => latest.current.onOpenConversation(who),
    }),
    [],
  );

  // The keys of the rows drawn in full, null until the list has been laid out (the first row
  // alone is drawn then), and the height of a drawn row, which every box takes.
  const listRef = useRef(null);
  const [near, setNear] = useState(null);
  const [rowHeight, setRowHeight] = useState(null);
  const farAtCommit = useRef(new Set());
  const farNow = new Set();
  const rows = shown.map((p, i) => {
    const far = rowHeight === null || near === null ? i > 0 : !near.has(p.peer_id);
    if (!far)
      return (
        <PlayerRow
          key={p.peer_id}
          name={p.name}
          peerId={p.peer_id}
          own={p.name === ownName}
          friend={friendSet.has(p.name)}
          label={label}
          actions={actions}
        />
      );
    farNow.add(p.peer_id);
    return <FarRow key={p.peer_id} peerId={p.peer_id} height={rowHeight ?? 0} />;
  });

  // Measures a drawn row, then sees which rows are near; a list not laid out (under the splash)
  // is left as it is. `sync` draws before the next paint (from a scroll, a focus or a resize,
  // never a commit).
  const settle = (sync) => {
    const list = listRef.current;
    if (!list || list.clientHeight === 0) return;
    const drawnRow = Array.from(list.children).find((el) => !el.classList.contains('player-far'));
    const h = drawnRow ? drawnRow.getBoundingClientRect().height : 0;
    const set = (fn) => (sync ? flushSync(fn) : fn());
    // The boxes take the new height first; what is near is seen once they stand at it.
    if (h > 0 && h !== rowHeight) return set(() => setRowHeight(h));
    if (rowHeight === null) return;
    const next = nearForView(list, { keep: focusedKeys(list), far: farAtCommit.current, measured: () => true });
    if (next) set(() => setNear(next));
  };
  const settleNow = useRef(null);
  settleNow.current = settle;
  useLayoutEffect(() => {
    farAtCommit.current = farNow;
    settle(false);
  });
  useEffect(() => {
    const list = listRef.current;
    if (!list || typeof ResizeObserver === 'undefined') return undefined;
    const watch = new ResizeObserver(() => settleNow.current(true));
    watch.observe(list);
    return () => watch.disconnect();
  }, []);

  return (
    <aside className="players panel">
      <div className="castle-bar" aria-hidden="true" style={{ backgroundImage: `url(${castleBar})` }} />
      <div className="input-wrap">
        <PixelInput
          className="input search"
          color="#e8d8b8"
          value={search}
          aria-label={t('players.search')}
          spellCheck={false}
          placeholderNode={
            <BitmapText scale={1} color="#806848">
              {t('players.search')}
            </BitmapText>
          }
          onChange={(e) => setSearch(e.target.value)}
        />
      </div>
      <div className="players-header">
        <BitmapText scale={1} color="#e8d8b8">
          {t('players.online')}
        </BitmapText>
        <BitmapText scale={1} color="#c0a060">
          {String(count)}
        </BitmapText>
      </div>
      <ul ref={listRef} className="players-list" onScroll={() => settle(true)} onFocus={() => settle(true)}>
        {rows}
      </ul>
    </aside>
  );
}

// The lobby draws again for every chat line; the panel only when its own props change.
export default memo(PlayersPanel);
