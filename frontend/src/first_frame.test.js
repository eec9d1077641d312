import { afterEach, describe, expect, it, vi } from 'vitest';
import { markFirstFrame } from './first_frame.js';

// Animation frames run by hand: the mark must wait for the frame that draws the view.
function manualFrames() {
  const queued = [];
  vi.stubGlobal('requestAnimationFrame', (cb) => queued.push(cb));
  return async () => {
    await new Promise((r) => setTimeout(r, 0));
    queued.splice(0).forEach((cb) => cb(performance.now()));
    await new Promise((r) => setTimeout(r, 0));
  };
}

describe('markFirstFrame', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    performance.clearMarks();
  });

  it('marks once, after the frame that drew the view', async () => {
    const runFrame = manualFrames();
    const first = markFirstFrame('view-drawn');
    const second = markFirstFrame('view-drawn');
    await runFrame();
    expect(performance.getEntriesByName('view-drawn')).toHaveLength(0);
    await runFrame();
    await Promise.all([first, second]);
    expect(performance.getEntriesByName('view-drawn')).toHaveLength(1);
    await markFirstFrame('view-drawn');
    expect(performance.getEntriesByName('view-drawn')).toHaveLength(1);
  });
});
