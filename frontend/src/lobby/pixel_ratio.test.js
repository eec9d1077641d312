import { afterEach, describe, expect, it } from 'vitest';
import { watchPixelRatio } from './pixel_ratio.js';

// A window whose ratio the test sets, with media queries that match as `matches(query)` says.
function screen(matches) {
  const queries = [];
  window.matchMedia = (media) => {
    const listeners = new Set();
    const q = {
      media,
      matches: matches(media),
      addEventListener: (_, f) => listeners.add(f),
      removeEventListener: (_, f) => listeners.delete(f),
      fire: () => [...listeners].forEach((f) => f()),
      listeners,
    };
    queries.push(q);
    return q;
  };
  return {
    queries,
    moveTo(ratio) {
      const from = window.devicePixelRatio;
      window.devicePixelRatio = ratio;
      // a query fires only when its answer changes: one that never matched stays silent
      for (const q of queries) if (q.media === `(resolution: ${from}dppx)` && q.matches) q.fire();
      window.dispatchEvent(new Event('resize'));
    },
  };
}

const realMatch = window.matchMedia;
afterEach(() => {
  window.matchMedia = realMatch;
  window.devicePixelRatio = 1;
});

describe('watchPixelRatio', () => {
  it.each([
    ['the query matches', () => true],
    ['the engine knows no `resolution`', () => false],
    ['the engine rounds the ratio otherwise', (m) => !m.includes('1.25')],
  ])('sees every change of the ratio once when %s, and nothing after its release', (_, matches) => {
    window.devicePixelRatio = 1.25;
    const s = screen(matches);
    const seen = [];
    const release = watchPixelRatio(() => seen.push(window.devicePixelRatio));
    s.moveTo(2);
    s.moveTo(1);
    window.dispatchEvent(new Event('resize'));
    expect(seen).toEqual([2, 1]);
    release();
    s.moveTo(2);
    expect(seen).toEqual([2, 1]);
    expect(s.queries.every((q) => q.listeners.size === 0)).toBe(true);
  });
});
