// Pixel text: one box per character, the text colour cut out by the glyph sheet as a mask.
// Words end after their space, with a line-break opportunity between them; the class
// "bitmap-wrap" lets the words flow over lines. The sheet and the mask's repeat are set by
// the style sheet, so every box shares one image. Memoised: a label whose text, scale and
// colour stay the same is not built again when its parent renders (a keystroke in a form).
import { memo } from 'react';
import {
  bitmapCharacters,
  bitmapGlyphCode,
  glyphBox,
  isBitmapSpace,
  LAST_CODE,
  normalizeBitmapText,
  SPACE_WIDTH,
} from '../font/bitmap_font.js';

// The look of a box comes from shared rules, not a style of its own: a box names the rule of
// its glyph at its scale by class, and takes its colour from its text, whose element carries
// it. WebKit keeps, for each set of declarations an element matched, an entry of its style
// cache for a minute after the element has gone; a box with its own inline style is a set of
// its own, so a chat that draws and drops lines at a few a second kept about a kilobyte for
// every box it had drawn in that minute. Boxes of the same glyph and scale match the same
// rules, so they share one entry. The rules are written into one style element of the page's
// own at once, every glyph at the scales the views draw in: a rule added to a sheet later
// makes WebKit draw the whole window again (a room's title with a letter not yet drawn would
// repaint the lobby). A glyph at another scale adds its rule when it is first drawn.
const DrawnScales = [1, 2];
const glyphRules = new Map();
const spaceRules = new Map();
let ruleElement = null;
let ruleSheet = null;

// The page's rule sheet, made again (with every rule) should its element have left the head.
function sheetInPlace() {
  if (ruleElement?.isConnected) return;
  glyphRules.clear();
  spaceRules.clear();
  let text = '.bitmap-char { background-color: currentColor; }\n';
  for (const scale of DrawnScales) {
    text += spaceRule(scale);
    // Codes below the sheet's first (a tab, a control character in another player's line) draw
    // as an empty box and need their rule as much.
    for (let code = 0; code <= LAST_CODE; code += 1) text += glyphRule(code, scale);
  }
  ruleElement = document.createElement('style');
  ruleElement.setAttribute('data-bitmap-glyphs', '');
  ruleElement.textContent = text;
  document.head.append(ruleElement);
  ruleSheet = ruleElement.sheet;
}

// A scale as a class name's part: 1.5 is "1_5".
const scaleName = (scale) => String(scale).replace(/[^0-9]/g, '_');

// The rule of a glyph at a scale (its name kept), as style sheet text.
function glyphRule(code, scale) {
  const name = `bitmap-g${code}-${scaleName(scale)}`;
  glyphRules.set(`${code}|${scale}`, name);
  const b = glyphBox(code, scale);
  const size = `${b.maskWidth}px ${b.maskHeight}px`;
  const position = `${b.maskX}px ${b.maskY}px`;
  return (
    `.bitmap-char.${name} { width: ${b.width}px; height: ${b.height}px; mask-size: ${size}; -webkit-mask-size: ${size}; ` +
    `mask-position: ${position}; -webkit-mask-position: ${position}; }\n`
  );
}

function spaceRule(scale) {
  const name = `bitmap-s${scaleName(scale)}`;
  spaceRules.set(scale, name);
  return `.bitmap-space.${name} { width: ${SPACE_WIDTH * scale}px; }\n`;
}

function glyphClass(code, scale) {
  const key = `${code}|${scale}`;
  if (!glyphRules.has(key)) ruleSheet.insertRule(glyphRule(code, scale), ruleSheet.cssRules.length);
  return glyphRules.get(key);
}

function spaceClass(scale) {
  if (!spaceRules.has(scale)) ruleSheet.insertRule(spaceRule(scale), ruleSheet.cssRules.length);
  return spaceRules.get(scale);
}

// The text's colour: only the characters of a colour's notation pass, and a notation the
// engine does not take draws in the default colour.
const DefaultColor = '#e8d8b8';
function cssColor(color) {
  const c = String(color);
  if (!/^[#\w(),.%\s-]+$/.test(c)) return DefaultColor;
  return typeof CSS === 'undefined' || !CSS.supports || CSS.supports('color', c) ? c : DefaultColor;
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
function bitmapMarkup(text, scale) {
  sheetInPlace();
  const space = `<span class="bitmap-space ${spaceClass(scale)}"></span>`;
  let html = '';
  for (const word of bitmapWords(text)) {
    html += '<span class="bitmap-word">';
    for (const box of word) html += box.space ? space : `<span class="bitmap-char ${glyphClass(box.code, scale)}"></span>`;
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
      style={{ color: cssColor(color) }}
      dangerouslySetInnerHTML={{ __html: bitmapMarkup(text, scale) }}
    />
  );
}

export default memo(BitmapText);
