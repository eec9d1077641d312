import { describe, expect, it } from 'vitest';
import { MusicEngine, TrackNumbers, musicTarget, newDeck, trackPath } from './music.js';

// Scripted stand-ins for audio elements and the window's clock, frames and timers.
function harness({ random = Math.random } = {}) {
  let t = 0;
  let ids = 0;
  const frames = new Map();
  const timers = new Map();
  const players = [];
  const loads = []; // every track source set, in order: { player, src }
  const media = { base: 'http://update/' };
  class ScriptedPlayer {
    constructor() {
      this.listeners = new Map();
      this.source = '';
      Object.assign(this, { volume: 0, currentTime: 0, duration: NaN, paused: true, plays: 0 });
      players.push(this);
    }
    get src() {
      return this.source;
    }
    set src(v) {
      this.source = v;
      if (v) loads.push({ player: this, src: v });
    }
    addEventListener(n, f) {
      if (!this.listeners.has(n)) this.listeners.set(n, new Set());
      this.listeners.get(n).add(f);
    }
    removeEventListener(n, f) {
      this.listeners.get(n)?.delete(f);
    }
    fire(n) {
      for (const f of [...(this.listeners.get(n) ?? [])]) f();
    }
    play() {
      this.plays += 1;
      this.paused = false;
      return Promise.resolve();
    }
    pause() {
      this.paused = true;
    }
    removeAttribute(a) {
      if (a === 'src') this.src = '';
    }
    load() {}
    nearEnd() {
      this.duration = 100;
      this.currentTime = 97;
      this.fire('timeupdate');
    }
  }
  const engine = new MusicEngine({
    createPlayer: () => new ScriptedPlayer(),
    mediaPath: (rel) => media.base + rel,
    now: () => t,
    frame: (cb) => (frames.set(++ids, cb), ids),
    cancelFrame: (id) => frames.delete(id),
    setTimer: (cb, ms) => (timers.set(++ids, { at: t + ms, cb }), ids),
    clearTimer: (id) => timers.delete(id),
    random,
  });
  const run = (ms) => {
    const end = t + ms;
    while (t < end) {
      t = Math.min(end, t + 16);
      for (const [id, tm] of [...timers]) if (tm.at <= t) (timers.delete(id), tm.cb());
      const due = [...frames];
      frames.clear();
      for (const [, cb] of due) cb();
    }
  };
  return { engine, players, loads, run, media, pending: () => frames.size + timers.size };
}

const level = (over) => ({ soundOn: true, musicVolume: 1, visible: true, ...over });
const near = (v) => Number(v.toFixed(4));

describe('track order', () => {
  it('shuffles all 24 tracks and never opens a deck with the track played last', () => {
    for (let seed = 0; seed < 50; seed += 1) {
      let x = seed + 1;
      const random = () => ((x = (x * 16807) % 2147483647) / 2147483647);
      const last = TrackNumbers[seed % 24];
      const deck = newDeck(last, random);
      expect([...deck].sort((a, b) => a - b)).toEqual(TrackNumbers);
      expect(deck[0]).not.toBe(last);
    }
    expect(trackPath(3)).toBe('audio/music/03.ogg');
    expect(trackPath(53)).toBe('audio/music/53.ogg');
  });

  it('takes the last shuffled position from the whole range (Fisher-Yates from the end)', () => {
    // random() = 0 always swaps position i with 0: the deck rotates the first track to the end.
    const deck = newDeck(null, () => 0);
    expect(deck[23]).toBe(1);
    expect(deck[0]).toBe(2);
  });

  it('plays no track twice in a row across deck boundaries', () => {
    const h = harness();
    const played = [];
    h.engine.start(level());
    played.push(h.engine.lastPlayed);
    for (let i = 0; i < 80; i += 1) {
      played.push(h.engine.takeTrack());
    }
    for (let i = 1; i < played.length; i += 1) expect(played[i]).not.toBe(played[i - 1]);
  });
});

describe('music level', () => {
  it.each([
    [true, 0.5, false, 0.175],
    [true, 1, false, 0.35],
    [false, 1, false, 0],
    [true, 1, true, 0],
  ])('switch %s, volume %s, game %s gives %s', (soundOn, musicVolume, gameRunning, want) => {
    expect(near(musicTarget({ soundOn, musicVolume, gameRunning }))).toBe(want);
  });

  it('starts at the target and follows switch changes at once, but not during a cross-fade', () => {
    const h = harness();
    h.engine.start(level({ soundOn: false, musicVolume: 0.5 }));
    const [cur, next] = h.players;
    expect(cur.src).toMatch(/^http:\/\/update\/audio\/music\/\d\d\.ogg$/);
    expect([cur.volume, cur.plays]).toEqual([0, 1]);
    h.engine.setLevel(level({ musicVolume: 0.5 }));
    expect(near(cur.volume)).toBe(0.175);
    cur.nearEnd();
    h.engine.setLevel(level({ soundOn: false }));
    expect(near(cur.volume)).toBe(0.175);
    expect(next.volume).toBe(0);
  });
});

