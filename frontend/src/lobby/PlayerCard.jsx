// "Об игроке": a player's picture, name and friend count, with six plaques: write, join or
// invite, friend, blacklist, match history, copy the name. The count is asked at once and
// every 5 s while the card is open.
import { useEffect, useRef, useState } from 'react';
import { listAutosaves } from '../commands.js';
import { formatUiDate, uiText } from '../texts.js';
import { useEscapeRow } from '../registries.js';
import BitmapText from '../components/BitmapText.jsx';
import oppBack from '../assets/art/opp-back.png';
import oppPanel from '../assets/art/opp-panel.png';
import btnLink from '../assets/art/btn-link.png';
import { closeMatchHistory, closePlayerCard, openMatchHistory, pollCardCount, usePeople } from './people.js';
import { gridPlace } from './design_grid.js';
import { InfoRows } from './HoverCard.jsx';
import Hourglass from './Hourglass.jsx';
import { historyGames } from './players_rules.js';

export const CountPollMs = 5000;
const CopiedMs = 1500;

const box = gridPlace(515, 680);
const InfoRowsY = [74, 134, 194, 254];
const PlaqueY = [368.915, 412.786, 461.642, 509.501, 557.361, 605.22];

function Plaque({ y, label, disabled, onClick }) {
  return (
    <button
      type="button"
      className={disabled ? 'opp-plaque opp-plaque-disabled' : 'opp-plaque'}
      style={{ ...box(29.17, y, 457.666, 36.892), backgroundImage: `url(${btnLink})` }}
      aria-label={label}
      disabled={disabled}
      onClick={onClick}
    >
      <BitmapText scale={1} color="#1a0500">
        {label}
      </BitmapText>
    </button>
  );
}

// props: card {name, peerId}, state (cardState of it), avatar, count, uiLang, and the
// actions onMessage, onInvite(room), onJoin(room), onToggle(kind, on).
export function PlayerCard({ card, state, avatar, count, uiLang, onMessage, onInvite, onJoin, onToggle }) {
  const [copied, setCopied] = useState(false);
  const copyTimer = useRef(null);
  const t = (key) => uiText(key, uiLang);

  useEffect(() => {
    pollCardCount();
    const id = setInterval(pollCardCount, CountPollMs);
    return () => clearInterval(id);
  }, [card.name]);
  useEffect(() => () => clearTimeout(copyTimer.current), []);

  const copyName = () => {
    Promise.resolve()
      .then(() => navigator.clipboard.writeText(card.name))
      .then(() => {
        setCopied(true);
        clearTimeout(copyTimer.current);
        copyTimer.current = setTimeout(() => setCopied(false), CopiedMs);
      })
      .catch(() => {});
  };

  const invite = state.invitationRoom;
  return (
    <div className="opp-modal-backdrop" onClick={closePlayerCard}>
      <div
        className="opp-modal"
        role="dialog"
        aria-label={t('opponent.title')}
        style={{ backgroundImage: `url(${oppBack})` }}
        onClick={(e) => e.stopPropagation()}
      >
        <img className="opp-modal-panel" src={oppPanel} alt="" style={box(54.316, 32.903, 405.361, 312.082)} />
        <InfoRows
          name={card.name}
          avatar={avatar}
          count={count}
          kind="opp-modal"
          avatarClass="opp-icon-avatar-img"
          scale={2}
          rowsY={InfoRowsY}
          iconAt={(y) => box(102, y, 50, 50)}
          labelAt={(y) => box(165, y + 8, 290, 34)}
        />
        <Plaque y={PlaqueY[0]} label={t('opponent.send_message')} disabled={state.own} onClick={onMessage} />
        {invite ? (
          <Plaque y={PlaqueY[1]} label={t('opponent.invite')} disabled={state.own} onClick={() => onInvite(invite)} />
        ) : (
          <Plaque
            y={PlaqueY[1]}
            label={t('opponent.join_game')}
            disabled={state.own || !state.joinableRoom}
            onClick={() => onJoin(state.joinableRoom)}
          />
        )}
        <Plaque
          y={PlaqueY[2]}
          label={t(state.friend ? 'opponent.remove_friend' : 'opponent.add_friend')}
          disabled={state.own}
          onClick={() => onToggle('friend', !state.friend)}
        />
        <Plaque
          y={PlaqueY[3]}
          label={t(state.blacklisted ? 'opponent.unblacklist' : 'opponent.blacklist')}
          disabled={state.own}
          onClick={() => onToggle('black', !state.blacklisted)}
        />
        <Plaque y={PlaqueY[4]} label={t('opponent.history')} onClick={() => openMatchHistory(card)} />
        <Plaque y={PlaqueY[5]} label={t(copied ? 'opponent.copied' : 'opponent.copy_name')} onClick={copyName} />
      </div>
    </div>
  );
}

// The games saved with a player, newest first; it lies above the card.
export function MatchHistory({ player, uiLang }) {
  const [games, setGames] = useState(null);
  const t = (key) => uiText(key, uiLang);
  useEffect(() => {
    let live = true;
    setGames(null);
    listAutosaves()
      .then((list) => live && setGames(historyGames(Array.isArray(list) ? list : [], player.name)))
      .catch(() => live && setGames([]));
    return () => {
      live = false;
    };
  }, [player.name]);
  return (
    <div className="modal-backdrop history-backdrop" onClick={closeMatchHistory}>
      <div className="modal history-modal" role="dialog" aria-label={t('history.title')} onClick={(e) => e.stopPropagation()}>
        <div className="history-title">
          <BitmapText scale={2} color="#c0a060">
            {t('history.title')}
          </BitmapText>
        </div>
        <div className="history-sub">
          <BitmapText scale={1} color="#e8d8b8">
            {'vs ' + player.name}
          </BitmapText>
        </div>
        <div className="history-list">
          {games === null ? (
            <Hourglass label={t('load.loading')} />
          ) : games.length === 0 ? (
            <div className="history-empty">
              <BitmapText scale={1} color="#806848">
                {t('history.empty')}
              </BitmapText>
            </div>
          ) : (
            games.map((g) => (
              <div key={g.game_id} className="history-row">
                <span className="history-row-name">
                  <BitmapText scale={1} color="#e8d8b8">
                    {String(g.title ?? '').trim() || 'vs ' + player.name}
                  </BitmapText>
                </span>
                <BitmapText scale={1} color="#806848">
                  {formatUiDate(g.updated_unix, uiLang)}
                </BitmapText>
                <BitmapText scale={1} color="#c0a060">
                  {`${t('load.turn')} ${g.last_turn ?? 0}`}
                </BitmapText>
              </div>
            ))
          )}
        </div>
        <button type="button" className="btn btn-action history-close" aria-label={t('common.close')} onClick={closeMatchHistory}>
          <BitmapText scale={1} color="#2a1a08">
            {t('common.close')}
          </BitmapText>
        </button>
      </div>
    </div>
  );
}

// The card and the history with their rows in the Escape order.
export function useCardEscapeRows() {
  const card = usePeople((s) => s.card);
  const history = usePeople((s) => s.history);
  useEscapeRow('match_history', Boolean(history), closeMatchHistory);
  useEscapeRow('player_card', Boolean(card), closePlayerCard);
}
