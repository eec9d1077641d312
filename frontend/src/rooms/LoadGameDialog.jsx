// The load-game dialog: the game's autosaves with search, their turns, deleting a game, and
// continuing a turn alone or in a new room (through the naming dialog where a title is
// asked). Save titles and player names come from other players: pixel text only.
import { useEffect, useRef, useState } from 'react';
import { deleteAutosave, listAutosaves } from '../commands.js';
import PixelInput from '../components/PixelInput.jsx';
import { mediaPath } from '../media.js';
import { formatUiDate, uiText } from '../texts.js';
import loadBg from '../assets/art/load-modal-bg.png';
import btnCross from '../assets/art/btn-cross.png';
import btnCrossPressed from '../assets/art/btn-cross-pressed.png';
// The profile editor's arrow, a page file served by its path.
const profileArrow = '/figma/profile/arrow.png';
import CreateRoomDialog from './CreateRoomDialog.jsx';
import { closeLoadDialog, loadStep, localLoad, roomUi, useRoomUi } from './room_flows.js';
import { headerOf, loadChoice, newestAvailableTurn, presetTitle, shownGames, turnRows } from './saves_rules.js';
import { Gold, Light, Muted, Txt } from './widgets.jsx';

const TitleGold = '#e0c080';
const JumpThreshold = 6;
const two = (n) => String(n).padStart(2, '0');
const hhmm = (unix) => {
  if (!unix) return '';
  const d = new Date(unix * 1000);
  return `${two(d.getHours())}:${two(d.getMinutes())}`;
};

function Hourglass({ text }) {
  return (
    <div className="load-waiting">
      <div className="hourglass" />
      <Txt color={Light}>{text}</Txt>
    </div>
  );
}

function SearchCross({ label, onClick }) {
  const [pressed, setPressed] = useState(false);
  return (
    <button
      type="button"
      className="load-reset"
      aria-label={label}
      onPointerDown={() => setPressed(true)}
      onPointerUp={() => setPressed(false)}
      onPointerLeave={() => setPressed(false)}
      onClick={onClick}
    >
      <img src={pressed ? btnCrossPressed : btnCross} alt="" draggable={false} />
    </button>
  );
}

