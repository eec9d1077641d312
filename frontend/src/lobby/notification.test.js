import { afterEach, expect, it, vi } from 'vitest';
import { playNotification } from './lobby_media.js';

afterEach(() => vi.unstubAllGlobals());

// A media element as far as the notification uses it: it plays until told it has ended.
class FakeAudio extends EventTarget {
  static made = [];
  constructor() {
    super();
    this.attrs = new Map();
    this.paused = true;
    this.ended = false;
    this.loads = 0;
    this.plays = 0;
    FakeAudio.made.push(this);
  }
  set src(v) {
    this.attrs.set('src', v);
  }
  getAttribute(name) {
    return this.attrs.get(name) ?? null;
  }
  removeAttribute(name) {
    this.attrs.delete(name);
  }
  load() {
    this.loads += 1;
    this.paused = true;
  }
  play() {
    this.plays += 1;
    this.paused = false;
    this.ended = false;
    return Promise.resolve();
  }
  end(kind = 'ended') {
    this.paused = true;
    this.ended = kind === 'ended';
    this.dispatchEvent(new Event(kind));
  }
}

it('plays every notification in one media element, once while it sounds, and gives its pipeline back when it ends', () => {
  vi.stubGlobal('Audio', FakeAudio);
  for (let i = 0; i < 89; i++) playNotification();
  expect(FakeAudio.made).toHaveLength(1);
  const [sound] = FakeAudio.made;
  expect(sound.plays).toBe(1);
  expect(sound.getAttribute('src')).toMatch(/audio\/notification\.ogg$/);

  sound.end();
  expect(sound.getAttribute('src')).toBe(null);
  expect(sound.loads).toBe(1);

  // The next one plays in the same element; one that fails gives it back too.
  playNotification();
  expect(FakeAudio.made).toHaveLength(1);
  expect(sound.plays).toBe(2);
  sound.end('error');
  expect(sound.loads).toBe(2);
  playNotification();
  expect(sound.plays).toBe(3);
});
