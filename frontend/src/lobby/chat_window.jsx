// A chat list that draws only the lines near its view (the global chat and the room chat): a
// line far from the view stands as an empty box of the height it was last drawn at, or of a
// height guessed from its words at the list's width until it has been drawn; the lines that
// come near are drawn and measured before the frame is painted, and the view is kept on the line
// being read when a line comes out of another height than its box had. A chat line is about one
// glyph box per character: 200 lines at the text limit drawn in full are about 60,000.
import { memo, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import { CELL_HEIGHT, SPACE_WIDTH, measureBitmapText } from '../font/bitmap_font.js';
import { NearViews, entryByKey, entryKeyOf, nearForView, viewAnchor } from './list_window.js';

// After a width change the lines not yet measured at the new width are drawn and measured this
// many at a time, a task each, while their boxes stand at the heights they had before; the
// first slice waits until the width has stood still that long (a page zoom or a window
// dragged wider changes it on every frame).
export const MeasureSliceLines = 12;
const MeasureAfterWidthMs = 100;
// What stands between a line's time and its name, and between its name and its text.
const TimeGapPx = 3;
const NameGapPx = 4;

// The rows a line takes at `width` px as its words flow, the time and the name on its first:
// the height its box stands at until it is drawn near the view.
export function guessLineRows(time, name, text, width) {
  if (!(width > 0)) return 1;
  let rows = 1;
  let x = measureBitmapText(time) + TimeGapPx + measureBitmapText(`${name}:`) + NameGapPx;
  for (const word of text.split(' ')) {
    let w = measureBitmapText(word);
    if (x > 0 && x + w > width) {
      rows += 1;
      x = 0;
    }
    // A word wider than the list breaks inside itself.
    for (; w > width; w -= width) rows += 1;
    x += w + SPACE_WIDTH;
  }
  return rows;
}

// A line far from the view: an empty box of the height it was drawn at, keeping its key (a jump
// finds it) and its mark.
export const FarLine = memo(function FarLine({ lineId, mention, height }) {
  return <div className={mention ? 'msg msg-far msg-mention' : 'msg msg-far'} data-entry-key={lineId} style={{ height }} />;
});

// The window of a chat list (`listRef`, the list of `useFollowedList({ watchSize: false })`,
// whose `follow` and `keepEnd` it takes). Each render the list calls `lay` with its lines, then
// `boxOf` for each line: the height its box stands at, or null when it is drawn in full (then
// `drawnAnew` when the line's element was built anew, so that the commit measures it). `views`
// gives views beside the list's own whose lines are drawn too (a jump's goal), `keep` the keys
// drawn in full wherever they are, `viewHeld` whether the view must not be moved (a smooth
// scroll on its way). `updateNear(sync)` (and `nearUpdate.current`, the latest render's) draws
// what is near the view as it is now: `sync` before the next paint, from a scroll or a frame
// callback, never a commit.
export function useChatWindow({ listRef, follow, keepEnd, views = noViews, keep = noKeys, viewHeld = never }) {
  // The keys of the lines drawn in full (null until the list has been laid out), each line's
  // height when last drawn at the list's present width (and at the width before, kept aside),
  // the last height known of each line at any other width (what its box stands at until it is
  // measured at this one), and the lines that stood as empty boxes at the last commit.
  const [near, setNear] = useState(null);
  const heights = useRef(new Map());
  const heightsWidth = useRef(null);
  const heightsBefore = useRef(null);
  const estimates = useRef(new Map());
  // A line never measured stands at a height guessed from its text (`guessLineRows`) at the
  // present width, a row being as high as the list's line height and a line of one row as the
  // lowest line measured; it is drawn and measured once it comes near the view.
  const guesses = useRef(new Map());
  const rows = useRef({ pitch: 0, first: 0, seen: false });
  const farAtCommit = useRef(new Map());
  // The lines drawn in full only to be measured at the present width, the task that draws the
  // next of them, and whether a width change has lines left to measure.
  const measuring = useRef(new Set());
  const measureTask = useRef(null);
  const measuringWidth = useRef(false);
  const boxHeight = (key) => heights.current.get(key) ?? estimates.current.get(key) ?? guesses.current.get(key);
  // Until the list has been laid out it is taken as wide as the window, which it never is
  // wider than, and, until its style has been read, a row as high as a glyph: a line guessed
  // so comes out no lower than its guess.
  const guessHeight = (time, name, text) => {
    const { pitch, first } = rows.current;
    const row = pitch || CELL_HEIGHT;
    const width = heightsWidth.current > 0 ? heightsWidth.current : window.innerWidth;
    return (first || row) + (guessLineRows(time, name, text, width) - 1) * row;
  };
  // Lines built in full since they were last measured: a line handed back as it was keeps
  // its height, so a commit measures only what changed.
  const unmeasuredLines = useRef(new Set());
  const anchor = useRef(null);
  useEffect(() => () => clearTimeout(measureTask.current), []);

  // This render's lines, their keys, and the guess of a line's height (`guessOf(line, name)`,
  // the name as shown or, left out, as sent); the lines from `tailFrom` on are drawn in full.
  let shown = [];
  let keyOf = null;
  let guessOf = null;
  let tailFrom = 0;
  const farNow = new Map();
  // A line is drawn in full when it is near the view, and a line that comes stands at a guessed
  // height, but for the newest lines of a list that follows its end, which are in view once it
  // has gone there. Until the list has been laid out (under the splash, or not yet made) its
  // view is unknown but no higher than the window: the newest lines whose guesses fill the
  // window's height are drawn, the others stand at their guesses (a full channel of long lines
  // drawn whole would be some 60,000 glyph boxes, made to be taken out at once).
  const lay = (lines, lineKey, guess) => {
    shown = lines;
    keyOf = lineKey;
    guessOf = guess;
    let drawnTail = 0;
    if (near === null) {
      for (let i = lines.length - 1, h = 0; i >= 0 && h < window.innerHeight; i--, drawnTail++) h += guess(lines[i]);
    } else if (follow.current) {
      const list = listRef.current;
      const reach = list ? list.clientHeight * (1 + NearViews) : 0;
      for (let i = lines.length - 1, h = 0; i >= 0 && h < reach; i--, drawnTail++) {
        const line = lines[i];
        h += boxHeight(lineKey(line)) ?? guess(line);
      }
    }
    tailFrom = lines.length - drawnTail;
  };
  // The height the box of `line` (the `index`th, shown under `name`) stands at, or null when it
  // is drawn in full; `always` draws it in full wherever it is.
  const boxOf = (key, index, line, name, always) => {
    let measured = boxHeight(key);
    if (measured === undefined && index < tailFrom) {
      measured = guessOf(line, name);
      guesses.current.set(key, measured);
    }
    const far = near === null ? index < tailFrom : !near.has(key);
    const height = measured !== undefined && far && !always ? measured : null;
    if (height !== null) farNow.set(key, height);
    return height;
  };
  const drawnAnew = (key) => unmeasuredLines.current.add(key);

  // Which lines should be drawn in full for the view as it is; draws them when that changes.
  const updateNear = (sync) => {
    const list = listRef.current;
    if (!list) return;
    if (forgetHeightsAtOtherWidth(list)) measureLater(MeasureAfterWidthMs);
    anchor.current = viewAnchor(list);
    // Nothing is near a list not laid out: its lines have no place yet.
    if (near === null && list.clientHeight === 0) return;
    // What the next render draws as boxes with the near set as it is: a line drawn in full only
    // because it had no height yet (a line that came) would stand as a box at the next render
    // for anything else (a player who comes, a clock tick) and be drawn again after it, unless
    // the near set takes it in now.
    const far = near === null ? farAtCommit.current : { has: (key) => !near.has(key) && boxHeight(key) !== undefined };
    // The lines being measured are drawn in full wherever they are.
    const next = nearForView(list, {
      views: views(),
      keep: [...keep, ...measuring.current],
      far,
      measured: (key) => boxHeight(key) !== undefined,
      laidOut: near === null && list.clientHeight > 0,
    });
    if (!next) return;
    if (sync) flushSync(() => setNear(next));
    else setNear(next);
  };
  const nearUpdate = useRef(null);
  nearUpdate.current = updateNear;
  // The lines wrap by the list's width: heights taken at another width do not hold. A line not
  // measured at the present width (whichever language showed when the width changed) keeps its
  // box at the height it had at the width before, as an estimate, and a line never measured at a
  // guess made anew: the lines near the view are drawn and measured at once, the others measured
  // before later, a few at a time (`measureSome`). The heights of the width before are kept
  // aside whole: the scroll bar comes and goes with a language switch between a long and a short
  // channel.
  const forgetHeightsAtOtherWidth = (list) => {
    const width = list.clientWidth;
    if (width === heightsWidth.current) return false;
    for (const [key, h] of heights.current) if (h > 0) estimates.current.set(key, h);
    const back = heightsBefore.current?.width === width ? heightsBefore.current.heights : new Map();
    heightsBefore.current = { width: heightsWidth.current, heights: heights.current };
    heights.current = back;
    measuringWidth.current = heightsWidth.current > 0 && width > 0;
    heightsWidth.current = width;
    guesses.current.clear();
    // A row is as high at any width.
    if (!rows.current.pitch) {
      const pitch = parseFloat(getComputedStyle(list).lineHeight) || 0;
      rows.current = { pitch, first: rows.current.seen ? rows.current.first : pitch, seen: rows.current.seen };
    }
    return true;
  };
  const seeRow = (h) => {
    const r = rows.current;
    if (h > 0 && (!r.seen || h < r.first)) rows.current = { ...r, first: h, seen: true };
  };
  // The next few lines measured at another width but not at this one are drawn in full for one
  // commit, which measures them; the view is kept on its anchor (or its end) as their boxes
  // change height.
  const measureSome = () => {
    measureTask.current = null;
    const list = listRef.current;
    if (!list) return;
    const batch = new Set();
    for (let i = 0; i < list.children.length && batch.size < MeasureSliceLines; i++) {
      const key = entryKeyOf(list.children[i]);
      if (key === undefined || heights.current.has(key)) continue;
      if (estimates.current.has(key) && farAtCommit.current.has(key)) batch.add(key);
    }
    if (batch.size === 0) measuringWidth.current = false;
    if (batch.size === 0 && measuring.current.size === 0) return;
    measuring.current = batch;
    nearUpdate.current(false);
  };
  const measureLater = (ms = 0) => {
    if (measureTask.current !== null && ms === 0) return;
    clearTimeout(measureTask.current);
    measureTask.current = setTimeout(measureSome, ms);
  };
  // A list that grows or shrinks shows lines that were far: they are drawn before the paint,
  // at the end when the list follows it.
  const keepEndRef = useRef(keepEnd);
  keepEndRef.current = keepEnd;
  useEffect(() => {
    const list = listRef.current;
    if (!list || typeof ResizeObserver === 'undefined') return undefined;
    const watch = new ResizeObserver(() => {
      keepEndRef.current();
      nearUpdate.current(true);
      keepEndRef.current();
    });
    watch.observe(list);
    return () => watch.disconnect();
  }, []);

  // After every commit: measure the lines drawn in full; when a line that stood as a box came
  // out of another height (its name or time changed meanwhile), keep the view on the
  // line it began with; then see what is near.
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list) return;
    const before = farAtCommit.current;
    const widthChanged = forgetHeightsAtOtherWidth(list);
    if (widthChanged) measureLater(MeasureAfterWidthMs);
    let resized = widthChanged;
    for (let i = 0; i < list.children.length; i++) {
      const el = list.children[i];
      const key = entryKeyOf(el);
      if (key === undefined) continue;
      // A line that stands at its height at another width (the language shown meanwhile had
      // the width change) is measured at this one as after a width change.
      if (farNow.has(key)) {
        if (!heights.current.has(key) && estimates.current.has(key)) measuringWidth.current = true;
        continue;
      }
      if (heights.current.has(key) && !unmeasuredLines.current.has(key)) continue;
      const h = el.getBoundingClientRect().height;
      if (before.has(key) && before.get(key) !== h) resized = true;
      heights.current.set(key, h);
      seeRow(h);
      measuring.current.delete(key);
      // A line not laid out (the list under the splash) is measured again.
      if (h > 0) unmeasuredLines.current.delete(key);
    }
    farAtCommit.current = farNow;
    const held = anchor.current && entryByKey(list, anchor.current.key);
    if (resized && follow.current) keepEnd();
    else if (resized && held && !viewHeld()) {
      const moved = held.offsetTop - list.scrollTop - anchor.current.offset;
      if (moved) list.scrollTop += moved;
    }
    // What is kept of lines that have left the list is dropped once it has grown.
    for (const kept of [heights.current, estimates.current, guesses.current, unmeasuredLines.current]) {
      if (kept.size <= 2 * list.children.length + 100) continue;
      const live = new Set(shown.map(keyOf));
      for (const key of kept.keys()) if (!live.has(key)) kept.delete(key);
    }
    updateNear(false);
    if (measuringWidth.current || measuring.current.size > 0) measureLater();
  });

  return { near, lay, boxOf, drawnAnew, guessHeight, updateNear, nearUpdate };
}

const noViews = () => [];
const noKeys = [];
const never = () => false;
