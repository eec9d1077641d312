// The players online, the player first and friends next, with a search field; each row
// opens the player card, its button a private conversation. Only the rows near the view are
// drawn (list_window.js); the others stand as empty boxes of a row's height.
import { memo, useCallback, useMemo, useRef, useState } from 'react';
import BitmapText from '../components/BitmapText.jsx';
import PixelInput from '../components/PixelInput.jsx';
import { uiText } from '../texts.js';
import castleBar from '../assets/art/home-castle-bar.png';
import { ownPanelEntry, panelPlayers } from './players_rules.js';
import { useNearRows } from './list_window.js';
import { PanelShadow } from './panel_shadow.jsx';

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

function PlayersPanel({ players, ownName, selfPeerId, friends, uiLang, onOpenCard, onOpenConversation }) {
  const [search, setSearch] = useState('');
  const t = (key) => uiText(key, uiLang);
  const { shown, count } = panelPlayers(players, { ownName, selfPeerId, friends, search });
  const ownEntry = ownPanelEntry(players, { ownName, selfPeerId });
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

  // The search field gets the same props while it shows the same: a player who comes or goes
  // leaves it alone.
  const onSearch = useCallback((e) => setSearch(e.target.value), []);
  const placeholder = useMemo(
    () => (
      <BitmapText scale={1} color="#806848">
        {t('players.search')}
      </BitmapText>
    ),
    [uiLang],
  );

  const { listRef, isFar, rowHeight, onScroll, onFocus } = useNearRows('player-far');
  const rows = shown.map((p, i) => {
    if (!isFar(p.peer_id, i))
      return (
        <PlayerRow
          key={p.peer_id}
          name={p.name}
          peerId={p.peer_id}
          own={p === ownEntry}
          friend={friendSet.has(p.name)}
          label={label}
          actions={actions}
        />
      );
    return <FarRow key={p.peer_id} peerId={p.peer_id} height={rowHeight} />;
  });

  return (
    <aside className="players panel">
      <PanelShadow />
      <div className="castle-bar" aria-hidden="true" style={{ backgroundImage: `url(${castleBar})` }} />
      <div className="input-wrap">
        <PixelInput
          className="input search"
          color="#e8d8b8"
          value={search}
          aria-label={t('players.search')}
          spellCheck={false}
          placeholderNode={placeholder}
          onChange={onSearch}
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
      <ul ref={listRef} className="players-list" onScroll={onScroll} onFocus={onFocus}>
        {rows}
      </ul>
    </aside>
  );
}

// The lobby draws again for every chat line; the panel only when its own props change.
export default memo(PlayersPanel);
