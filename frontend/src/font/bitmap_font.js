// The page's pixel font: which glyph a character uses, and the pure arithmetic of measuring,
// shortening and laying out glyph boxes. Drawing (BitmapText) builds on glyphBox.
import { GLYPH_WIDTHS } from './glyph_widths.js';

export const CELL_WIDTH = 12;
export const CELL_HEIGHT = 13;
export const CELLS_PER_ROW = 16;
export const FIRST_CODE = 32;
export const LAST_CODE = 255;
export const SPACE_WIDTH = 4;
export const LETTER_GAP = 1;
export const SHEET_WIDTH = CELL_WIDTH * CELLS_PER_ROW;
export const SHEET_HEIGHT = 182;
export const ELLIPSIS = '...';

const QUESTION_MARK = 63;

// Glyph code of a character (its first UTF-16 unit).
export function bitmapGlyphCode(ch) {
  const u = ch.charCodeAt(0);
  if (u <= 0x7f) return u;
  if (u >= 0x410 && u <= 0x44f) return u - 0x410 + 192;
  if (u === 0x401) return 168;
  if (u === 0x451) return 184;
  if (u === 0x2116) return 185;
  return QUESTION_MARK;
}

// What normalising puts in place of a character; the others stay as they are.
const NORMALISED = new Map([
  ['\u2026', '...'],
  ...Array.from('\u2014\u2013', (ch) => [ch, '-']),
  ...Array.from('\u2018\u2019\u201a', (ch) => [ch, "'"]),
  ...Array.from('\u201c\u201d\u201e\u00ab\u00bb', (ch) => [ch, '"']),
  ['\u00a0', ' '],
]);
const TO_NORMALISE = new RegExp(`[${[...NORMALISED.keys()].join('')}]`, 'g');

export function normalizeBitmapText(text) {
  return String(text).replace(TO_NORMALISE, (ch) => NORMALISED.get(ch));
}

// Table width of a code; an empty cell or a code below 32 takes the full cell.
export function glyphWidth(code) {
  const w = code >= FIRST_CODE && code <= LAST_CODE ? GLYPH_WIDTHS[code - FIRST_CODE] : 0;
  return w || CELL_WIDTH;
}

// The characters of a normalised text as drawn: one entry per code point, so a character
// beyond the Basic Multilingual Plane (two UTF-16 units) is one "?" in measuring and drawing.
export function bitmapCharacters(text) {
  return Array.from(text);
}

export function isBitmapSpace(ch) {
  return ch === ' ';
}

// Box of one glyph code at a scale: its size and where the sheet's mask sits in it. A code
// below 32 shows the empty space cell, so it draws as a blank box of the fallback width.
export function glyphBox(code, scale = 1) {
  const n = code >= FIRST_CODE && code <= LAST_CODE ? code - FIRST_CODE : 0;
  return {
    width: (glyphWidth(code) + LETTER_GAP) * scale,
    height: CELL_HEIGHT * scale,
    maskX: -(CELL_WIDTH * scale * (n % CELLS_PER_ROW)),
    maskY: -(CELL_HEIGHT * scale * Math.floor(n / CELLS_PER_ROW)),
    maskWidth: SHEET_WIDTH * scale,
    maskHeight: SHEET_HEIGHT * scale,
  };
}

// What one drawn (normalised) character adds to a line's width.
function advance(ch, scale) {
  return isBitmapSpace(ch) ? SPACE_WIDTH * scale : (glyphWidth(bitmapGlyphCode(ch)) + LETTER_GAP) * scale;
}

export function measureBitmapText(text, scale = 1) {
  let width = 0;
  for (const ch of bitmapCharacters(normalizeBitmapText(text))) width += advance(ch, scale);
  return width;
}

// What trimEnd removes.
const TRAILING_SPACE = /\s/;

// The longest prefix (in UTF-16 units) that, with trailing white space removed and the ellipsis
// after it, is at most maxWidth wide. One walk: every prefix's width is the one before plus its
// last character, added in the order measureBitmapText adds them, so each candidate's width is
// the very number measuring it would give. A prefix that ends in white space shortens to the
// prefix before that white space, and one that splits a surrogate pair measures as the whole
// pair, which is longer; the prefixes that end after a character that is not white space are
// the only candidates left.
export function fitBitmapText(text, maxWidth, scale = 1) {
  const s = String(text);
  if (measureBitmapText(s, scale) <= maxWidth) return s;
  const dots = Array.from(ELLIPSIS, (ch) => advance(ch, scale));
  const withEllipsis = (width) => {
    for (let i = 0; i < dots.length; i++) width += dots[i];
    return width;
  };
  let width = 0;
  let end = 0;
  let best = -1;
  for (const cp of s) {
    const normalised = NORMALISED.get(cp);
    if (normalised === undefined) width += advance(cp, scale);
    else for (const ch of normalised) width += advance(ch, scale);
    end += cp.length;
    if (!TRAILING_SPACE.test(cp) && withEllipsis(width) <= maxWidth) best = end;
  }
  return best > 0 ? s.slice(0, best) + ELLIPSIS : ELLIPSIS;
}
