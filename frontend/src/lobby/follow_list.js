import { useEffect, useRef } from 'react';

const FollowSlackPx = 80;

// A chat list that keeps following its newest line while the reader is at (or near) its end:
// `follow.current` says whether a new line should scroll it down.
//
// Only a scroll upwards can end the following. A list that follows is moved by more than the
// reader: its end is kept in view when the list or its lines change size (`keepEnd`), and a
// list made shorter, lines drawn again at another height, or the engine keeping its own
// anchor all scroll it without the reader; none of them may leave the end behind.
//
// With `watchSize` the hook keeps the end itself whenever the list's box changes size; a list
// that redraws lines on its own size changes (the windowed global chat) calls `keepEnd` from
// its own observer, in the order its drawing needs.
export function useFollowedList({ watchSize = true } = {}) {
  const listRef = useRef(null);
  const follow = useRef(true);
  const lastTop = useRef(0);
  const onScroll = (e) => {
    const el = e.currentTarget;
    const top = el.scrollTop;
    if (!follow.current || top < lastTop.current) follow.current = el.scrollHeight - top - el.clientHeight < FollowSlackPx;
    lastTop.current = top;
  };
  // Scrolls to the end and marks the list as following.
  const toEnd = () => {
    const el = listRef.current;
    follow.current = true;
    if (!el) return;
    el.scrollTop = el.scrollHeight;
    lastTop.current = el.scrollTop;
  };
  // A list that follows goes back to its end (after a change of its size or of its lines').
  const keepEnd = () => {
    if (follow.current) toEnd();
  };
  const keep = useRef(keepEnd);
  keep.current = keepEnd;
  useEffect(() => {
    const el = listRef.current;
    if (!watchSize || !el || typeof ResizeObserver === 'undefined') return undefined;
    const watch = new ResizeObserver(() => keep.current());
    watch.observe(el);
    return () => watch.disconnect();
  }, [watchSize]);
  return { listRef, follow, onScroll, toEnd, keepEnd };
}
