import { afterEach, expect, it, vi } from 'vitest';
import { playNotification } from './lobby_media.js';

afterEach(() => vi.unstubAllGlobals());

it('gives the notification sound\'s media pipeline back once it has ended', () => {
  const made = [];
  vi.stubGlobal(
    'Audio',
    class extends EventTarget {
      constructor(src) {
        super();
        this.src = src;
        this.loads = 0;
        made.push(this);
      }
      removeAttribute(name) {
        if (name === 'src') this.src = '';
      }
      load() {
        this.loads += 1;
      }
      play() {
        return Promise.resolve();
      }
    },
  );
  playNotification();
  expect(made).toHaveLength(1);
  const [sound] = made;
  expect(sound.src).not.toBe('');
  sound.dispatchEvent(new Event('ended'));
  expect(sound.src).toBe('');
  expect(sound.loads).toBe(1);
  sound.dispatchEvent(new Event('error'));
  expect(sound.loads).toBe(1);
});
