import { act, createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

// Frames, picture loads and audio elements run by hand; every case imports the page's modules
// afresh, as the first frame is once per page.
async function scriptedPage() {
  vi.resetModules();
  const frames = [];
  const pictures = [];
  const made = [];
  vi.stubGlobal('requestAnimationFrame', (cb) => frames.push(cb));
  vi.stubGlobal('cancelAnimationFrame', () => {});
  vi.stubGlobal(
    'Image',
    class {
      set src(value) {
        pictures.push(this);
      }
    },
  );
  vi.stubGlobal(
    'Audio',
    class {
      constructor() {
        made.push(this);
      }
      addEventListener() {}
      removeEventListener() {}
      removeAttribute() {}
      // Refused until a press, as a web view refuses sound before a user gesture.
      play() {
        this.plays = (this.plays ?? 0) + 1;
        return this.plays === 1 ? Promise.reject(new Error('not allowed')) : Promise.resolve();
      }
      pause() {}
      load() {}
    },
  );
  const { useClickSound, useMusic } = await import('./lobby_media.js');
  (await import('../first_frame.js')).firstViewShown();
  function Sounds() {
    useMusic({ soundOn: true, musicVolume: 1, mediaReady: false });
    useClickSound({ soundOn: true, sfxVolume: 1 });
    return null;
  }
  const root = createRoot(document.createElement('div'));
  const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));
  return {
    made,
    mount: () => act(() => root.render(createElement(Sounds))),
    unmount: () => act(() => root.unmount()),
    press: () => act(() => window.dispatchEvent(new Event('pointerdown'))),
    async drawFrame() {
      await settle();
      await act(() => frames.splice(0).forEach((cb) => cb(0)));
      await settle();
    },
    async loadPictures() {
      await act(() => pictures.forEach((p) => p.onload()));
      await settle();
    },
  };
}

describe('the lobby sounds', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('build no audio element until the window has drawn its first frame', async () => {
    const page = await scriptedPage();
    await page.mount();
    await page.loadPictures();
    await page.drawFrame();
    expect(page.made).toHaveLength(0);
    await page.drawFrame();
    // the music's two players and the click player; the first track and the click are loading
    expect(page.made).toHaveLength(3);
    expect(page.made.filter((a) => a.src).map((a) => a.src)).toEqual([
      expect.stringMatching(/audio\/music\/\d\d\.ogg$/),
      expect.stringMatching(/audio\/click\.\w+$/),
    ]);
    await page.unmount();
  });

  it('build none when the lobby is gone before that frame', async () => {
    const page = await scriptedPage();
    await page.mount();
    await page.loadPictures();
    await page.unmount();
    await page.drawFrame();
    await page.drawFrame();
    expect(page.made).toHaveLength(0);
  });

  it('retry a refused first play at the first press after the start, also after an earlier press', async () => {
    const page = await scriptedPage();
    await page.mount();
    await page.loadPictures();
    await page.press();
    await page.drawFrame();
    await page.drawFrame();
    const [first] = page.made;
    expect(first.plays).toBe(1);
    await page.press();
    expect(first.plays).toBe(2);
    await page.press();
    expect(first.plays).toBe(2);
    await page.unmount();
  });
});

// A member's lines three a second: the room sounds once in RoomLineSoundGapMs, however many
// lines come, and again after it.
describe('the room line sound', () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it('sounds once in its gap for a flood of lines from a member', async () => {
    vi.resetModules();
    vi.useFakeTimers({ toFake: ['performance'] });
    let plays = 0;
    vi.stubGlobal(
      'Audio',
      class {
        addEventListener() {}
        getAttribute() {
          return null;
        }
        play() {
          plays += 1;
          return Promise.resolve();
        }
      },
    );
    const { RoomLineSoundGapMs, useClickSound, useRoomLineSound } = await import('./lobby_media.js');
    const me = 'me';
    const rooms = [{ room_id: 'r1', members: [{ peer_id: me }, { peer_id: 'flood' }] }];
    const line = (n) => ({ ts_ms: 1000 + n, from_peer_id: 'flood', text: `${n}` });
    function Room({ lines }) {
      useClickSound({ soundOn: true, sfxVolume: 1 });
      useRoomLineSound({ roomChat: new Map([['r1', lines]]), rooms, selfPeerId: me, soundOn: true });
      return null;
    }
    const root = createRoot(document.createElement('div'));
    const lines = [];
    const step = RoomLineSoundGapMs / 10;
    for (let n = 0; n < 9; n++) {
      lines.push(line(n));
      act(() => root.render(createElement(Room, { lines: [...lines] })));
      vi.advanceTimersByTime(step);
    }
    expect(plays).toBe(1);
    vi.advanceTimersByTime(RoomLineSoundGapMs);
    lines.push(line(9));
    act(() => root.render(createElement(Room, { lines: [...lines] })));
    expect(plays).toBe(2);
    act(() => root.unmount());
  });
});

