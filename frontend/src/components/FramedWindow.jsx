// The framed game window (class "gw"): ornamental border over marble, four corners, an
// optional title plaque and a padded body. FieldLabel is its field label.
import BitmapText from './BitmapText.jsx';

export function FramedWindow({ title, width, className, children }) {
  const cls = ['gw', title ? 'gw-titled' : null, className].filter(Boolean).join(' ');
  return (
    <div className={cls} style={width ? { width } : undefined} onClick={(e) => e.stopPropagation()}>
      <span className="gw-corner gw-tl" aria-hidden="true" />
      <span className="gw-corner gw-tr" aria-hidden="true" />
      <span className="gw-corner gw-bl" aria-hidden="true" />
      <span className="gw-corner gw-br" aria-hidden="true" />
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
