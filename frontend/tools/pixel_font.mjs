// Builds the page's pixel font from its pixel source (pixel_glyphs.mjs):
//   src/assets/font-glyphs.png  the glyph sheet, 16 x 14 cells of 12 x 13, alpha 0 or 255
//   src/assets/VormuPixel.ttf   the same pixels as TrueType squares, for native text fields
//   src/font/glyph_widths.js    the advance table read back from the sheet
//   node tools/pixel_font.mjs [--out <frontend folder>]
// The output depends on the source alone, so running it again gives the same bytes.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { PNG } from 'pngjs';
import { createFont } from 'fonteditor-core';
import { GlyphSource } from './pixel_glyphs.mjs';

export const CellWidth = 12;
export const CellHeight = 13;
export const CellsPerRow = 16;
export const FirstCode = 32;
export const LastCode = 255;
export const SheetWidth = CellWidth * CellsPerRow; // 192
export const SheetHeight = CellHeight * 14; // 182
const UnitsPerPixel = 100;
const Ascent = 1100;
const Descent = 200;
// 2026-01-01 as a fixed creation date, so the font's bytes do not follow the clock. The
// writer counts from its own 1904 epoch (-2077545600000 ms), not the true one
// (-2082844800000 ms), so the value is shifted to land on the intended day.
const FontDate = Date.UTC(2026, 0, 1) + 2082844800000 - 2077545600000;

const cp1251 = new TextDecoder('windows-1251');

// The character of each Windows-1251 code this font draws (152 has none).
export const FontCodes = (() => {
  const codes = new Map();
  for (let c = FirstCode; c <= LastCode; c++) {
    const ch = cp1251.decode(Uint8Array.of(c));
    if (ch !== '\u0098') codes.set(c, ch);
  }
  return codes;
})();

const codeOfChar = new Map([...FontCodes].map(([code, ch]) => [ch, code]));

// Parses the source into { rows, top, width } per code.
function parseSource(text) {
  const byChar = new Map();
  for (const block of text.split(/\n\s*\n/)) {
    const lines = block.split('\n').filter((l) => l.length > 0);
    if (!lines.length) continue;
    const [ch, topText, ...opts] = lines[0].split(' ');
    if (byChar.has(ch)) throw new Error(`glyph ${ch} drawn twice`);
    let width;
    let base;
    for (const o of opts) {
      if (o.startsWith('w')) width = Number(o.slice(1));
      else if (o.startsWith('=')) base = o.slice(1);
      else throw new Error(`glyph ${ch}: unknown option ${o}`);
    }
    // A last row "=X" appends the rows of X below the marks drawn above it.
    const rows = lines.slice(1);
    if (rows.length && rows.at(-1).startsWith('=')) base = rows.pop().slice(1);
    byChar.set(ch, { rows, top: Number(topText), width, base });
  }
  const resolve = (g, depth = 0) => {
    if (g.base === undefined) return g;
    const base = byChar.get(g.base);
    if (!base || depth > 4) throw new Error(`glyph base ${g.base} missing`);
    resolve(base, depth + 1);
    g.rows = [...g.rows, ...base.rows];
    if (g.width === undefined) g.width = base.width;
    g.base = undefined;
    return g;
  };
  for (const g of byChar.values()) resolve(g);
  return byChar;
}

