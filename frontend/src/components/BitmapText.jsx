// Pixel text: one box per character, the text colour cut out by the glyph sheet as a mask.
// Words end after their space, with a line-break opportunity between them; the class
// "bitmap-wrap" lets the words flow over lines. The sheet and the mask's repeat are set by
// the style sheet, so every box shares one image. Memoised: a label whose text, scale and
// colour stay the same is not built again when its parent renders (a keystroke in a form).
import { memo } from 'react';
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

// A colour goes into markup: only the characters of a colour's notation pass.
const DefaultColor = '#e8d8b8';
function cssColor(color) {
  const c = String(color);
  return /^[#\w(),.%\s-]+$/.test(c) ? c : DefaultColor;
}

function newGlyphStyle(code, scale, color) {
  const b = glyphBox(code, scale);
  const size = `${b.maskWidth}px ${b.maskHeight}px`;
  const position = `${b.maskX}px ${b.maskY}px`;
  return (
    `width: ${b.width}px; height: ${b.height}px; background-color: ${cssColor(color)}; mask-size: ${size}; ` +
    `-webkit-mask-size: ${size}; mask-position: ${position}; -webkit-mask-position: ${position};`
  );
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

// The boxes of a text as markup: React keeps one element per text, and the boxes, built from
// glyph codes and numbers only, are plain nodes without script wrappers or fibers.
function bitmapMarkup(text, scale, color) {
  let html = '';
  for (const word of bitmapWords(text)) {
    html += '<span class="bitmap-word">';
    for (const box of word)
      html += box.space
        ? `<span class="bitmap-space" style="width: ${SPACE_WIDTH * scale}px;"></span>`
        : `<span class="bitmap-char" style="${glyphStyle(box.code, scale, color)}"></span>`;
    html += word.at(-1)?.space ? '</span><wbr>' : '</span>';
  }
  return html;
}

// A removed text gives its glyph boxes up at once. The text's own element has a script
// wrapper, and a detached node lives with everything under it until a collection takes the
// wrapper; the collector runs by script allocation, not by the memory of nodes, so a long list
// that drops a line at a time would keep every line it dropped. React runs a ref's clean-up
// while the element is still in the document, on removal and also where the element stays:
// StrictMode's second set-up on mount in development, a subtree hidden under Activity or
// Suspense. So the boxes go once the element has really left the document, seen after the
// commit. A text whose clean-up found it still in the document is kept in mind: React runs no
// second clean-up when such a hidden text is then removed, so the kept texts are looked at
// again whenever any pixel text is drawn or removed, and those that have left give their
// boxes up then (one shown again is forgotten, as React sets its ref again). Module-level, so
// the ref is the same on every draw and runs on mount and removal alone.
const kept = new Set();

function dropLeftTexts() {
  for (const el of kept)
    if (!el.isConnected) {
      el.textContent = '';
      kept.delete(el);
    }
}

function dropGlyphsOnRemoval(el) {
  kept.delete(el);
  if (kept.size) dropLeftTexts();
  return () => {
    queueMicrotask(() => {
      if (!el.isConnected) el.textContent = '';
      else kept.add(el);
      dropLeftTexts();
    });
  };
}

function BitmapText({ children, scale = 2, color = DefaultColor, className }) {
  const text = children === undefined || children === null || children === false ? '' : String(children);
  return (
    <span
      ref={dropGlyphsOnRemoval}
      className={className ? `bitmap-text ${className}` : 'bitmap-text'}
      dangerouslySetInnerHTML={{ __html: bitmapMarkup(text, scale, color) }}
    />
  );
}

export default memo(BitmapText);
