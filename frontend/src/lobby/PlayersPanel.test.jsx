import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import PlayersPanel from './PlayersPanel.jsx';
import { readPixelText } from '../../tests/support/pixel_text.js';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

// jsdom lays nothing out: here a drawn row is 40 px high, a box as high as its style says, and
// the list shows 400 px.
const RowPx = 40;
const ViewPx = 400;
const heightOf = (li) => (li.classList.contains('player-far') ? parseFloat(li.style.height) || 0 : RowPx);
const topOf = (li) => {
  let top = 0;
  for (let el = li.previousElementSibling; el; el = el.previousElementSibling) top += heightOf(el);
  return top;
};
const scrolled = new WeakMap();
const layout = {
  li: {
    offsetHeight: { get() { return heightOf(this); } },
    offsetTop: { get() { return topOf(this); } },
    getBoundingClientRect: { value() { return { top: topOf(this), height: heightOf(this) }; } },
  },
  ul: {
    clientHeight: { get() { return ViewPx; } },
    scrollHeight: { get() { return Array.from(this.children).reduce((sum, li) => sum + heightOf(li), 0); } },
    scrollTop: {
      get() { return scrolled.get(this) ?? 0; },
      set(top) { scrolled.set(this, Math.max(0, Math.min(top, this.scrollHeight - ViewPx))); },
    },
  },
};
beforeAll(() => {
  for (const [name, props] of Object.entries(layout)) {
    const proto = name === 'li' ? HTMLLIElement.prototype : HTMLUListElement.prototype;
    for (const [prop, d] of Object.entries(props)) Object.defineProperty(proto, prop, { ...d, configurable: true });
  }
});
afterAll(() => {
  for (const [name, props] of Object.entries(layout)) {
    const proto = name === 'li' ? HTMLLIElement.prototype : HTMLUListElement.prototype;
    for (const prop of Object.keys(props)) delete proto[prop];
  }
});

const peer = (n) => `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;
const nameOf = (n) => `P${String(n).padStart(3, '0')}`;
const crowd = (n) => Array.from({ length: n }, (_, i) => ({ peer_id: peer(i), name: nameOf(i) }));
const base = { players: crowd(300), ownName: nameOf(0), friends: [], uiLang: 'ru', onOpenCard: () => {}, onOpenConversation: () => {} };

let mounted = [];
function mount(props = {}) {
  const host = document.createElement('div');
  document.body.append(host);
  const root = createRoot(host);
  act(() => root.render(<PlayersPanel {...base} {...props} />));
  mounted.push([root, host]);
  const list = host.querySelector('.players-list');
  return {
    list,
    update: (more) => act(() => root.render(<PlayersPanel {...base} {...props} {...more} />)),
    scroll: (top) =>
      act(() => {
        list.scrollTop = top;
        list.dispatchEvent(new Event('scroll', { bubbles: true }));
      }),
    search: (text) =>
      act(() => {
        const input = host.querySelector('input[aria-label="Поиск"]');
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, text);
        input.dispatchEvent(new Event('input', { bubbles: true }));
      }),
    // The names drawn, and the rows in view that are blank.
    drawn: () => Array.from(list.querySelectorAll('.player-name'), readPixelText),
    blankInView: () =>
      Array.from(list.children).filter((li) => {
        const top = topOf(li);
        return top + heightOf(li) > list.scrollTop && top < list.scrollTop + ViewPx && !li.querySelector('.player-name');
      }).length,
  };
}
afterEach(() => {
  for (const [root, host] of mounted) {
    act(() => root.unmount());
    host.remove();
  }
  mounted = [];
});

const names = (from, to) => Array.from({ length: to - from }, (_, i) => nameOf(from + i));

describe('PlayersPanel with 300 players', () => {
  it('draws the rows within a view of what is seen, the others as boxes of a drawn row’s height', () => {
    const panel = mount();
    // 10 rows in view and 10 below; the list is as long as 300 rows.
    expect(panel.drawn()).toEqual(names(0, 21));
    expect(panel.list.children).toHaveLength(300);
    expect(panel.list.scrollHeight).toBe(300 * RowPx);
    expect(panel.list.querySelector('.player-far').style.height).toBe(`${RowPx}px`);
  });

  it.each([
    ['scrolled to the middle', (p) => p.scroll(150 * RowPx), names(139, 171)],
    ['scrolled to the end', (p) => p.scroll(300 * RowPx), names(279, 300)],
    ['searched for a far player', (p) => p.search(nameOf(250)), [nameOf(250)]],
    ['a far player became a friend', (p) => p.update({ friends: [nameOf(200)] }), [nameOf(0), nameOf(200), ...names(1, 20)]],
    ['the first 100 left while scrolled to the middle', (p) => (p.scroll(150 * RowPx), p.update({ players: [crowd(1)[0], ...crowd(300).slice(101)] })), names(239, 271)],
    ['a player came in ahead of the others', (p) => p.update({ players: [{ peer_id: peer(500), name: 'Ahead' }, ...base.players] }), [nameOf(0), 'Ahead', ...names(1, 20)]],
  ])('draws the rows in view once %s', (_, change, want) => {
    const panel = mount();
    change(panel);
    expect(panel.drawn()).toEqual(want);
    expect(panel.blankInView()).toBe(0);
    expect(panel.list.scrollHeight).toBe(panel.list.children.length * RowPx);
  });
});

describe('PlayersPanel when players come and go', () => {
  // Each join or leave shifts the rows in view by one: the new list is drawn in one render, no row
  // is measured for it, and only the rows that came into the drawn range are built.
  it.each([
    ['a player came in ahead of the others', (p) => [p[0], { peer_id: peer(500), name: 'Ahead' }, ...p.slice(1)]],
    ['a player in view left', (p) => [...p.slice(0, 5), ...p.slice(6)]],
    ['a far player left', (p) => [...p.slice(0, 200), ...p.slice(201)]],
  ])('%s: no row is measured and at most two rows are built', (_, change) => {
    const panel = mount();
    const reads = { n: 0 };
    const counted = ['offsetTop', 'offsetHeight', 'getBoundingClientRect'].map((prop) => {
      const d = Object.getOwnPropertyDescriptor(HTMLLIElement.prototype, prop);
      const wrap = d.get
        ? { get() { reads.n += 1; return d.get.call(this); } }
        : { value(...a) { reads.n += 1; return d.value.apply(this, a); } };
      Object.defineProperty(HTMLLIElement.prototype, prop, { ...wrap, configurable: true });
      return [prop, d];
    });
    const built = [];
    const watch = new MutationObserver((records) => {
      for (const r of records) for (const n of r.addedNodes) if (n.querySelector?.('.player-name')) built.push(n);
    });
    watch.observe(panel.list, { childList: true });
    try {
      panel.update({ players: change(base.players) });
    } finally {
      for (const [prop, d] of counted) Object.defineProperty(HTMLLIElement.prototype, prop, d);
    }
    act(() => {});
    watch.disconnect();
    expect(reads.n).toBe(0);
    expect(built.length).toBeLessThanOrEqual(2);
    expect(panel.blankInView()).toBe(0);
  });
});