describe('cross-fade', () => {
  it('starts the next track when it can play through, ramps over 3 s and swaps', () => {
    const h = harness();
    h.engine.start(level());
    const [a, b] = h.players;
    a.volume = 0.35;
    a.nearEnd();
    a.nearEnd();
    expect(b.src).toMatch(/audio\/music/);
    expect(b.plays).toBe(0);
    h.run(200);
    b.fire('canplaythrough');
    h.run(1500);
    expect(near(a.volume + b.volume)).toBeCloseTo(0.35, 1);
    expect(b.volume).toBeGreaterThan(0.1);
    h.run(1600);
    expect([a.paused, near(a.volume), near(b.volume), b.plays]).toEqual([true, 0, 0.35, 1]);
    expect(h.engine.cur).toBe(b);
    b.fire('ended');
    expect(a.src).toMatch(/audio\/music/);
    expect(h.engine.fading).toBe(true);
  });

  it('starts a slow track 1.5 s after its source, once', () => {
    const h = harness();
    h.engine.start(level());
    const [a, b] = h.players;
    a.fire('ended');
    h.run(1480);
    expect(b.plays).toBe(0);
    h.run(40);
    expect(b.plays).toBe(1);
    b.fire('canplaythrough');
    h.run(3100);
    expect(b.plays).toBe(1);
    expect(h.engine.cur).toBe(b);
  });
});

describe('game started', () => {
  it('fades the music out over 2 s outside a ramp; visible again brings the target back', () => {
    const h = harness();
    h.engine.start(level());
    const [a] = h.players;
    h.engine.gameStarted();
    h.run(1000);
    expect(near(a.volume)).toBeCloseTo(0.175, 1);
    h.run(1100);
    expect(a.volume).toBe(0);
    expect(a.paused).toBe(false);
    h.engine.setLevel(level({ visible: false }));
    expect(a.volume).toBe(0);
    h.engine.setLevel(level({ visible: true }));
    expect(near(a.volume)).toBe(0.35);
  });

  it('leaves a running ramp alone; a ramp that begins later fades in to silence', () => {
    const h = harness();
    h.engine.start(level());
    const [a, b] = h.players;
    a.nearEnd();
    b.fire('canplaythrough');
    h.run(500);
    h.engine.gameStarted();
    h.run(2600);
    expect(near(b.volume)).toBe(0.35);
    b.fire('ended');
    a.fire('canplaythrough');
    h.run(3100);
    expect(h.engine.cur).toBe(a);
    expect(a.volume).toBe(0);
  });
});

