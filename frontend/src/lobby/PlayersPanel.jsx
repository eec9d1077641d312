// The players online, the player first and friends next, with a search field; each row
// opens the player card, its button a private conversation.
import { useState } from 'react';
import BitmapText from '../components/BitmapText.jsx';
import PixelInput from '../components/PixelInput.jsx';
import { uiText } from '../texts.js';
import castleBar from '../assets/art/home-castle-bar.png';
import playerRowBg from '../assets/art/player-row-bg.png';
import { panelPlayers } from './players_rules.js';

export default function PlayersPanel({ players, ownName, friends, uiLang, onOpenCard, onOpenConversation }) {
  const [search, setSearch] = useState('');
  const t = (key) => uiText(key, uiLang);
  const { shown, count } = panelPlayers(players, { ownName, friends, search });
  const friendSet = new Set(friends);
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
      <ul className="players-list">
        {shown.map((p) => {
          const own = p.name === ownName;
          return (
            <li key={p.peer_id} onClick={() => onOpenCard({ name: p.name, peerId: p.peer_id })}>
              <span className="player-name">
                <BitmapText scale={1} color={friendSet.has(p.name) ? '#8cc060' : '#e8d8b8'}>
                  {p.name}
                </BitmapText>
              </span>
              <button
                type="button"
                className={own ? 'player-badge player-badge-self' : 'player-badge'}
                style={{ backgroundImage: `url(${playerRowBg})` }}
                aria-label={t('private.title')}
                disabled={own}
                onClick={(e) => {
                  e.stopPropagation();
                  onOpenConversation({ name: p.name, peerId: p.peer_id });
                }}
              />
            </li>
          );
        })}
      </ul>
    </aside>
  );
}
