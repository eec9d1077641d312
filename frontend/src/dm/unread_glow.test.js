import { describe, expect, it } from 'vitest';
import { GlowPeriodMs, GlowStepMs, GlowSteps, easeInOut, glowFrame, glowFrameAt, runGlow } from './unread_glow.js';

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
  it('eases from no shadow to 5px at .9 and back over 1.6 s', () => {
    expect(glowFrame(0)).toEqual({ blur: 0, alpha: 0 });
    expect(glowFrame(GlowSteps)).toEqual({ blur: 5, alpha: 0.9 });
    expect(easeInOut(0.5)).toBeCloseTo(0.5, 6);
    expect(easeInOut(0.25)).toBeCloseTo(0.1291, 3); // CSS ease-in-out at a quarter
    expect([0, GlowPeriodMs / 4, GlowPeriodMs / 2 - 1, GlowPeriodMs / 2, GlowPeriodMs - 1, GlowPeriodMs].map(glowFrameAt)).toEqual([
      0,
      GlowSteps / 2,
      GlowSteps - 1,
      GlowSteps,
      1,
      0,
    ]);
  });

  it('shows one frame a step, each on its own time, and nothing while the page is hidden', () => {
    const page = fakePage();
    const shown = [];
    const stop = runGlow((k) => shown.push(k), page.env);
    page.advance(GlowPeriodMs);
    const up = Array.from({ length: GlowSteps + 1 }, (_, k) => k);
    expect(shown).toEqual([...up, ...up.slice(0, -1).reverse()]);
    expect(1000 / GlowStepMs).toBeLessThanOrEqual(10);

    shown.length = 0;
    page.setVisible(false);
    expect(page.pending()).toBe(0);
    page.advance(10 * GlowPeriodMs + 5.5 * GlowStepMs);
    expect(shown).toEqual([]);
    // Shown again mid-step: the frame whose time it is, then on the steps' own times.
    page.setVisible(true);
    page.advance(GlowStepMs / 2);
    expect(shown).toEqual([5, 6]);

    stop();
    expect(page.pending()).toBe(0);
    page.advance(GlowPeriodMs);
    expect(shown).toEqual([5, 6]);
  });
});