describe('tracks that fail to load', () => {
  it('move on to the next track from the media base of that moment', () => {
    const h = harness();
    h.engine.start(level());
    const [a, b] = h.players;
    h.media.base = 'file:///install/lobby_media/';
    a.fire('error');
    expect(b.src.startsWith('file:///install/lobby_media/audio/music/')).toBe(true);
    b.fire('canplaythrough');
    h.run(3100);
    expect(h.engine.cur).toBe(b);
    expect(near(b.volume)).toBe(0.35);
  });

  // Steps against the track loading last: 'fail' (it cannot load), 'play' (it can play
  // through, and the cross-fade to it ends), 'end' (the current track ends), 'ready' (media
  // ready, from the install root from then on), a number (that many ms pass). Each case lists
  // the bases its loads came from ('U' the update server, 'I' the install root) and whether
  // the music gave up.
  const U = 'http://update/';
  const I = 'file:///install/lobby_media/';
  it.each([
    ['a base that never answers: three loads, then silence until media ready', ['fail', 'fail', 'fail', 'end', 'fail'], 'UUU', true],
    ['... and media ready tries the new base', ['fail', 'fail', 'fail', 'end', 'ready'], 'UUUI', false],
    ['media ready while the third load of a failing base is on its way', ['fail', 'fail', 'ready', 'fail'], 'UUUI', false],
    ['missing files of a base whose track has played are passed over, after a pause', ['ready', 'fail', 'play', 'end', 'fail', 2000, 'fail', 4000, 'fail'], 'UIIII', false],
  ])('%s', (what, steps, bases, gaveUp) => {
    const h = harness();
    h.engine.start(level());
    const last = () => h.loads[h.loads.length - 1].player;
    for (const step of steps) {
      if (typeof step === 'number') h.run(step);
      else if (step === 'fail') last().fire('error');
      else if (step === 'play') {
        last().fire('canplaythrough');
        h.run(3100);
      } else if (step === 'end') h.engine.cur.fire('ended');
      else {
        h.media.base = I;
        h.engine.mediaReady();
      }
    }
    h.run(1600);
    expect(h.loads.map((l) => (l.src.startsWith(I) ? 'I' : 'U')).join('')).toBe(bases);
    expect(h.engine.gaveUp).toBe(gaveUp);
    if (gaveUp) expect(h.pending()).toBe(0);
  });

  // Every load builds a media pipeline on the page's thread: a base that has gone is asked
  // again at a pace, never track after track, and never given up on.
  it('a base that played and then goes away is tried again after 2 s, doubling to a minute, for as long as it fails', () => {
    const h = harness();
    h.engine.start(level());
    const last = () => h.loads[h.loads.length - 1].player;
    // The time until the next load, in the harness's 16 ms steps.
    const untilNextLoad = () => {
      const n = h.loads.length;
      let ms = 0;
      while (h.loads.length === n && ms < 120_000) {
        h.run(16);
        ms += 16;
      }
      return Math.round(ms / 100) * 100;
    };
    const failingFor = (count) =>
      Array.from({ length: count }, () => {
        last().fire('error');
        return untilNextLoad();
      });
    last().fire('canplaythrough');
    h.engine.cur.fire('ended');
    expect(failingFor(9)).toEqual([2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000, 60000]);
    // It answers again: the music goes on, and the next failure pauses for 2 s again.
    last().fire('canplaythrough');
    h.run(3100);
    expect(h.engine.cur).toBe(last());
    expect(near(h.engine.cur.volume)).toBe(0.35);
    h.engine.cur.fire('ended');
    expect(failingFor(2)).toEqual([2000, 4000]);
    // Media ready in a pause tries the new base at once.
    last().fire('error');
    h.media.base = 'file:///install/lobby_media/';
    h.engine.mediaReady();
    expect(h.loads[h.loads.length - 1].src.startsWith('file:///install/lobby_media/')).toBe(true);
    // Neither the current track's end nor its progress cuts a pause short.
    last().fire('error');
    const n = h.loads.length;
    h.engine.cur.nearEnd();
    h.engine.cur.fire('ended');
    h.run(1900);
    expect(h.loads.length).toBe(n);
  });

  it('tries nobody can hear are held: with the music at 0, in a game or hidden, until the level, the visibility or the media base changes', () => {
    const cases = [
      ['the sound off', level({ soundOn: false }), level()],
      ['the music volume at 0', level({ musicVolume: 0 }), level({ musicVolume: 0.5 })],
      ['the page hidden', level({ visible: false }), level()],
      ['a game running', 'game', level()],
      ['hidden, then the media base moves', level({ visible: false }), 'media'],
    ];
    // A base that has played, and its next track failing.
    const failedAfterPlaying = () => {
      const h = harness();
      h.engine.start(level());
      const last = () => h.loads[h.loads.length - 1].player;
      last().fire('canplaythrough');
      h.engine.cur.fire('ended');
      last().fire('error');
      return h;
    };
    for (const [what, silence, back] of cases) {
      const h = failedAfterPlaying();
      if (silence === 'game') h.engine.gameStarted();
      else h.engine.setLevel(silence);
      h.run(2100);
      // the try due after the first failure waits, and so does every later one
      const n = h.loads.length;
      h.run(10 * 60_000);
      expect(h.loads.length, what).toBe(n);
      if (back === 'media') {
        h.media.base = 'file:///install/lobby_media/';
        h.engine.mediaReady();
      } else h.engine.setLevel(back);
      expect(h.loads.length, what).toBe(n + 1);
    }
    // Held while the pause runs: the try it ends in waits too.
    const h = failedAfterPlaying();
    h.run(1000);
    h.engine.setLevel(level({ visible: false }));
    const n = h.loads.length;
    h.run(5000);
    expect(h.loads.length).toBe(n);
    h.engine.setLevel(level());
    expect(h.loads.length).toBe(n + 1);
  });

  it('a track failing after its ramp began is left right after the swap', () => {
    const h = harness();
    h.engine.start(level());
    const [a, b] = h.players;
    a.fire('ended');
    h.run(1600);
    b.fire('error');
    h.run(3000);
    expect(h.engine.cur).toBe(b);
    expect(h.engine.fading).toBe(true);
    expect(a.src).toMatch(/audio\/music/);
  });
});

describe('stop', () => {
  it('pauses and empties both players and leaves no frame, timer or listener', () => {
    const h = harness();
    h.engine.start(level());
    const [a, b] = h.players;
    a.nearEnd();
    b.fire('canplaythrough');
    h.engine.gameStarted();
    h.engine.stop();
    expect([a.paused, b.paused, a.src, b.src]).toEqual([true, true, '', '']);
    expect(h.pending()).toBe(0);
    expect([...a.listeners.values()].every((s) => s.size === 0)).toBe(true);
  });
});
