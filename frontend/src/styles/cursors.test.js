// The page's cursors: every rule of the style sheet that sets one names a page cursor, and
// each page cursor is an embedded picture with a standard cursor after it.
import fs from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';

const srcDir = path.resolve(__dirname, '..');
const sheets = fs
  .readdirSync(srcDir, { recursive: true })
  .filter((f) => f.endsWith('.css'))
  .map((f) => [f, fs.readFileSync(path.join(srcDir, f), 'utf8')]);
const defined = new Map(
  [...fs.readFileSync(path.join(srcDir, 'styles/base.css'), 'utf8').matchAll(/(--cursor-[a-z-]+):\s*([^;]+);/g)].map((m) => [m[1], m[2]]),
);

describe('cursors', () => {
  it('every cursor rule names a page cursor', () => {
    const bare = [];
    for (const [file, text] of sheets)
      for (const m of text.matchAll(/(?<![-\w])cursor:\s*([^;}]+)/g)) {
        const name = /^var\((--cursor-[a-z-]+)\)$/.exec(m[1].trim())?.[1];
        if (!name || !defined.has(name)) bare.push(`${file}: ${m[0]}`);
      }
    expect(bare).toEqual([]);
  });

  it('each page cursor is its picture with a standard fallback', () => {
    const cases = [
      ['--cursor-default', 'cursor.png', '2 2', 'default'],
      ['--cursor-pointer', 'cursor.png', '2 2', 'pointer'],
      ['--cursor-text', 'cursor.png', '2 2', 'text'],
      ['--cursor-copy', 'cursor.png', '2 2', 'copy'],
      ['--cursor-not-allowed', 'cursor.png', '2 2', 'not-allowed'],
      ['--cursor-move', 'cursor-drag.png', '16 16', 'move'],
    ];
    expect([...defined.keys()].sort()).toEqual(cases.map((c) => c[0]).sort());
    for (const [name, picture, spot, fallback] of cases)
      expect(defined.get(name), name).toBe(`url('../assets/art/${picture}?inline') ${spot}, ${fallback}`);
  });
});
