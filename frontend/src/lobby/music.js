// Background music: two players that hand over with a cross-fade, a shuffled deck of tracks,
// the fade-out when a game starts. The players, the clock, the frames and the timers are
// passed in, so the whole flow runs in tests without audio; the page gives it HTMLAudioElement
// and the window's clock.

export const TrackNumbers = [...Array.from({ length: 15 }, (_, i) => i + 1), ...Array.from({ length: 8 }, (_, i) => i + 24), 53];
export const MusicLevel = 0.35;
export const CrossFadeMs = 3000;
export const StartFallbackMs = 1500;
export const GameFadeMs = 2000;
// Three failed loads in a row from a base none of whose tracks has played mean that base
// cannot be reached: the music waits for the next media base instead of trying every track,
// as each load builds a media pipeline. Once a track of a base has played, that base has
// answered and may answer again (a missing file, or the server gone for a while): the next
// track is tried after a pause that doubles with each failure in a row, up to a ceiling, and
// the music keeps trying at that pace until a track plays or the media base moves. Nobody hears
// a try while the music's level is 0 (the sound off, a game running) or the page is hidden, so
// the tries are held then, and taken up when the level or the visibility changes (or the media
// base moves).
export const FailureLimit = 3;
export const RetryFirstMs = 2000;
export const RetryCeilingMs = 60_000;

export function trackPath(n) {
  return `audio/music/${String(n).padStart(2, '0')}.ogg`;
}

// A uniformly random order of every track; it never opens with the track played last.
export function newDeck(lastPlayed, random = Math.random) {
  const deck = TrackNumbers.slice();
  for (let i = deck.length - 1; i >= 1; i -= 1) {
    const j = Math.floor(random() * (i + 1));
    [deck[i], deck[j]] = [deck[j], deck[i]];
  }
  if (deck[0] === lastPlayed) [deck[0], deck[1]] = [deck[1], deck[0]];
  return deck;
}

export function musicTarget({ soundOn, musicVolume, gameRunning }) {
  return soundOn && !gameRunning ? MusicLevel * musicVolume : 0;
}

const clamp01 = (v) => Math.min(1, Math.max(0, v));

function release(player) {
  player.pause();
  player.removeAttribute?.('src');
  player.load?.();
}

export class MusicEngine {
  // deps: createPlayer(), mediaPath(rel) (mediaPath('') names the base), now(),
  // frame(cb) / cancelFrame(id), setTimer(cb, ms) / clearTimer(id), random().
  constructor(deps) {
    this.d = deps;
    this.deck = [];
    this.lastPlayed = null;
    this.fading = false;
    this.waiting = false;
    this.target = 0;
    this.gameRunning = false;
    this.bases = new Map(); // media base -> { failures in a row, whether a track played }
    this.loadedFrom = new Map(); // player -> the media base of its track
    this.gaveUp = false;
    this.retryId = null; // the pause before the next try after a failure
    this.retryMs = RetryFirstMs;
    this.held = false; // a try after a failure waits until someone can hear it
    this.visible = true;
    this.finished = new Map();
    this.frameId = null;
    this.fadeOutId = null;
    this.fallbackId = null;
    this.cur = null;
    this.next = null;
    this.unhooks = [];
  }

  start(level) {
    this.cur = this.makePlayer();
    this.next = this.makePlayer();
    this.applyTarget(level);
    this.load(this.cur, this.takeTrack());
    this.cur.volume = clamp01(this.target);
    this.play(this.cur);
  }

  // The first user gesture: browsers may have refused the first play. False while there is
  // no track yet, so the caller keeps waiting for a press after the start.
  retry() {
    if (!this.cur) return false;
    this.play(this.cur);
    return true;
  }

  // Recomputes the target volume from the switch, the volume and the page's visibility.
  setLevel(level) {
    this.applyTarget(level);
    if (!this.fading && this.cur) {
      this.cancelFadeOut();
      this.cur.volume = clamp01(this.target);
    }
    if (this.held && !this.unheard()) {
      this.held = false;
      if (!this.fading) this.crossFade();
    }
  }

  gameStarted() {
    this.gameRunning = true;
    this.target = 0;
    if (!this.cur || this.fading) return;
    this.cancelFadeOut();
    const from = this.cur.volume;
    const t0 = this.d.now();
    const step = () => {
      const p = Math.min(1, (this.d.now() - t0) / GameFadeMs);
      this.cur.volume = clamp01(from * (1 - p));
      this.fadeOutId = p < 1 ? this.d.frame(step) : null;
    };
    this.fadeOutId = this.d.frame(step);
  }

  // The media base has moved: failures count afresh, and music that gave up or waits to try
  // again tries the new base at once.
  mediaReady() {
    for (const b of this.bases.values()) b.failures = 0;
    this.retryMs = RetryFirstMs;
    if (this.retryId !== null) {
      this.d.clearTimer(this.retryId);
      this.retryId = null;
    } else if (!this.gaveUp && !this.held) return;
    this.gaveUp = false;
    this.held = false;
    if (!this.fading) this.crossFade();
  }

