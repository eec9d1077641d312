// The framed game window (class "gw"): ornamental border over marble, four corners, an
// optional title plaque and a padded body. FieldLabel is its field label.
import cornerBl from '../assets/art/corner-bl.png';
import cornerBr from '../assets/art/corner-br.png';
import cornerTl from '../assets/art/corner-tl.png';
import cornerTr from '../assets/art/corner-tr.png';
import BitmapText from './BitmapText.jsx';

const Corners = [
  ['gw-tl', cornerTl],
  ['gw-tr', cornerTr],
  ['gw-bl', cornerBl],
  ['gw-br', cornerBr],
];

export function FramedWindow({ title, width, className, children }) {
  const cls = ['gw', title ? 'gw-titled' : null, className].filter(Boolean).join(' ');
  return (
    <div className={cls} style={width ? { width } : undefined} onClick={(e) => e.stopPropagation()}>
      {Corners.map(([cls, src]) => (
        <img key={cls} className={`gw-corner ${cls}`} src={src} alt="" draggable={false} />
      ))}
      {title && (
        <div className="gw-title">
          <BitmapText scale={1} color="#2a1a08">
            {title}
          </BitmapText>
        </div>
      )}
      <div className="gw-body">{children}</div>
    </div>
  );
}

export function FieldLabel({ children }) {
  return (
    <div className="gw-label">
      <BitmapText scale={1} color="#c0a060">
        {children}
      </BitmapText>
    </div>
  );
}
