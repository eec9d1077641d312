// A native text field whose own text is transparent and mirrored in pixel text, so the
// caret and the selection stay native while the text is drawn in the page's pixel font.
// Memoised: React writes an input's attributes again whenever it is drawn, so a view that
// hands the field the same props (stable handlers) leaves it alone when something else changes.
import { memo, useCallback, useState } from 'react';
import BitmapText from './BitmapText.jsx';

export default memo(function PixelInput({
  value,
  color = '#e8d8b8',
  align = 'left',
  padX = 13,
  placeholderNode,
  inputRef,
  mirrorText,
  className,
  style,
  onScroll,
  ...fieldProps
}) {
  const [scrollX, setScrollX] = useState(0);
  const handleScroll = useCallback(
    (e) => {
      setScrollX(e.currentTarget.scrollLeft);
      onScroll?.(e);
    },
    [onScroll],
  );
  const text = value === undefined || value === null ? '' : String(value);
  const mirrorPad = align === 'center' ? undefined : { paddingLeft: padX, paddingRight: padX };
  return (
    <div className={align === 'center' ? 'pixel-input pixel-input-center' : 'pixel-input'}>
      <input
        {...fieldProps}
        ref={inputRef}
        className={className}
        value={text}
        style={{ ...style, color: 'transparent', caretColor: color, textAlign: align }}
        onScroll={handleScroll}
      />
      <div className="pixel-input-mirror" aria-hidden="true" style={mirrorPad}>
        <div className="pixel-input-mirror-in" style={{ transform: `translateX(${-scrollX}px)` }}>
          <BitmapText scale={1} color={color}>
            {mirrorText ?? text}
          </BitmapText>
        </div>
      </div>
      {text === '' && placeholderNode && (
        <div className="pixel-input-mirror" aria-hidden="true" style={mirrorPad}>
          {placeholderNode}
        </div>
      )}
    </div>
  );
});
