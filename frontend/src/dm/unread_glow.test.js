import { describe, expect, it } from 'vitest';
import { GlowLevels, GlowPeriodMs, easeInOut, glowFrame, glowFrameAt, runGlow } from './unread_glow.js';

// A page clock the test steps by hand, with its timers and its visibility.
function fakePage() {
  let t = 0;
  let timers = [];
  let seen = true;
  const listeners = new Set();
  return {
    env: {
      now: () => t,
      later: (fn, ms) => {
        const id = { at: t + ms, fn };
        timers.push(id);
        return id;
      },
      cancel: (id) => (timers = timers.filter((x) => x !== id)),
      visible: () => seen,
      onVisibility: (fn) => {
        listeners.add(fn);
        return () => listeners.delete(fn);
      },
    },
    advance(ms) {
      const end = t + ms;
      for (;;) {
        const next = timers.filter((x) => x.at <= end).sort((a, b) => a.at - b.at)[0];
        if (!next) break;
        timers = timers.filter((x) => x !== next);
        t = next.at;
        next.fn();
      }
      t = end;
    },
    setVisible(v) {
      seen = v;
      for (const fn of listeners) fn();
    },
    pending: () => timers.length,
  };
}

describe('the unread glow', () => {
  it('stays within half a level of the eased pulse at every moment, changing 6 times a period', () => {
    expect(glowFrame(0)).toEqual({ blur: 0, alpha: 0 });
    expect(glowFrame(GlowLevels)).toEqual({ blur: 5, alpha: 0.9 });
    expect(easeInOut(0.25)).toBeCloseTo(0.1291, 3); // CSS ease-in-out at a quarter
    let changes = 0;
    let worst = 0;
    for (let t = 0; t < GlowPeriodMs; t += 0.5) {
      const x = t < GlowPeriodMs / 2 ? (2 * t) / GlowPeriodMs : 2 - (2 * t) / GlowPeriodMs;
      worst = Math.max(worst, Math.abs(glowFrameAt(t) / GlowLevels - easeInOut(x)));
      if (glowFrameAt(t) !== glowFrameAt(t - 0.5)) changes += 1;
    }
    expect(worst).toBeLessThanOrEqual(0.5 / GlowLevels + 0.01);
    expect(changes).toBe(2 * GlowLevels);
    expect(glowFrameAt(GlowPeriodMs / 2)).toBe(GlowLevels);
    expect(glowFrameAt(GlowPeriodMs)).toBe(0);
    expect(glowFrameAt(3 * GlowPeriodMs + 1)).toBe(0);
  });

  it('shows each level once, at the time it begins, and nothing while the page is hidden', () => {
    const page = fakePage();
    const shown = [];
    const stop = runGlow((k) => shown.push([k, page.env.now()]), page.env);
    page.advance(GlowPeriodMs);
    expect(shown.map(([k]) => k)).toEqual([0, 1, 2, 3, 2, 1, 0]);
    for (const [k, at] of shown) expect(glowFrameAt(at)).toBe(k);
    for (const [k, at] of shown.slice(1)) expect(glowFrameAt(at - 1)).not.toBe(k); // not late
    expect(page.pending()).toBe(1);

    shown.length = 0;
    page.setVisible(false);
    expect(page.pending()).toBe(0);
    page.advance(10 * GlowPeriodMs + GlowPeriodMs / 2);
    expect(shown).toEqual([]);
    // Shown again at the peak: the level whose time it is, then on the levels' own times.
    page.setVisible(true);
    page.advance(GlowPeriodMs / 2);
    expect(shown.map(([k]) => k)).toEqual([3, 2, 1, 0]);

    stop();
    expect(page.pending()).toBe(0);
    page.advance(GlowPeriodMs);
    expect(shown).toHaveLength(4);
  });
});
