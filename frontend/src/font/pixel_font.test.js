// The committed font files against the pixel source they are generated from.
import fs from 'node:fs';
import path from 'node:path';
import * as fontkit from 'fontkit';
import { PNG } from 'pngjs';
import { describe, expect, it } from 'vitest';
import { FontCodes, fontFiles, glyphCells, sheetMask, widthsFromMask } from '../../tools/pixel_font.mjs';
import { GLYPH_WIDTHS } from './glyph_widths.js';

const root = path.resolve(__dirname, '../..');
const committed = (rel) => fs.readFileSync(path.join(root, rel));
const cells = glyphCells();

describe('glyph sheet', () => {
  const png = PNG.sync.read(committed('src/assets/font-glyphs.png'));

  it('is the pixel source, white and fully opaque or fully transparent', () => {
    expect([png.width, png.height]).toEqual([192, 182]);
    const mask = sheetMask(cells);
    const alpha = Uint8Array.from({ length: mask.length }, (_, i) => png.data[i * 4 + 3]);
    expect(new Set(alpha)).toEqual(new Set([0, 255]));
    for (let i = 0; i < mask.length; i++) {
      if (alpha[i] !== mask[i] * 255) throw new Error(`pixel ${i % 192},${Math.floor(i / 192)} differs`);
      if (alpha[i]) expect([...png.data.subarray(i * 4, i * 4 + 3)]).toEqual([255, 255, 255]);
    }
  });

  it('has the width table of its own pixels', () => {
    const mask = Uint8Array.from({ length: 192 * 182 }, (_, i) => (png.data[i * 4 + 3] ? 1 : 0));
    expect(GLYPH_WIDTHS).toEqual(widthsFromMask(mask));
    expect(GLYPH_WIDTHS).toHaveLength(224);
  });
});

describe('VormuPixel.ttf', () => {
  const font = fontkit.create(committed('src/assets/VormuPixel.ttf'));

  it('has the metrics of the bitmap at 13 pixels', () => {
    expect(font.unitsPerEm).toBe(1300);
    expect([font.ascent, font.descent, font.lineGap]).toEqual([1100, -200, 0]);
    expect(font.numGlyphs).toBe(224);
    expect(font.familyName).toBe('VormuPixel');
    const [hi, lo] = font.head.created;
    expect(new Date((hi * 2 ** 32 + (lo >>> 0) - 2082844800) * 1000).toISOString()).toBe('2026-01-01T00:00:00.000Z');
    expect(font.glyphForCodePoint(0x20).advanceWidth).toBe(400);
    expect(font.glyphForCodePoint('*'.codePointAt(0)).advanceWidth).toBe(1000);
    expect(font.glyphForCodePoint(0x2022).advanceWidth).toBe(1000);
    expect(font.glyphForCodePoint('И'.codePointAt(0)).advanceWidth).toBe(1000);
  });

  // Every character of Windows-1251 maps to its cell, advances like its box, and its outline
  // filled at the pixel centres (non-zero winding) is the cell.
  it('draws each cell as squares of 100 units', () => {
    const inside = (polys, px, py) => {
      let winding = 0;
      for (const poly of polys)
        for (let i = 0; i < poly.length; i++) {
          const [x0, y0] = poly[i];
          const [x1, y1] = poly[(i + 1) % poly.length];
          if (y0 <= py && y1 > py && (x1 - x0) * (py - y0) - (px - x0) * (y1 - y0) > 0) winding++;
          else if (y0 > py && y1 <= py && (x1 - x0) * (py - y0) - (px - x0) * (y1 - y0) < 0) winding--;
        }
      return winding !== 0;
    };
    for (const [code, ch] of FontCodes) {
      const glyph = font.glyphForCodePoint(ch.codePointAt(0));
      expect(glyph.id, ch).not.toBe(0);
      const w = GLYPH_WIDTHS[code - 32];
      expect(glyph.advanceWidth, ch).toBe(w ? 100 * (w + 1) : 400);
      const polys = [];
      for (const c of glyph.path.commands) {
        if (c.command === 'moveTo') polys.push([c.args]);
        else if (c.command === 'lineTo') polys.at(-1).push(c.args);
        else if (c.command !== 'closePath') throw new Error(`${ch}: curve in a pixel outline`);
      }
      const cell = cells.get(code);
      for (let y = 0; y < 13; y++)
        for (let x = 0; x < 12; x++) {
          const on = inside(polys, x * 100 + 50, 1100 - y * 100 - 50);
          if (on !== Boolean(cell[y * 12 + x])) throw new Error(`${ch}: pixel ${x},${y} differs`);
        }
    }
  });
});

it('regenerates the committed files byte for byte', () => {
  for (const [rel, bytes] of Object.entries(fontFiles())) expect(Buffer.compare(bytes, committed(rel)), rel).toBe(0);
});
