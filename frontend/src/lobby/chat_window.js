// The chat list draws only the lines near what is seen: every line keeps an element with its
// key, but a line far from the view is an empty box of the height it had when last drawn. A
// full chat is about 11,000 elements drawn in full; this keeps a few views' worth.

// The keys of the line elements that lie within `margin` pixels of any of `views` ({top,
// height}, in the list's scroll coordinates). The list is the offset parent of its lines.
export function keysNear(list, views, margin) {
  const near = new Set();
  for (const el of list.children) {
    const key = el.dataset.lineKey;
    if (key === undefined) continue;
    const top = el.offsetTop;
    const bottom = top + el.offsetHeight;
    if (views.some((v) => bottom >= v.top - margin && top <= v.top + v.height + margin)) near.add(key);
  }
  return near;
}

// How far the view must move down to stay on what it showed, after lines that stood as empty
// boxes above it were drawn and came out of another height. `grown` holds, in list order,
// each such line's element and the height its box had; `viewTop` is the scroll position.
export function shiftAbove(grown, viewTop) {
  let shift = 0;
  for (const { el, height } of grown) {
    const topBefore = el.offsetTop - shift;
    if (topBefore + height > viewTop) break;
    shift += el.getBoundingClientRect().height - height;
  }
  return shift;
}
