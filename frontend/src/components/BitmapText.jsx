// Pixel text: one box per character, the text colour cut out by the glyph sheet as a mask.
// Words end after their space, with a line-break opportunity between them; the class
// "bitmap-wrap" lets the words flow over lines. The sheet and the mask's repeat are set by
// the style sheet, so every box shares one image. Memoised: a label whose text, scale and
// colour stay the same is not built again when its parent renders (a keystroke in a form).
import { Fragment, memo } from 'react';
import { bitmapCharacters, bitmapGlyphCode, glyphBox, isBitmapSpace, normalizeBitmapText, SPACE_WIDTH } from '../font/bitmap_font.js';

// One style object per glyph, scale and colour: a text drawn again hands React the same
// objects, so only the boxes that changed are touched.
const glyphStyles = new Map();
const GlyphStyleLimit = 4096;

function glyphStyle(code, scale, color) {
  const key = `${code}|${scale}|${color}`;
  let style = glyphStyles.get(key);
  if (!style) {
    if (glyphStyles.size >= GlyphStyleLimit) glyphStyles.clear();
    style = newGlyphStyle(code, scale, color);
    glyphStyles.set(key, style);
  }
  return style;
}

function newGlyphStyle(code, scale, color) {
  const b = glyphBox(code, scale);
  const size = `${b.maskWidth}px ${b.maskHeight}px`;
  const position = `${b.maskX}px ${b.maskY}px`;
  return {
    width: b.width,
    height: b.height,
    backgroundColor: color,
    maskSize: size,
    WebkitMaskSize: size,
    maskPosition: position,
    WebkitMaskPosition: position,
  };
}

// The words of a text: each a list of boxes, {code} for a glyph or {space: true}.
export function bitmapWords(text) {
  const words = [];
  let word = [];
  for (const ch of bitmapCharacters(normalizeBitmapText(text))) {
    if (isBitmapSpace(ch)) {
      word.push({ space: true });
      words.push(word);
      word = [];
    } else {
      word.push({ code: bitmapGlyphCode(ch) });
    }
  }
  if (word.length) words.push(word);
  return words;
}

function BitmapText({ children, scale = 2, color = '#e8d8b8', className }) {
  const text = children === undefined || children === null || children === false ? '' : String(children);
  const words = bitmapWords(text);
  return (
    <span className={className ? `bitmap-text ${className}` : 'bitmap-text'}>
      {words.map((word, w) => (
        <Fragment key={w}>
          <span className="bitmap-word">
            {word.map((box, i) =>
              box.space ? (
                <span key={i} className="bitmap-space" style={{ width: SPACE_WIDTH * scale }} />
              ) : (
                <span key={i} className="bitmap-char" style={glyphStyle(box.code, scale, color)} />
              ),
            )}
          </span>
          {word.at(-1)?.space && <wbr />}
        </Fragment>
      ))}
    </span>
  );
}

export default memo(BitmapText);
