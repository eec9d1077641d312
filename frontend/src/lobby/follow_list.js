import { useRef } from 'react';

const FollowSlackPx = 80;

// A chat list that keeps following its newest line while the reader is at (or near) its end:
// `follow.current` says whether a new line should scroll it down.
export function useFollowedList() {
  const listRef = useRef(null);
  const follow = useRef(true);
  const onScroll = (e) => {
    const el = e.currentTarget;
    follow.current = el.scrollHeight - el.scrollTop - el.clientHeight < FollowSlackPx;
  };
  return { listRef, follow, onScroll };
}
