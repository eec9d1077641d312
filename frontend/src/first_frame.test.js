import { afterEach, describe, expect, it, vi } from 'vitest';
import { FirstPictures, markFirstFrame } from './first_frame.js';

// Animation frames and picture loads run by hand: the mark must wait for both.
function manualPage() {
  const frames = [];
  const pictures = [];
  vi.stubGlobal('requestAnimationFrame', (cb) => frames.push(cb));
  vi.stubGlobal(
    'Image',
    class {
      set src(value) {
        pictures.push({ value, picture: this });
      }
    },
  );
  const settle = () => new Promise((r) => setTimeout(r, 0));
  return {
    pictures,
    async runFrame() {
      await settle();
      frames.splice(0).forEach((cb) => cb(performance.now()));
      await settle();
    },
    async loadPictures() {
      pictures.forEach(({ picture }, i) => (i % 2 ? picture.onerror() : picture.onload()));
      await settle();
    },
  };
}

describe('markFirstFrame', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    performance.clearMarks();
  });

  it('marks once, after the first pictures are in and the frame that drew the view', async () => {
    const page = manualPage();
    const first = markFirstFrame('view-drawn');
    const second = markFirstFrame('view-drawn');
    expect(page.pictures.map((p) => p.value)).toEqual(FirstPictures);
    await page.runFrame();
    await page.runFrame();
    expect(performance.getEntriesByName('view-drawn')).toHaveLength(0);

    await page.loadPictures(); // a failed picture counts as in
    await page.runFrame();
    expect(performance.getEntriesByName('view-drawn')).toHaveLength(0);
    await page.runFrame();
    await Promise.all([first, second]);
    expect(performance.getEntriesByName('view-drawn')).toHaveLength(1);
    await markFirstFrame('view-drawn');
    expect(performance.getEntriesByName('view-drawn')).toHaveLength(1);
  });
});

describe('afterFirstFrame', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    performance.clearMarks();
  });

  it('waits for the first view, its frames and a view drawing by then', async () => {
    vi.resetModules();
    const page = manualPage();
    const fresh = await import('./first_frame.js');
    const order = [];
    fresh.afterFirstFrame().then(() => order.push('after'));
    await page.loadPictures();
    for (let i = 0; i < 3; i += 1) await page.runFrame();
    expect(order).toEqual([]);

    fresh.firstViewShown();
    await page.runFrame();
    // a view that began drawing a frame after the first view was shown
    const view = fresh.markFirstFrame('late-view-drawn').then(() => order.push('view drawn'));
    for (let i = 0; i < 3; i += 1) await page.runFrame();
    await view;
    expect(order).toEqual(['view drawn', 'after']);
  });
});
