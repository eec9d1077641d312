// The open rooms: host, title and fill; a click selects a room (and brings the own room's screen
// back), a double click joins another's. Only the rows near the view are drawn (list_window.js);
// the others stand as empty boxes of a row's height, so a lobby of thousands of rooms stays quick.
import { memo } from 'react';
import BitmapText from '../components/BitmapText.jsx';
import { uiText } from '../texts.js';
import statFrame from '../assets/art/stat-frame.png';
import { useNearRows } from './list_window.js';
import { PanelShadow } from './panel_shadow.jsx';
import { filledLabel } from './players_rules.js';
import { joinRoom, selectRoom, setPutAside } from './room_state.js';

function Label({ children, color }) {
  return (
    <BitmapText scale={1} color={color}>
      {children}
    </BitmapText>
  );
}

const RoomRow = memo(function RoomRow({ room, mine, selected }) {
  const cls = ['games-cols', 'game-row', selected && 'selected', mine && 'game-row-mine'].filter(Boolean).join(' ');
  return (
    <li
      data-entry-key={room.room_id}
      className={cls}
      onClick={() => {
        selectRoom(room.room_id);
        if (mine) setPutAside(false);
      }}
      onDoubleClick={() => {
        if (!mine) joinRoom(room.room_id);
      }}
    >
      <Label color="#c0a060">—</Label>
      <Label color="#e8d8b8">{room.host_name}</Label>
      <img className="games-medal-cell" src={statFrame} alt="" />
      <Label color="#e8d8b8">{room.title}</Label>
      <Label color="#c0a060">{filledLabel(room)}</Label>
    </li>
  );
});

// A row far from the view: an empty box of a drawn row's height, keeping its key.
const FarRoom = memo(function FarRoom({ roomId, height }) {
  return <li className="game-far" data-entry-key={roomId} style={{ height }} />;
});

function RoomsList({ rooms, selfPeerId, selectedRoomId, uiLang }) {
  const t = (key) => uiText(key, uiLang);
  const { listRef, isFar, rowHeight, onScroll, onFocus } = useNearRows('game-far');
  const rows = rooms.map((room, i) =>
    isFar(room.room_id, i) ? (
      <FarRoom key={room.room_id} roomId={room.room_id} height={rowHeight} />
    ) : (
      <RoomRow
        key={room.room_id}
        room={room}
        mine={Boolean(selfPeerId) && room.host_id === selfPeerId}
        selected={room.room_id === selectedRoomId}
      />
    ),
  );
  return (
    <section className="games panel">
      <PanelShadow />
      <div className="games-cols games-header">
        <span className="games-medal">
          <img src={statFrame} alt={t('topbar.rating')} aria-label={t('topbar.rating')} />
        </span>
        <Label color="#c0a060">{t('games.host')}</Label>
        <Label color="#c0a060">S</Label>
        <Label color="#c0a060">{t('games.title')}</Label>
        <Label color="#c0a060">{t('games.filled')}</Label>
      </div>
      <ul ref={listRef} className="games-list" onScroll={onScroll} onFocus={onFocus}>
        {rooms.length === 0 ? (
          <li className="game-row game-row-empty">
            <Label color="#806848">{t('games.empty')}</Label>
          </li>
        ) : (
          rows
        )}
      </ul>
    </section>
  );
}

// The lobby draws again for every chat line; the list only when its own props change.
export default memo(RoomsList);
