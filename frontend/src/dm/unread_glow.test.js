import { describe, expect, it } from 'vitest';
import { GlowLevels, GlowPeriodMs, blurKernel, easeInOut, glowFrame, glowFrameAt, runGlow } from './unread_glow.js';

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

describe('the shadow blur', () => {
  it('weighs a line as a blur of the deviation asked for, centred, with nothing lost', () => {
    // Below 2 the Gaussian, from 2 on three boxes of odd and of even widths.
    for (const sigma of [0.8, 1.7, 2, 3.3, 5, 6.7, 10]) {
      const { reach, kernel } = blurKernel(sigma);
      expect(kernel).toHaveLength(2 * reach + 1);
      const sum = kernel.reduce((a, w) => a + w, 0);
      const mean = kernel.reduce((a, w, i) => a + w * (i - reach), 0);
      const variance = kernel.reduce((a, w, i) => a + w * (i - reach - mean) ** 2, 0);
      expect(sum, `sigma ${sigma}`).toBeCloseTo(1, 9);
      expect(Math.abs(mean), `sigma ${sigma}`).toBeLessThan(0.5);
      expect(Math.sqrt(variance) / sigma, `sigma ${sigma}`).toBeGreaterThan(0.85);
      expect(Math.sqrt(variance) / sigma, `sigma ${sigma}`).toBeLessThan(1.1);
    }
  });
});
