import { describe, expect, it } from 'vitest';
import { eyePixels } from './EyeIcon.jsx';

// The drawing as rows of characters: o outline, i iris, p pupil, / the stroke.
function picture(open) {
  const rows = Array.from({ length: 7 }, () => Array(11).fill('.'));
  const mark = { '#c0a060': 'o', '#e8d8b8': 'i', '#2a1a08': 'p', '#d08060': '/' };
  for (const p of eyePixels(open)) rows[p.y][p.x] = mark[p.fill];
  return rows.map((r) => r.join(''));
}

describe('EyeIcon', () => {
  it('is the 11 × 7 eye, crossed out while passwords are hidden', () => {
    expect(picture(true)).toEqual([
      '...ooooo...',
      '.oo.....oo.',
      'o...iii...o',
      'o...ipi...o',
      'o...iii...o',
      '.oo.....oo.',
      '...ooooo...',
    ]);
    expect(picture(false)).toEqual([
      '...oooo/./.',
      '.oo.../.oo.',
      'o...i/i...o',
      'o.../pi...o',
      'o../iii...o',
      '.o/.....oo.',
      './.ooooo...',
    ]);
  });
});