// The 12 x 13 cell of every code as 0/1 values, row by row.
export function glyphCells(source = GlyphSource) {
  const byChar = parseSource(source);
  const cells = new Map();
  for (const [code, ch] of FontCodes) {
    const cell = new Uint8Array(CellWidth * CellHeight);
    cells.set(code, cell);
    const g = byChar.get(ch);
    if (ch === ' ' || ch === '\u00a0') {
      if (g) throw new Error('the space cells stay empty');
      continue;
    }
    if (!g) throw new Error(`no glyph for code ${code} (${ch})`);
    let first = Infinity;
    let last = -1;
    for (const r of g.rows) {
      if (!/^[#.]+$/.test(r)) throw new Error(`glyph ${ch}: bad row "${r}"`);
      if (r.includes('#')) {
        first = Math.min(first, r.indexOf('#'));
        last = Math.max(last, r.lastIndexOf('#'));
      }
    }
    const width = g.width ?? Math.min(10, Math.max(6, last - first + 3));
    const dx = width - 1 - last;
    if (dx + first < 0 || g.top + g.rows.length > CellHeight) throw new Error(`glyph ${ch} leaves its cell`);
    g.rows.forEach((r, y) => {
      for (let x = 0; x < r.length; x++) if (r[x] === '#') cell[(g.top + y) * CellWidth + x + dx] = 1;
    });
  }
  return cells;
}

// The sheet's alpha mask (0 or 1 per pixel, 192 x 182).
export function sheetMask(cells = glyphCells()) {
  const mask = new Uint8Array(SheetWidth * SheetHeight);
  for (const [code, cell] of cells) {
    const n = code - FirstCode;
    const ox = CellWidth * (n % CellsPerRow);
    const oy = CellHeight * Math.floor(n / CellsPerRow);
    for (let y = 0; y < CellHeight; y++)
      for (let x = 0; x < CellWidth; x++) mask[(oy + y) * SheetWidth + ox + x] = cell[y * CellWidth + x];
  }
  return mask;
}

// The advance table of any sheet: 1 + the rightmost opaque column of each cell, 0 when empty.
export function widthsFromMask(mask) {
  const widths = [];
  for (let n = 0; n <= LastCode - FirstCode; n++) {
    const ox = CellWidth * (n % CellsPerRow);
    const oy = CellHeight * Math.floor(n / CellsPerRow);
    let w = 0;
    for (let y = 0; y < CellHeight; y++)
      for (let x = 0; x < CellWidth; x++) if (mask[(oy + y) * SheetWidth + ox + x]) w = Math.max(w, x + 1);
    widths.push(w);
  }
  return widths;
}

export function sheetPng(mask) {
  const png = new PNG({ width: SheetWidth, height: SheetHeight });
  for (let i = 0; i < mask.length; i++) {
    const on = mask[i] ? 255 : 0;
    png.data.set([on, on, on, on], i * 4);
  }
  return PNG.sync.write(png, { colorType: 6, deflateLevel: 9 });
}

// One rectangle per horizontal run of pixels; the cell's top edge lies at the ascent.
function cellContours(cell) {
  const contours = [];
  for (let y = 0; y < CellHeight; y++) {
    for (let x = 0; x < CellWidth; ) {
      if (!cell[y * CellWidth + x]) {
        x++;
        continue;
      }
      const start = x;
      while (x < CellWidth && cell[y * CellWidth + x]) x++;
      const x0 = start * UnitsPerPixel;
      const x1 = x * UnitsPerPixel;
      const y1 = Ascent - y * UnitsPerPixel;
      const y0 = y1 - UnitsPerPixel;
      // Clockwise, as TrueType wants outer contours.
      contours.push([
        { x: x0, y: y0, onCurve: true },
        { x: x0, y: y1, onCurve: true },
        { x: x1, y: y1, onCurve: true },
        { x: x1, y: y0, onCurve: true },
      ]);
    }
  }
  return contours;
}

function bounds(contours) {
  if (!contours.length) return { xMin: 0, yMin: 0, xMax: 0, yMax: 0 };
  const pts = contours.flat();
  return {
    xMin: Math.min(...pts.map((p) => p.x)),
    yMin: Math.min(...pts.map((p) => p.y)),
    xMax: Math.max(...pts.map((p) => p.x)),
    yMax: Math.max(...pts.map((p) => p.y)),
  };
}

export function fontTtf(cells, widths) {
  const font = createFont();
  const ttf = font.get();
  ttf.head = { ...ttf.head, unitsPerEm: 1300, created: FontDate, modified: FontDate, fontRevision: 1 };
  ttf.hhea = { ...ttf.hhea, ascent: Ascent, descent: -Descent, lineGap: 0 };
  ttf['OS/2'] = {
    ...ttf['OS/2'],
    sTypoAscender: Ascent,
    sTypoDescender: -Descent,
    sTypoLineGap: 0,
    usWinAscent: Ascent,
    usWinDescent: Descent,
    achVendID: 'VRMU',
    usWeightClass: 400,
  };
  ttf.name = {
    fontFamily: 'VormuPixel',
    fontSubFamily: 'Regular',
    uniqueSubFamily: 'VormuPixel Regular',
    version: 'Version 1.0',
    postScriptName: 'VormuPixel',
    fullName: 'VormuPixel',
  };
  ttf.post = { ...ttf.post, underlinePosition: -100, underlineThickness: 100, format: 2 };
  ttf.glyf = [{ contours: [], xMin: 0, yMin: 0, xMax: 0, yMax: 0, advanceWidth: 400, leftSideBearing: 0, name: '.notdef' }];
  for (const [code, ch] of FontCodes) {
    const contours = cellContours(cells.get(code));
    const w = widths[code - FirstCode];
    const b = bounds(contours);
    ttf.glyf.push({
      contours,
      ...b,
      advanceWidth: w === 0 ? 400 : UnitsPerPixel * (w + 1),
      leftSideBearing: b.xMin,
      name: 'uni' + ch.codePointAt(0).toString(16).toUpperCase().padStart(4, '0'),
      unicode: [ch.codePointAt(0)],
    });
  }
  font.set(ttf);
  return Buffer.from(font.write({ type: 'ttf', hinting: false, kerning: false }));
}

export function widthsModule(widths) {
  const rows = [];
  for (let i = 0; i < widths.length; i += 16) rows.push('  ' + widths.slice(i, i + 16).join(', ') + ',');
  return `// Generated by tools/pixel_font.mjs from the glyph sheet; do not edit.
// Advance width in pixels of each glyph code 32..255 (index code - 32): 1 + the rightmost
// opaque column of its cell, 0 for an empty cell.
export const GLYPH_WIDTHS = [
${rows.join('\n')}
];
`;
}

// Everything the generator writes, by path under the frontend folder.
export function fontFiles() {
  const cells = glyphCells();
  const mask = sheetMask(cells);
  const widths = widthsFromMask(mask);
  return {
    'src/assets/font-glyphs.png': sheetPng(mask),
    'src/assets/VormuPixel.ttf': fontTtf(cells, widths),
    'src/font/glyph_widths.js': Buffer.from(widthsModule(widths)),
  };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const outIndex = process.argv.indexOf('--out');
  const root = outIndex > 0 ? process.argv[outIndex + 1] : path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
  for (const [rel, bytes] of Object.entries(fontFiles())) {
    const file = path.join(root, rel);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(`${file}.tmp`, bytes);
    fs.renameSync(`${file}.tmp`, file);
  }
}
