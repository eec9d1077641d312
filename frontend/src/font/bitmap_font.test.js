import { describe, expect, it, vi } from 'vitest';
import { readPixelText } from '../../tests/support/pixel_text.js';
import {
  bitmapGlyphCode,
  fitBitmapText,
  glyphBox,
  measureBitmapText,
  normalizeBitmapText,
} from './bitmap_font.js';
import { GLYPH_WIDTHS } from './glyph_widths.js';

// Every read of the width table is counted; past the budget a read throws, so work that grows
// faster than the text ends the test at once instead of running for minutes.
const tableReads = vi.hoisted(() => ({ count: 0, budget: Infinity }));
vi.mock('./glyph_widths.js', async (importOriginal) => {
  const { GLYPH_WIDTHS: table } = await importOriginal();
  const counted = new Proxy(table, {
    get(target, key, receiver) {
      if (typeof key === 'string' && /^\d+$/.test(key) && ++tableReads.count > tableReads.budget)
        throw new Error(`more than ${tableReads.budget} glyph width reads`);
      return Reflect.get(target, key, receiver);
    },
  });
  return { GLYPH_WIDTHS: counted };
});

const width = (ch) => GLYPH_WIDTHS[ch.charCodeAt(0) - 32];

describe('glyph codes and normalisation', () => {
  it.each([
    ['A', 65],
    ['\t', 9],
    ['А', 192],
    ['я', 255],
    ['Ё', 168],
    ['ё', 184],
    ['№', 185],
    ['é', 63],
    ['€', 63],
    ['\u00ff', 63],
    ['😀', 63],
  ])('%j is glyph %i', (ch, code) => expect(bitmapGlyphCode(ch)).toBe(code));

  it('replaces ellipsis, dashes, curly quotes, guillemets and no-break spaces', () => {
    expect(normalizeBitmapText('a…b—c–d‘e’f‚g“h”i„j«k»l\u00a0m')).toBe('a...b-c-d\'e\'f\'g"h"i"j"k"l m');
  });
});

describe('widths the views rely on', () => {
  it('keeps every drawn glyph between 6 and 10 and the telling rows', () => {
    GLYPH_WIDTHS.forEach((w, i) => {
      if (![0, 120, 128].includes(i)) expect(w, `code ${i + 32}`).toBeGreaterThanOrEqual(6);
      expect(w).toBeLessThanOrEqual(10);
    });
    const rows = {
      6: "'",
      7: '),.:;1I`}',
      8: '!(7J[]ij{|Яггрокя',
      9: '02345689ИБа*\u2022ё',
      10: '?AMWamwАжЁ',
    };
    for (const [w, chars] of Object.entries(rows))
      for (const ch of chars) {
        const code = ch === '\u2022' ? 149 : bitmapGlyphCode(ch);
        expect(GLYPH_WIDTHS[code - 32], ch).toBe(Number(w));
      }
    expect(width(' ')).toBe(0);
  });
});

describe('measureBitmapText and fitBitmapText', () => {
  it.each([
    ['Игрок', 1, 46],
    ['Игрок', 2, 92],
    ['Игрок 1', 1, 58],
    ['', 1, 0],
    ['  ', 2, 16],
    ['é€', 1, 22],
    ['\t\n', 1, 26],
    ['…', 1, 24],
    ['😀', 1, 11],
  ])('measures %j at scale %i as %i', (text, scale, px) => expect(measureBitmapText(text, scale)).toBe(px));

  const two = 'Замок Ветров';
  const firstWordAndDots = measureBitmapText('Замок...');
  it.each([
    ['a text that fits stays unchanged', two, measureBitmapText(two), two],
    ['white space before the ellipsis goes', two, firstWordAndDots + 3, 'Замок...'],
    ['below the ellipsis alone', two, 23, '...'],
    ['exactly the ellipsis', two, 24, '...'],
    ['an empty text', '', 0, ''],
  ])('%s', (_, text, max, result) => expect(fitBitmapText(text, max)).toBe(result));

  it('never exceeds the width, at any scale', () => {
    for (const scale of [1, 2])
      for (let max = 0; max < 200; max += 7) {
        const fitted = fitBitmapText('Гераника богата и щедра', max, scale);
        if (fitted !== '...') expect(measureBitmapText(fitted, scale)).toBeLessThanOrEqual(max);
      }
  });

  it('shortens a text with a character beyond the plane by whole characters or one "?"', () => {
    const t = 'ab😀cd';
    expect(measureBitmapText(t)).toBe(measureBitmapText('ab?cd'));
    const fitted = fitBitmapText(t, measureBitmapText('ab?...'));
    expect(measureBitmapText(fitted)).toBeLessThanOrEqual(measureBitmapText('ab?...'));
  });
});