  stop() {
    for (const off of this.unhooks) off();
    this.unhooks = [];
    this.cancelFadeOut();
    if (this.frameId !== null) this.d.cancelFrame(this.frameId);
    if (this.fallbackId !== null) this.d.clearTimer(this.fallbackId);
    if (this.retryId !== null) this.d.clearTimer(this.retryId);
    this.frameId = this.fallbackId = this.retryId = null;
    for (const p of [this.cur, this.next]) if (p) release(p);
    this.cur = this.next = null;
  }

  // --- inner steps

  applyTarget({ soundOn, musicVolume, visible }) {
    this.visible = visible !== false;
    if (visible) this.gameRunning = false;
    this.target = musicTarget({ soundOn, musicVolume, gameRunning: this.gameRunning });
  }

  makePlayer() {
    const p = this.d.createPlayer();
    p.preload = 'auto';
    p.volume = 0;
    const on = (name, fn) => {
      p.addEventListener(name, fn);
      this.unhooks.push(() => p.removeEventListener(name, fn));
    };
    on('timeupdate', () => this.onProgress());
    on('ended', () => this.onEnd(p));
    on('error', () => this.onError(p));
    on('canplaythrough', () => this.onReady(p));
    return p;
  }

  takeTrack() {
    if (this.deck.length === 0) this.deck = newDeck(this.lastPlayed, this.d.random);
    const n = this.deck.shift();
    this.lastPlayed = n;
    return n;
  }

  base(key) {
    if (!this.bases.has(key)) this.bases.set(key, { failures: 0, played: false });
    return this.bases.get(key);
  }

  load(player, track) {
    this.finished.set(player, false);
    this.loadedFrom.set(player, this.d.mediaPath(''));
    player.src = this.d.mediaPath(trackPath(track));
  }

  play(player) {
    try {
      const r = player.play();
      if (r && typeof r.catch === 'function') r.catch(() => {});
    } catch {
      // refused before a user gesture; the first press tries again
    }
  }

  // No track is loading and none is to be tried: the current one's progress and end decide.
  idle() {
    return !this.fading && !this.gaveUp && !this.held && this.retryId === null;
  }

  unheard() {
    return this.target === 0 || !this.visible;
  }

  onProgress() {
    const c = this.cur;
    if (!this.idle() || !c || !Number.isFinite(c.duration) || c.duration <= 0) return;
    if (c.duration - c.currentTime <= CrossFadeMs / 1000) this.crossFade();
  }

  onEnd(player) {
    this.finished.set(player, true);
    if (this.idle()) this.crossFade();
  }

  // A track that cannot load counts as ended, so the music moves on to the next one (from
  // the media base of that moment) instead of staying silent.
  onError(player) {
    this.finished.set(player, true);
    this.base(this.loadedFrom.get(player)).failures += 1;
    if (this.fading && player === this.next && this.waiting) {
      this.d.clearTimer(this.fallbackId);
      this.fallbackId = null;
      this.waiting = false;
      this.fading = false;
      this.advance();
    } else if (this.idle() && player === this.cur) {
      this.advance();
    }
  }

  onReady(player) {
    const b = this.base(this.loadedFrom.get(player));
    b.failures = 0;
    b.played = true;
    this.retryMs = RetryFirstMs;
    if (player === this.next && this.waiting) this.beginRamp();
  }

  // The next track comes from the media base of this moment: its failures decide.
  advance() {
    const b = this.base(this.d.mediaPath(''));
    if (b.played && b.failures > 0) {
      if (this.unheard()) {
        this.held = true;
        return;
      }
      const ms = this.retryMs;
      this.retryMs = Math.min(RetryCeilingMs, ms * 2);
      this.retryId = this.d.setTimer(() => {
        this.retryId = null;
        if (this.unheard()) this.held = true;
        else if (!this.fading) this.crossFade();
      }, ms);
      return;
    }
    if (b.failures >= FailureLimit) {
      this.gaveUp = true;
      return;
    }
    this.crossFade();
  }

  crossFade() {
    this.cancelFadeOut();
    this.fading = true;
    this.waiting = true;
    const p = this.next;
    this.load(p, this.takeTrack());
    p.currentTime = 0;
    p.volume = 0;
    this.fallbackId = this.d.setTimer(() => this.beginRamp(), StartFallbackMs);
  }

  beginRamp() {
    if (!this.waiting) return;
    this.waiting = false;
    this.d.clearTimer(this.fallbackId);
    this.fallbackId = null;
    this.play(this.next);
    const t0 = this.d.now();
    const fromCur = this.cur.volume;
    const toNext = this.target;
    const step = () => {
      const p = Math.min(1, (this.d.now() - t0) / CrossFadeMs);
      this.cur.volume = clamp01(fromCur * (1 - p));
      this.next.volume = clamp01(toNext * p);
      if (p < 1) {
        this.frameId = this.d.frame(step);
        return;
      }
      this.frameId = null;
      this.finishCrossFade();
    };
    this.frameId = this.d.frame(step);
  }

  finishCrossFade() {
    this.cur.pause();
    [this.cur, this.next] = [this.next, this.cur];
    this.fading = false;
    // The incoming track failed or ended during the ramp: its end was not acted on then.
    if (this.finished.get(this.cur)) this.advance();
  }

  cancelFadeOut() {
    if (this.fadeOutId !== null) this.d.cancelFrame(this.fadeOutId);
    this.fadeOutId = null;
  }
}
