// A long list draws only the entries near what is seen: every entry keeps an element with its
// key (`data-entry-key`), but an entry far from the view is an empty box, of the height it had
// when last drawn (the global chat's lines, found near by their measure) or of the one row
// height (the players panel's and the rooms list's rows, found near by their index,
// `useNearRows`). A full chat is about 11,000 elements drawn in full, 300 players about 8 MiB of
// rows; this keeps a few views' worth.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { flushSync } from 'react-dom';

// A line that comes walks the entries several times. The walks are index loops that make no
// iterator, array or closure per entry: in the web view what each line leaves for the collector
// adds up to memory the web process keeps once the chat is full.

// An entry element's key, undefined for an element that is not an entry. The attribute, not
// `dataset`: no map object per element for the walks to reach it through.
export const entryKeyOf = (el) => el.getAttribute('data-entry-key') ?? undefined;

// Entries within this many views above and below what is seen are drawn in full.
export const NearViews = 1;

// The index of the first child whose bottom lies below `y` (or at it, with `orAt`); the
// number of children when none does. The entries stand one under another, so their bottoms
// only grow down the list: a line that comes reads the layout of a few of them, not of every
// line of a full chat.
function firstEndingBelow(list, y, orAt) {
  let lo = 0;
  let hi = list.children.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    const el = list.children[mid];
    const bottom = el.offsetTop + el.offsetHeight;
    if (orAt ? bottom >= y : bottom > y) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

// The keys of the entry elements that lie within `margin` pixels of any of `views` ({top,
// height}, in the list's scroll coordinates). The list is the offset parent of its entries.
export function keysNear(list, views, margin) {
  const near = new Set();
  for (const v of views) {
    const end = v.top + v.height + margin;
    for (let i = firstEndingBelow(list, v.top - margin, true); i < list.children.length; i++) {
      const el = list.children[i];
      if (el.offsetTop > end) break;
      const key = entryKeyOf(el);
      if (key !== undefined) near.add(key);
    }
  }
  return near;
}

// The keys to draw in full for the view as it is and any `views` beside it, with the `keep`
// keys drawn wherever they are; null when that would turn no entry into a box or back, unless
// `laidOut` (the list has just been laid out: what is near is known from now on).
// `far.has(key)` tells whether an entry stands as a box as the list is drawn, `measured(key)`
// whether it has a height to stand at.
export function nearForView(list, { views = [], keep = [], far, measured, laidOut = false }) {
  const seen = { top: list.scrollTop, height: list.clientHeight };
  const next = keysNear(list, [seen, ...views], list.clientHeight * NearViews);
  for (const key of keep) if (key !== null && key !== undefined) next.add(key);
  if (laidOut) return next;
  for (let i = 0; i < list.children.length; i++) {
    const el = list.children[i];
    const key = entryKeyOf(el);
    if (key !== undefined && far.has(key) !== (!next.has(key) && measured(key))) return next;
  }
  return null;
}

// The first entry in view and how far its top lies below the view's top: what the view is
// kept on when entries drawn again come out of another height than their boxes had.
export function viewAnchor(list) {
  const top = list.scrollTop;
  // Every child from the first that ends below the view's top ends below it too.
  for (let i = firstEndingBelow(list, top, false); i < list.children.length; i++) {
    const el = list.children[i];
    const key = entryKeyOf(el);
    if (key !== undefined) return { key, offset: el.offsetTop - top };
  }
  return null;
}

export function entryByKey(list, key) {
  for (let i = 0; i < list.children.length; i++) if (entryKeyOf(list.children[i]) === key) return list.children[i];
  return undefined;
}

// The entry that holds the focus and the entries beside it stay drawn wherever the list is
// scrolled: the focus would fall out of the list with its entry, and Tab would skip to what
// follows it.
function focusedKeys(list) {
  const el = document.activeElement;
  const row = el && list.contains(el) ? el.closest('[data-entry-key]') : null;
  return row ? [row.previousElementSibling, row, row.nextElementSibling].map((r) => r?.dataset.entryKey) : [];
}

// The rows of a list whose rows all stand at `rowHeight` px that lie within `margin` pixels of
// the view `{top, height}`: the indices `first` to `last`, as `keysNear` finds them by measure.
export function nearRowRange({ top, height }, rowHeight, margin) {
  return { first: Math.ceil((top - margin) / rowHeight) - 1, last: Math.floor((top + height + margin) / rowHeight) };
}

// The drawn range of a list whose rows are all one height (the players panel, the rooms list).
// A far row is drawn as an element of class `farClass` and `rowHeight` px high, keeping its key.
// `isFar(key, index)` tells a row of this render which it is; until the list has been laid out
// (under the splash) only the first row is drawn. What is near follows from the row's index, the
// view and the row height alone, so a new list (a player came or went) is drawn in one render,
// and nothing of it is measured: the row height is read once a row is drawn, and again when the
// list is scrolled, focused or changes its size. Give `onScroll` and `onFocus` to the list, which
// draw what came near before the frame is painted, as a change of the list's size does.
export function useNearRows(farClass) {
  const listRef = useRef(null);
  // {first, last, keep, top, height, rowHeight}: the range drawn, the keys drawn wherever they
  // are, and what the range was worked out from.
  const [near, setNear] = useState(null);
  const isFar = (key, index) => (near === null ? index > 0 : (index < near.first || index > near.last) && !near.keep.includes(key));

  // `sync` draws before the next paint (from a scroll, a focus or a resize, never a commit).
  const settle = (sync) => {
    const list = listRef.current;
    if (!list || list.clientHeight === 0) return;
    let h = 0;
    for (let i = 0; i < list.children.length && h === 0; i++) {
      const el = list.children[i];
      if (entryKeyOf(el) !== undefined && !el.classList.contains(farClass)) h = el.getBoundingClientRect().height;
    }
    if (h === 0) h = near?.rowHeight ?? 0;
    if (h === 0) return;
    const view = { top: list.scrollTop, height: list.clientHeight };
    const keep = focusedKeys(list);
    const range = nearRowRange(view, h, view.height * NearViews);
    if (
      near &&
      near.rowHeight === h &&
      near.first === range.first &&
      near.last === range.last &&
      near.keep.length === keep.length &&
      near.keep.every((k, i) => k === keep[i])
    )
      return;
    const next = { ...range, keep, rowHeight: h };
    if (sync) flushSync(() => setNear(next));
    else setNear(next);
  };
  const settleNow = useRef(null);
  settleNow.current = settle;
  // Only until a row has been measured: a commit after that changes no row's height.
  useLayoutEffect(() => {
    if (near === null) settle(false);
  });
  useEffect(() => {
    const list = listRef.current;
    if (!list || typeof ResizeObserver === 'undefined') return undefined;
    const watch = new ResizeObserver(() => settleNow.current(true));
    watch.observe(list);
    return () => watch.disconnect();
  }, []);

  return {
    listRef,
    isFar,
    rowHeight: near?.rowHeight ?? 0,
    onScroll: () => settle(true),
    onFocus: () => settle(true),
  };
}
