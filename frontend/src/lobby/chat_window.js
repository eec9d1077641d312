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

// The first line in view and how far its top lies below the view's top: what the view is
// kept on when lines drawn again come out of another height than their boxes had.
export function viewAnchor(list) {
  const top = list.scrollTop;
  for (const el of list.children) {
    if (el.dataset.lineKey !== undefined && el.offsetTop + el.offsetHeight > top)
      return { key: el.dataset.lineKey, offset: el.offsetTop - top };
  }
  return null;
}
