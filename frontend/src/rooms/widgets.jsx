// Small pieces the room views share: pixel-text labels, the arrow buttons, picture buttons
// and the plaque confirmations of a room.
import BitmapText from '../components/BitmapText.jsx';
import arrowLeft from '../assets/art/arrow-left.png';
import arrowRight from '../assets/art/arrow-right.png';
import confirmAccept from '../assets/art/confirm-accept.png';
import confirmCancel from '../assets/art/confirm-cancel.png';

export const Gold = '#c0a060';
export const Muted = '#806848';
export const Light = '#e8d8b8';
export const Dark = '#2a1a08';

export function Txt({ children, color = Light, scale = 1, wrap, className }) {
  return (
    <BitmapText scale={scale} color={color} className={[wrap && 'bitmap-wrap', className].filter(Boolean).join(' ') || undefined}>
      {children}
    </BitmapText>
  );
}

export function Arrow({ dir, label, disabled, onClick, className = 'room-arrow', style }) {
  return (
    <button
      type="button"
      className={className}
      aria-label={label ?? (dir < 0 ? 'Меньше' : 'Больше')}
      disabled={disabled}
      style={style}
      onClick={onClick}
    >
      <img src={dir < 0 ? arrowLeft : arrowRight} alt="" draggable={false} />
    </button>
  );
}

// The plaque with its lines and two picture buttons; the backdrop cancels.
export function PlaqueConfirm({ lines, acceptLabel, onAccept, onCancel }) {
  return (
    <div className="modal-backdrop room-confirm-backdrop" onClick={onCancel}>
      <div className="room-plaque" role="dialog" aria-label={lines[0]} onClick={(e) => e.stopPropagation()}>
        <div className="room-plaque-lines">
          {lines.map((l) => (
            <Txt key={l} color={Dark}>
              {l}
            </Txt>
          ))}
        </div>
        <div className="room-plaque-buttons">
          <button type="button" className="pic-btn pic-btn-48" aria-label={acceptLabel} onClick={onAccept}>
            <img src={confirmAccept} alt="" draggable={false} />
          </button>
          <button type="button" className="pic-btn pic-btn-48" aria-label="Отмена" onClick={onCancel}>
            <img src={confirmCancel} alt="" draggable={false} />
          </button>
        </div>
      </div>
    </div>
  );
}
