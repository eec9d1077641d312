// The first pictures against the style sheet: every picture the login window's elements are
// drawn from (the rules they match, and their images) is fetched before the window is made.
import fs from 'node:fs';
import path from 'node:path';
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { describe, expect, it } from 'vitest';
import { FirstPictures } from '../first_frame.js';
import LoginWindow from './LoginWindow.jsx';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

const srcDir = path.resolve(__dirname, '..');

// [selector list, declarations] of every style rule of the page's sheets, at-rule blocks
// (media, supports) opened; keyframes and font faces left out.
function styleRules(css) {
  const rules = [];
  const walk = (text) => {
    let i = 0;
    while (i < text.length) {
      const open = text.indexOf('{', i);
      if (open < 0) break;
      const prelude = text.slice(i, open).trim();
      let depth = 1;
      let close = open + 1;
      for (; depth > 0; close += 1) depth += text[close] === '{' ? 1 : text[close] === '}' ? -1 : 0;
      const body = text.slice(open + 1, close - 1);
      if (/^@(media|supports)/.test(prelude)) walk(body);
      else if (!prelude.startsWith('@')) rules.push([prelude, body]);
      i = close;
    }
  };
  walk(css.replace(/\/\*[\s\S]*?\*\//g, ''));
  return rules;
}

// Splits a selector list at its top-level commas.
function selectors(list) {
  const out = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < list.length; i += 1) {
    if (list[i] === '(') depth += 1;
    else if (list[i] === ')') depth -= 1;
    else if (list[i] === ',' && depth === 0) {
      out.push(list.slice(start, i));
      start = i + 1;
    }
  }
  return [...out, list.slice(start)].map((s) => s.trim());
}

const sheets = fs
  .readdirSync(srcDir, { recursive: true })
  .filter((f) => f.endsWith('.css'))
  .map((f) => fs.readFileSync(path.join(srcDir, f), 'utf8'))
  .join('\n');
const rules = styleRules(sheets);
// Custom properties that hold a picture, so that var(--x) resolves to it.
const pictureVars = new Map(
  rules.flatMap(([, body]) => [...body.matchAll(/(--[\w-]+)\s*:([^;]*url\([^;]*)/g)].map((m) => [m[1], m[2]])),
);
// Pictures a declaration block draws from: fetched files only (inlined ones come with the sheet).
function pictures(body) {
  const text = body.replace(/var\((--[\w-]+)[^)]*\)/g, (m, name) => pictureVars.get(name) ?? m);
  return [...text.matchAll(/url\(\s*['"]?([^'")]+)['"]?\s*\)/g)]
    .map((m) => m[1])
    .filter((u) => !u.startsWith('data:') && !u.includes('?inline'));
}
const fileName = (u) => u.split(/[?#]/)[0].split('/').pop();

function drawnFrom(root) {
  const els = [root, ...root.querySelectorAll('*')];
  const found = new Set(els.filter((el) => el instanceof HTMLImageElement).map((el) => fileName(el.getAttribute('src'))));
  for (const [list, body] of rules) {
    const urls = pictures(body);
    if (!urls.length) continue;
    // What a pseudo-element draws belongs to its element.
    const matched = selectors(list).some((s) => {
      const bare = s.replace(/::[-\w]+(\([^)]*\))?/g, '') || '*';
      return els.some((el) => el.matches(bare));
    });
    if (matched) urls.forEach((u) => found.add(fileName(u)));
  }
  return [...found].sort();
}

describe('the first pictures', () => {
  it.each([
    ['the login window', {}],
    ['the login window with the offline note and its retry', { offlineNote: 'Нет связи', onRetry: () => {} }],
  ])('hold every picture %s is drawn from', async (what, props) => {
    const host = document.createElement('div');
    document.body.append(host);
    const root = createRoot(host);
    await act(() => root.render(<LoginWindow onAuthed={() => {}} onQuit={() => {}} {...props} />));
    const drawn = drawnFrom(host.querySelector('.login-backdrop'));
    expect(drawn).toContain('btn-tile.png');
    expect(drawn.filter((name) => !FirstPictures.map(fileName).includes(name))).toEqual([]);
    await act(() => root.unmount());
    host.remove();
  });
});