function GameRow({ entry, open, deleting, ownName, lang, developer, onToggle, onAskDelete, onDelete, onCancelDelete, onTurn }) {
  const t = (k) => uiText(k, lang);
  const head = headerOf(entry, ownName, lang);
  const marble = mediaPath('marble/marble-bg-1.png');
  return (
    <div className={open ? 'load-game load-game-open' : 'load-game'} style={{ '--load-marble': `url("${marble}")` }}>
      <div
        className="load-game-head"
        role="button"
        tabIndex={0}
        aria-expanded={open}
        onClick={onToggle}
        onKeyDown={(e) => {
          if (e.key === 'Enter' || e.key === ' ') {
            e.preventDefault();
            onToggle();
          }
        }}
      >
        <span className="load-caret">{open ? '▼' : '▶'}</span>
        <div className="load-names">
          <div className="load-title-line">
            {entry.solo && (
              <span className="load-solo-tag">
                <Txt color={TitleGold}>{t('load.solo')}</Txt>
              </span>
            )}
            {head.title ? <Txt color={TitleGold}>{head.title}</Txt> : <Txt color={Light}>{head.matchup}</Txt>}
            {head.sub && (
              <span className="load-sub">
                <Txt color={Muted}>{head.sub}</Txt>
              </span>
            )}
          </div>
          {head.soloLine && <Txt color={Muted}>{head.soloLine}</Txt>}
        </div>
        <Txt color={Muted}>{formatUiDate(entry.updated_unix, lang)}</Txt>
        <Txt color={Gold}>{`${t('load.turn')} ${entry.last_turn ?? 0}`}</Txt>
        <button
          type="button"
          className="load-delete"
          aria-label={t('load.delete_game')}
          onClick={(e) => {
            e.stopPropagation();
            onAskDelete();
          }}
        >
          <img src={btnCross} alt="" draggable={false} />
        </button>
      </div>
      {deleting && (
        <div className="load-delete-row">
          <Txt color={Light}>{t('load.delete_q')}</Txt>
          <span className="load-delete-actions">
            <button type="button" aria-label={t('load.delete')} className="btn btn-pill" onClick={onDelete}>
              <Txt color="#7a1a10">{t('load.delete')}</Txt>
            </button>
            <button type="button" aria-label={t('common.cancel')} className="btn btn-pill" onClick={onCancelDelete}>
              <Txt color="#2a1a08">{t('common.cancel')}</Txt>
            </button>
          </span>
        </div>
      )}
      {open && (
        <div className="load-turns">
          {turnRows(entry).map((row) => (
            <div key={row.turn} className="load-turn-line">
              <button
                type="button"
                className={row.available ? 'load-turn' : 'load-turn load-turn-off'}
                disabled={!row.available}
                aria-label={`${t('load.load_turn_aria')} ${row.turn}`}
                data-tip={row.available ? undefined : t(row.reason)}
                onClick={() => onTurn(row.turn)}
              >
                <Txt color={Light}>{`${t('load.turn_cap')} ${row.turn}`}</Txt>
                <Txt color={Muted}>{hhmm(row.mtime_unix)}</Txt>
                {row.available ? (
                  <span className="load-turn-go">
                    <Txt color={Gold}>{t('load.load')}</Txt>
                  </span>
                ) : (
                  <Txt color={Muted}>{t(row.reason)}</Txt>
                )}
              </button>
              {developer && row.local && (
                <button
                  type="button"
                  className="load-local"
                  aria-label={(lang === 'en' ? 'Locally, turn ' : 'Локально, ход ') + row.turn}
                  data-tip={
                    lang === 'en'
                      ? 'DEV: load LOCALLY (two instances on this PC) — test save/load without an online room'
                      : 'DEV: загрузить ЛОКАЛЬНО (два инстанса на этом ПК) — проверить save/load без онлайн-комнаты'
                  }
                  onClick={() => localLoad({ gameId: entry.game_id, turn: row.turn, continueBranch: row.turn === entry.last_turn })}
                >
                  <Txt color={Gold}>{lang === 'en' ? 'Local' : 'Локально'}</Txt>
                </button>
              )}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

export default function LoadGameDialog({ ownName, lang, developer, roomCreateHint }) {
  const t = (k) => uiText(k, lang);
  const naming = useRoomUi((s) => s.naming);
  const [state, setState] = useState({ loading: true, error: null, list: [] });
  const [search, setSearch] = useState('');
  const [openId, setOpenId] = useState(null);
  const [deletingId, setDeletingId] = useState(null);
  const listRef = useRef(null);

  useEffect(() => {
    let live = true;
    listAutosaves().then(
      (list) => live && setState({ loading: false, error: null, list: Array.isArray(list) ? list : [] }),
      (err) => live && setState({ loading: false, error: String(err), list: [] }),
    );
    return () => {
      live = false;
    };
  }, []);

  const close = () => closeLoadDialog();
  const shown = shownGames(state.list, search, ownName);
  const searching = search.trim() !== '';
  const count = searching ? `${shown.length} ${t('load.of')} ${state.list.length}` : String(state.list.length);

  const remove = async (entry) => {
    try {
      await deleteAutosave({ gameId: entry.game_id });
    } catch (err) {
      console.error('[lobby] delete_autosave failed:', err);
      setDeletingId(null);
      return;
    }
    setState((s) => ({ ...s, list: s.list.filter((e) => e !== entry) }));
    setDeletingId(null);
    setOpenId((id) => (id === entry.game_id ? null : id));
  };

  const chooseTurn = (entry, turn) => {
    const preset = presetTitle(entry, turn, ownName, lang);
    if (entry.solo && turn === newestAvailableTurn(entry)) {
      loadStep(loadChoice(entry, turn, preset));
      return;
    }
    roomUi.set({ naming: { entry, turn, preset } });
  };

  const jump = (top) => listRef.current?.scrollTo({ top: top ? 0 : listRef.current.scrollHeight, behavior: 'smooth' });

  return (
    <div className="modal-backdrop" onClick={close}>
      <div
        className="load-dialog"
        role="dialog"
        aria-label={t('load.title')}
        style={{ backgroundImage: `url("${loadBg}")` }}
        onClick={(e) => e.stopPropagation()}
      >
        <div className="load-title">
          <Txt scale={2} color={Gold}>
            {t('load.title')}
          </Txt>
        </div>
        <div className="load-filter">
          <Txt color={Light}>{t('load.search')}</Txt>
          <div className="load-search">
            <PixelInput
              className="input load-search-input"
              value={search}
              aria-label={t('load.search_aria')}
              spellCheck={false}
              placeholderNode={
                <span className="input-placeholder">
                  <Txt color={Muted}>{t('load.search_ph')}</Txt>
                </span>
              }
              onChange={(e) => setSearch(e.target.value)}
            />
          </div>
          {searching && <SearchCross label={t('load.reset')} onClick={() => setSearch('')} />}
          <span className="load-count">
            <Txt color={Gold}>{state.loading || state.error ? '' : count}</Txt>
          </span>
        </div>
        <div className="load-body">
          <div ref={listRef} className="load-list">
            {state.loading && <Hourglass text={t('load.loading')} />}
            {state.error !== null && (
              <div className="load-note">
                <Txt color={Light}>{`${t('load.error')} ${state.error}`}</Txt>
              </div>
            )}
            {!state.loading && state.error === null && shown.length === 0 && (
              <div className="load-note">
                <Txt color={Light}>{searching ? t('load.none_found') : t('load.no_saves')}</Txt>
              </div>
            )}
            {shown.map((entry) => (
              <GameRow
                key={entry.game_id}
                entry={entry}
                open={openId === entry.game_id}
                deleting={deletingId === entry.game_id}
                ownName={ownName}
                lang={lang}
                developer={developer}
                onToggle={() => setOpenId((id) => (id === entry.game_id ? null : entry.game_id))}
                onAskDelete={() => setDeletingId(entry.game_id)}
                onDelete={() => remove(entry)}
                onCancelDelete={() => setDeletingId(null)}
                onTurn={(turn) => chooseTurn(entry, turn)}
              />
            ))}
          </div>
          <div className="load-jumps">
            {!state.loading && state.error === null && shown.length > JumpThreshold && (
              <>
                <button type="button" className="load-jump load-jump-up" aria-label={t('load.jump_top')} onClick={() => jump(true)}>
                  <img src={profileArrow} alt="" draggable={false} />
                </button>
                <button type="button" className="load-jump load-jump-down" aria-label={t('load.jump_bottom')} onClick={() => jump(false)}>
                  <img src={profileArrow} alt="" draggable={false} />
                </button>
              </>
            )}
          </div>
        </div>
        <div className="load-footer">
          <button type="button" aria-label={t('common.close')} className="btn btn-action load-close" onClick={close}>
            <Txt color="#2a1a08">{t('common.close')}</Txt>
          </button>
        </div>
      </div>
      {naming && (
        <CreateRoomDialog
          sub
          title={t('load.title')}
          hint={naming.entry.solo ? t('load.name_hint_solo') : roomCreateHint}
          confirmLabel={t('load.load')}
          cancelLabel={t('common.cancel')}
          initial={naming.preset}
          onConfirm={(title) => {
            roomUi.set({ naming: null });
            loadStep(loadChoice(naming.entry, naming.turn, title));
          }}
          onCancel={() => roomUi.set({ naming: null })}
        />
      )}
    </div>
  );
}
