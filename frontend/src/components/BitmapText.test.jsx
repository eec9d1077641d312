import { Activity, StrictMode, act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import BitmapText from './BitmapText.jsx';
import { measureBitmapText } from '../font/bitmap_font.js';
import { readPixelText } from '../../tests/support/pixel_text.js';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;
let roots = [];
function draw(node) {
  const host = document.createElement('div');
  document.body.append(host);
  const root = createRoot(host);
  act(() => root.render(node));
  roots.push([root, host]);
  return host;
}
afterEach(() => {
  for (const [root, host] of roots) {
    act(() => root.unmount());
    host.remove();
  }
  roots = [];
});

const boxWidths = (host) => Array.from(host.querySelectorAll('.bitmap-char, .bitmap-space')).map((el) => parseFloat(getComputedStyle(el).width));
const look = (el) => getComputedStyle(el);
const sum = (xs) => xs.reduce((a, b) => a + b, 0);

describe('BitmapText', () => {
  it.each([
    ['Игрок', 'Игрок'],
    ['Ёлка №5 — «да»…', 'Ёлка №5 - "да"...'],
    ['é€', '??'],
    ['a😀b', 'a?b'],
    ['<b>x</b><img src=x onerror=alert(1)>', '<b>x</b><img src=x onerror=alert(1)>'],
  ])('draws %j so that it reads back as %j and measures as it draws', (text, back) => {
    for (const scale of [1, 2]) {
      const host = draw(<BitmapText scale={scale}>{text}</BitmapText>);
      expect(readPixelText(host)).toBe(back);
      expect(sum(boxWidths(host))).toBe(measureBitmapText(text, scale));
      expect(host.querySelectorAll('b, img')).toHaveLength(0);
    }
  });

  it('closes a word after each space, so two spaces make three words', () => {
    const host = draw(<BitmapText>{'a  b'}</BitmapText>);
    const words = Array.from(host.querySelectorAll('.bitmap-word')).map((w) => w.children.length);
    expect(words).toEqual([2, 1, 1]);
    expect(host.querySelectorAll('wbr')).toHaveLength(2);
  });

  it('draws an empty text as an empty element and a control character as a blank 13-wide box', () => {
    const empty = draw(<BitmapText scale={1}>{''}</BitmapText>);
    expect(empty.querySelector('.bitmap-text').children).toHaveLength(0);
    const tab = draw(<BitmapText scale={1}>{'\t'}</BitmapText>);
    expect(boxWidths(tab)).toEqual([13]);
  });

  it('scales the box and its mask together and paints in the colour', () => {
    const host = draw(<BitmapText scale={2} color="#c0a060" className="bitmap-wrap extra">{'A'}</BitmapText>);
    const box = host.querySelector('.bitmap-char');
    expect([look(box).height, look(box).backgroundColor]).toEqual(['26px', 'rgb(192, 160, 96)']);
    expect(host.querySelector('.bitmap-text').className).toBe('bitmap-text bitmap-wrap extra');
  });

  it('takes a colour only in a colour notation, so nothing else gets into the boxes', () => {
    const host = draw(<BitmapText scale={1} color={'red"><img src=x onerror=alert(1)><b x="'}>{'A'}</BitmapText>);
    expect(host.querySelectorAll('img, b')).toHaveLength(0);
    expect(look(host.querySelector('.bitmap-char')).backgroundColor).toBe('rgb(232, 216, 184)');
    const named = draw(<BitmapText scale={1} color="rgba(10, 20, 30, 0.5)">{'A'}</BitmapText>);
    expect(look(named.querySelector('.bitmap-char')).backgroundColor).toBe('rgba(10, 20, 30, 0.5)');
    // A notation the engine refuses to take as a rule still draws its boxes.
    expect(readPixelText(draw(<BitmapText scale={1} color="rgb(">{'A'}</BitmapText>))).toBe('A');
  });

  // WebKit keeps a style-cache entry for every set of declarations an element matched until a
  // minute after it has gone: a box with a style of its own is such a set, so a chat drawing
  // and dropping long lines kept about a kilobyte for each box drawn in that minute.
  it('gives the boxes no style of their own and adds no rule as it draws, whatever the glyph, scale or colour', () => {
    const rules = () => Array.from(document.styleSheets).reduce((n, sheet) => n + sheet.cssRules.length, 0);
    draw(<BitmapText scale={1} color="#2a1a08">{'жж 1'}</BitmapText>);
    const before = rules();
    const host = draw(<BitmapText scale={1} color="#2a1a08">{'ж'.repeat(297) + ' 12'}</BitmapText>);
    const boxes = Array.from(host.querySelectorAll('.bitmap-char, .bitmap-space'));
    expect(boxes).toHaveLength(300);
    expect(host.querySelectorAll('.bitmap-char[style], .bitmap-space[style]')).toHaveLength(0);
    expect(new Set(boxes.map((el) => el.className)).size).toBe(4);
    expect(readPixelText(host)).toBe('ж'.repeat(297) + ' 12');
    // A rule added to a sheet later makes WebKit draw the whole window again.
    const other = draw(<BitmapText scale={2} color="#7a1a10">{'Ёё №\t\u0001'}</BitmapText>);
    expect(rules() - before).toBe(0);
    expect(look(other.querySelector('.bitmap-char')).backgroundColor).toBe('rgb(122, 26, 16)');
    // Rules whose sheet left the head are made again.
    document.head.querySelector('[data-bitmap-glyphs]').remove();
    expect(readPixelText(draw(<BitmapText scale={1}>{'Ж 3'}</BitmapText>))).toBe('Ж 3');
  });

  // React runs a ref's clean-up and set-up again where the element stays: StrictMode's second
  // set-up in development, and hiding under Activity, any number of times.
  it.each([
    ['plain', (n) => n],
    ['under StrictMode', (n) => <StrictMode>{n}</StrictMode>],
  ])('keeps its boxes through redraws and hiding (%s), and gives them up when removed', async (_, wrap) => {
    const host = document.createElement('div');
    document.body.append(host);
    const root = createRoot(host);
    const show = (text, color, mode = 'visible') =>
      act(async () => root.render(wrap(text === null ? null : <Activity mode={mode}>{<BitmapText color={color}>{text}</BitmapText>}</Activity>)));
    await show('ab', '#000');
    const el = host.querySelector('.bitmap-text');
    expect(readPixelText(host)).toBe('ab');
    await show('ab', '#fff');
    await show('abc', '#fff');
    for (let i = 0; i < 3; i++) {
      await show('abc', '#fff', 'hidden');
      await show('abc', '#fff');
    }
    expect([host.querySelector('.bitmap-text'), readPixelText(host)]).toEqual([el, 'abc']);
    await show(null);
    expect(el.childNodes).toHaveLength(0);
    act(() => root.unmount());
    host.remove();
  });

  // Removed while hidden, a text gets no second clean-up: its boxes go when the page next
  // draws or removes any pixel text.
  it('gives the boxes up of a text removed while hidden under Activity', async () => {
    const host = document.createElement('div');
    document.body.append(host);
    const root = createRoot(host);
    const show = (mode, text) =>
      act(async () => root.render(<Activity mode={mode}>{text && <BitmapText>{text}</BitmapText>}</Activity>));
    await show('visible', 'ab');
    const el = host.querySelector('.bitmap-text');
    await show('hidden', 'ab');
    expect(readPixelText(el)).toBe('ab');
    await show('hidden', null);
    expect(el.isConnected).toBe(false);
    const other = draw(<BitmapText>cd</BitmapText>);
    await act(async () => {});
    expect(el.childNodes).toHaveLength(0);
    expect(readPixelText(other)).toBe('cd');
    act(() => root.unmount());
    host.remove();
  });
});
