// The banner that stands for a room put aside: its title fitted to the banner, its fill, a
// click back to the room screen, and the close button.
import { fitBitmapText, measureBitmapText } from '../font/bitmap_font.js';
import { setPutAside } from '../lobby/room_state.js';
import bannerPicture from '../assets/art/room-banner-thin.png';
import winClose from '../assets/art/win-close.png';
import { roomUi } from './room_flows.js';
import { Dark, Txt } from './widgets.jsx';

const TextWidth = 274;
const Lead = 'В комнате: ';

export function bannerText(room) {
  const fill = `(${room.members.length}/${room.max_players})`;
  const room_ = TextWidth - measureBitmapText(Lead) - measureBitmapText(' ') - measureBitmapText(fill);
  return `${Lead}${fitBitmapText(room.title, room_)} ${fill}`;
}

export default function RoomBanner({ room, ownRoom }) {
  return (
    <div className="room-banner" style={{ backgroundImage: `url("${bannerPicture}")` }}>
      <button
        type="button"
        className="room-banner-close"
        aria-label={ownRoom ? 'Закрыть комнату' : 'Выйти'}
        onClick={() => roomUi.set({ leaveConfirm: true })}
      >
        <img src={winClose} alt="" draggable={false} />
      </button>
      <button type="button" aria-label="Вернуться в комнату" className="room-banner-text" data-tip="Вернуться в комнату" onClick={() => setPutAside(false)}>
        <Txt color={Dark}>{bannerText(room)}</Txt>
      </button>
    </div>
  );
}