describe('fitBitmapText against shortening by measuring every prefix', () => {
  // The shortening as first written: every prefix from the longest down, each measured whole.
  function fitByEveryPrefix(text, maxWidth, scale = 1) {
    const s = String(text);
    if (measureBitmapText(s, scale) <= maxWidth) return s;
    for (let n = s.length; n >= 1; n--) {
      const candidate = s.slice(0, n).trimEnd() + '...';
      if (measureBitmapText(candidate, scale) <= maxWidth) return candidate;
    }
    return '...';
  }

  it.each([
    ['two words', 'Замок Ветров'],
    ['runs of white space of every kind', 'a  b\t\tc\u00a0d\u3000\u3000e\ufeff f \n'],
    ['leading white space', '   Гарнизон'],
    ['a pair beyond the plane and a lone half', 'ab😀c\ud83d😀 d\ude00e'],
    ['characters normalised to another width', 'Ох…ну—«да» №1‘'],
    ['glyphs of the fallback width', '\u0001\u0002ab\u0003'],
    ['a text without letters', '        '],
  ])('%s: the same result at every width and scale', (_, text) => {
    for (const scale of [1, 2, 1.5, 0.3]) {
      const whole = measureBitmapText(text, scale);
      for (let max = -1; max <= whole + 2; max += scale === 0.3 ? 0.1 : 1)
        expect(fitBitmapText(text, max, scale), `scale ${scale}, width ${max}`).toBe(fitByEveryPrefix(text, max, scale));
    }
  });

  it('fits a title of 32,000 characters with a few reads of the width table per character', () => {
    const title = 'Гераника богата и щедра, Ёж № 7 😀 '.repeat(1000).slice(0, 32000);
    const max = 274 - measureBitmapText('В комнате:  (2/8)');
    const want = fitByEveryPrefix(title.slice(0, 400), max);
    tableReads.count = 0;
    tableReads.budget = 10 * title.length;
    try {
      expect(fitBitmapText(title, max)).toBe(want);
    } finally {
      tableReads.budget = Infinity;
    }
    expect(want.endsWith('...')).toBe(true);
  });
});

describe('glyph boxes', () => {
  it('places the mask on the cell and scales box and mask together', () => {
    const a = glyphBox(bitmapGlyphCode('Ё'), 1);
    expect(a).toEqual({ width: 11, height: 13, maskX: -96, maskY: -104, maskWidth: 192, maskHeight: 182 });
    const b = glyphBox(bitmapGlyphCode('Ё'), 2);
    expect(b).toEqual({ width: 22, height: 26, maskX: -192, maskY: -208, maskWidth: 384, maskHeight: 364 });
    expect(glyphBox(9, 1)).toMatchObject({ width: 13, maskX: -0, maskY: -0 });
  });

  it('reads back as the text through the test helper, at both scales', () => {
    const text = 'Ё №5: Игрок-1 "Ok"';
    for (const scale of [1, 2]) {
      const root = document.createElement('span');
      for (const ch of normalizeBitmapText(text)) {
        const el = document.createElement('span');
        if (ch === ' ') el.className = 'bitmap-space';
        else {
          const box = glyphBox(bitmapGlyphCode(ch), scale);
          el.className = 'bitmap-char';
          el.setAttribute(
            'style',
            `width:${box.width}px;-webkit-mask-position:${box.maskX}px ${box.maskY}px;mask-size:${box.maskWidth}px ${box.maskHeight}px`,
          );
        }
        root.append(el);
      }
      expect(readPixelText(root)).toBe(text);
    }
  });
});
