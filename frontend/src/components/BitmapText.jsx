// Pixel text. Until the glyph sheet is in, the text is drawn as plain text in the same
// element structure.
export default function BitmapText({ children, scale = 2, color = '#e8d8b8', className, wrap = false }) {
  const text = children === undefined || children === null ? '' : String(children);
  const cls = ['bitmap-text', wrap ? 'bitmap-wrap' : null, className].filter(Boolean).join(' ');
  return (
    <span className={cls} style={{ color, fontSize: 13 * scale }}>
      {text}
    </span>
  );
}
