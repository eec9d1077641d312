// The top band drawn as one canvas. Without the GL compositor every change in the band repaints
// all of it and whatever lies over and under it, so each picture is drawn once at the band's
// size and device pixel ratio, where its layer's CSS background would land, with the band's
// inner shadows and side shades already over it (its composite, a canvas of its own). A step of
// the fade is then one draw of the incoming composite and one of the outgoing at the step's
// opacity into the band's canvas. The composites of the next fade are made a few seconds before
// it and dropped right after it, so between fades the band's canvas is the only one held at the
// band's size and ratio. They are made at the band's own ratio, so that a step copies them pixel
// for pixel: a composite made coarser and drawn scaled up costs twenty times as much a step at
// a ratio of 2 and shows the pictures soft until the fade ends. The outgoing picture keeps the
// size it had while it was the current one.
//
// The CSS layers, their shadows canvas and the shades stay in the band and show it instead
// (`drawn` false) until the current picture's composite exists, for a fade whose composites
// were not ready at its start, for a picture that fails or leaves part of the band to the
// marble below (the layers let the marble through), and without a canvas. The pictures are
// taken as opaque, as the band's pictures are: a blend of two shaded pictures is then the
// shaded blend of the two.
import { useLayoutEffect, useRef, useState } from 'react';
import { mediaPath } from '../media.js';
import { castInnerShadow } from './inner_shadow.js';
import { pixelRatio, watchPixelRatio } from './pixel_ratio.js';
import {
  BackgroundFadeSteps,
  BackgroundPeriodMs,
  Backgrounds,
  BandShade,
  BandShadows,
  backgroundRect,
  backgroundSize,
  coversBox,
  fadeOpacity,
  fadeStep,
} from './scenery.js';

// The next fade's composites are made this long before it (the pictures change every
// BackgroundPeriodMs from the moment the current one came up), and never sooner than
// PrepareAfterFadeMs after a fade, so their work lands in no frame of a fade; each composite is
// drawn in a task of its own.
export const PrepareBeforeFadeMs = 5000;
export const PrepareAfterFadeMs = 1000;
export const ShadowsScale = 1;
// The band's canvas and the composites hold opaque pictures: the page's repaint of a fade's
// step then copies the band's pixels over what lies under it rather than blending them.
const Opaque = { alpha: false };

// Paints the band's inner shadows into `canvas` at the band's size: a blur of that size drawn
// for every step of a fade cost more than the rest of the band. False when the canvas cannot
// be drawn on.
//
// The shadows are soft all over: at more than one pixel a CSS px they would look the same and
// only hold more memory, so the painter asks for them at ShadowsScale at most and the
// composites stretch them over their own pixels.
export function paintBandShadows(canvas, width, height, scale) {
  const g = canvas.getContext?.('2d');
  if (!g) return false;
  canvas.width = Math.max(1, Math.round(width * scale));
  canvas.height = Math.max(1, Math.round(height * scale));
  for (const s of BandShadows) castInnerShadow(g, canvas.width, canvas.height, s, scale);
  return true;
}

// The two side shades of a band of `width` × `height` px, as their boxes' gradients draw them.
function paintBandShades(g, width, height, scale) {
  const w = width * BandShade.share * scale;
  const right = width * scale;
  const h = height * scale;
  const solid = `rgba(${BandShade.rgb}, ${BandShade.alpha})`;
  const clear = `rgba(${BandShade.rgb}, 0)`;
  for (const [from, to] of [
    [0, w],
    [right, right - w],
  ]) {
    const grad = g.createLinearGradient(from, 0, to, 0);
    grad.addColorStop(0, solid);
    grad.addColorStop(1, clear);
    g.fillStyle = grad;
    g.fillRect(Math.min(from, to), 0, w, h);
  }
}

// Paints one picture's composite at `box` ({width, height, scale}) into `canvas`: the picture
// where a layer with that background `size` and `position` shows it, then the shadows canvas
// (painted at the same box) and the shades. False, and the canvas untouched, when the picture
// leaves part of the band uncovered or the canvas cannot be drawn on.
export function paintBandPicture(canvas, img, size, position, box, shadows) {
  const r = backgroundRect(size, position, box, { width: img.naturalWidth, height: img.naturalHeight });
  if (!r || !coversBox(r, box)) return false;
  const g = canvas.getContext?.('2d', Opaque);
  if (!g) return false;
  const s = box.scale;
  const w = Math.max(1, Math.round(box.width * s));
  const h = Math.max(1, Math.round(box.height * s));
  if (canvas.width !== w) canvas.width = w;
  if (canvas.height !== h) canvas.height = h;
  g.globalAlpha = 1;
  g.globalCompositeOperation = 'copy';
  g.imageSmoothingEnabled = true;
  g.imageSmoothingQuality = 'high';
  g.drawImage(img, r.x * s, r.y * s, r.width * s, r.height * s);
  g.globalCompositeOperation = 'source-over';
  if (shadows) g.drawImage(shadows, 0, 0, w, h);
  paintBandShades(g, box.width, box.height, s);
  return true;
}

// The same in a canvas of its own, or null.
export function composeBandPicture(img, size, position, box, shadows, makeCanvas) {
  const canvas = makeCanvas();
  return paintBandPicture(canvas, img, size, position, box, shadows) ? canvas : null;
}

// A picture loaded and decoded, or null when it cannot be.
function loadPicture(src) {
  return new Promise((resolve) => {
    const img = new Image();
    img.onload = () => {
      const ready = typeof img.decode === 'function' ? img.decode() : Promise.resolve();
      ready.then(
        () => resolve(img.naturalWidth && img.naturalHeight ? img : null),
        () => resolve(null),
      );
    };
    img.onerror = () => resolve(null);
    img.src = src;
  });
}

const pageHost = () => ({
  makeCanvas: () => document.createElement('canvas'),
  loadPicture,
  frame: (cb) => requestAnimationFrame(cb),
  cancelFrame: (id) => cancelAnimationFrame(id),
  setTimer: (cb, ms) => setTimeout(cb, ms),
  clearTimer: (id) => clearTimeout(id),
  now: () => performance.now(),
  hidden: () => document.hidden,
});

// Frees a canvas's backing store now rather than when the canvas is collected.
function release(canvas) {
  if (!canvas) return;
  canvas.width = 0;
  canvas.height = 0;
}

// A picture's two composites: as the current layer shows it (`in`, at its zoom) and as the
// outgoing one does (`out`, covering the band).
const roles = {
  in: (entry, img) => backgroundSize(entry, img.naturalWidth),
  out: (entry, img) => backgroundSize(entry, img.naturalWidth),
};

// The band's canvas, its shadows canvas and the composites, fed the band's size and the
// pictures of the moment. Runs on the page's thread; `host` gives it canvases, pictures,
// frames, timers and a clock (the page's own, or a test's).
export class BandPainter {
  constructor({ band, shadows, onDrawn, host = pageHost() }) {
    this.band = band;
    this.shadows = shadows;
    this.onDrawn = onDrawn;
    this.host = host;
    this.box = null;
    this.shadowsPainted = false;
    this.want = null; // { current, next, outgoing, src: index -> URL }
    this.pictures = new Map(); // URL -> picture, null (failed) or 'loading'
    this.composites = new Map(); // `${URL} ${role}` -> canvas at this.box
    this.refused = new Set(); // composites that cannot be made at this.box
    this.drawn = false;
    this.fade = null; // { frame, start, step, incoming, outgoing } while the canvas fades
    this.fading = false; // a fade on the canvas or in the layers
    this.timer = null;
    this.shownAt = null; // when the current picture came up, on the host's clock
    this.disposed = false;
  }

  // The band's size in CSS px and its device pixel ratio.
  resize(box) {
    if (this.disposed || !(box.width > 0 && box.height > 0)) return;
    if (this.box && this.box.width === box.width && this.box.height === box.height && this.box.scale === box.scale) return;
    this.box = { ...box };
    this.shadowsPainted = paintBandShadows(this.shadows, box.width, box.height, Math.min(box.scale, ShadowsScale));
    if (!this.shadowsPainted) this.shadows.dataset.cssShadow = '';
    const old = [...this.composites.values()];
    this.composites.clear();
    this.refused.clear();
    // The fade holds its composites until it has new ones; the rest go now.
    const drop = () => old.forEach(release);
    if (!this.want) return;
    const { current, outgoing } = this.want;
    if (this.fade) {
      // Redrawn at the new size at once, from the pictures the fade began with.
      const incoming = this.compose(current, 'in');
      const out = this.compose(outgoing, 'out');
      if (incoming && out && this.fitBand()) {
        this.fade.incoming = incoming;
        this.fade.outgoing = out;
        this.drawStep(this.fade.step);
        drop();
        return;
      }
      this.stopFade();
      drop();
      this.setDrawn(false);
      return;
    }
    drop();
    if (this.fading) return;
    if (this.host.hidden?.() || !this.showCurrent()) this.setDrawn(false);
    this.schedule(0);
  }

  // The page was shown again: what waited for it is made now.
  visible() {
    if (this.disposed || this.fading || !this.want || !this.box) return;
    this.schedule(0);
  }

  // The pictures of the moment: `outgoing` is set while a fade runs.
  set(want) {
    if (this.disposed) return;
    const before = this.want;
    this.want = want;
    if (before === null || want.current !== before.current) this.shownAt = this.host.now();
    const began = want.outgoing !== null && (before === null || before.outgoing === null);
    const ended = want.outgoing === null && before !== null && before.outgoing !== null;
    if (began) {
      this.fading = true;
      this.cancelTimer();
      const incoming = this.composites.get(this.key(want.current, 'in'));
      const outgoing = this.composites.get(this.key(want.outgoing, 'out'));
      if (this.drawn && incoming && outgoing) this.startFade(incoming, outgoing);
      else this.setDrawn(false);
      return;
    }
    if (want.outgoing !== null) return;
    if (ended) {
      this.fading = false;
      const fade = this.fade;
      this.stopFade();
      if (fade) this.drawStep(BackgroundFadeSteps, fade);
      this.forget();
      this.schedule(PrepareAfterFadeMs);
      return;
    }
    // At rest with other pictures (a new media base): the layers show them until drawn.
    if (before && this.drawn && want.src(want.current) !== before.src(before.current)) this.setDrawn(false);
    this.forget();
    this.schedule(0);
  }

  dispose() {
    this.disposed = true;
    this.stopFade();
    this.cancelTimer();
    this.composites.forEach(release);
    this.composites.clear();
    this.pictures.clear();
  }

  // How long until the next fade's composites are due.
  untilDue() {
    return Math.max(0, this.shownAt + BackgroundPeriodMs - PrepareBeforeFadeMs - this.host.now());
  }

  key(index, role) {
    return `${this.want.src(index)} ${role}`;
  }

  compose(index, role) {
    const key = this.key(index, role);
    const have = this.composites.get(key);
    if (have) return have;
    const img = this.pictures.get(this.want.src(index));
    if (!img || img === 'loading' || !this.box) return null;
    const entry = Backgrounds[index];
    const canvas = composeBandPicture(
      img,
      roles[role](entry, img),
      entry.position,
      this.box,
      this.shadowsPainted ? this.shadows : null,
      this.host.makeCanvas,
    );
    if (canvas) this.composites.set(key, canvas);
    return canvas;
  }

  // At rest: the current picture drawn into the band's canvas at the band's full ratio, once
  // it can be.
  showCurrent() {
    const index = this.want.current;
    const img = this.pictures.get(this.want.src(index));
    if (!img || img === 'loading' || !this.box) return false;
    const entry = Backgrounds[index];
    const shadows = this.shadowsPainted ? this.shadows : null;
    if (!paintBandPicture(this.band, img, roles.in(entry, img), entry.position, this.box, shadows)) return false;
    // The band's canvas holds it now; the next fade needs the picture's outgoing composite.
    const c = this.composites.get(this.key(index, 'in'));
    this.composites.delete(this.key(index, 'in'));
    release(c);
    this.setDrawn(true);
    return true;
  }

  fitBand() {
    if (!this.band.getContext?.('2d', Opaque)) return false;
    const w = Math.max(1, Math.round(this.box.width * this.box.scale));
    const h = Math.max(1, Math.round(this.box.height * this.box.scale));
    if (this.band.width !== w) this.band.width = w;
    if (this.band.height !== h) this.band.height = h;
    return true;
  }

  startFade(incoming, outgoing) {
    this.fade = { frame: null, start: null, step: -1, incoming, outgoing };
    const tick = (t) => {
      const f = this.fade;
      if (!f) return;
      f.start ??= t;
      const step = fadeStep(t - f.start);
      if (step !== f.step) this.drawStep(step);
      f.frame = step < BackgroundFadeSteps ? this.host.frame(tick) : null;
    };
    this.fade.frame = this.host.frame(tick);
  }

  stopFade() {
    if (this.fade?.frame != null) this.host.cancelFrame(this.fade.frame);
    this.fade = null;
  }

  // One step of the fade: the incoming composite, then the outgoing at the step's opacity; at
  // the ends only the one that shows.
  drawStep(step, fade = this.fade) {
    fade.step = step;
    const a = fadeOpacity(step);
    const g = this.band.getContext('2d', Opaque);
    g.globalCompositeOperation = 'copy';
    g.globalAlpha = 1;
    const { width, height } = this.band;
    if (a < 1) {
      g.drawImage(fade.incoming, 0, 0, width, height);
      g.globalCompositeOperation = 'source-over';
    }
    if (a > 0) {
      g.globalAlpha = a;
      g.drawImage(fade.outgoing, 0, 0, width, height);
    }
    g.globalAlpha = 1;
    g.globalCompositeOperation = 'source-over';
  }

  // Drops the pictures and composites no longer wanted: at rest the current picture's outgoing
  // composite and the next one's incoming, and the pictures of both.
  forget() {
    const { current, next, src } = this.want;
    const keep = new Set([this.key(current, 'out'), this.key(next, 'in')]);
    if (!this.drawn) keep.add(this.key(current, 'in'));
    for (const [k, c] of this.composites) {
      if (keep.has(k)) continue;
      this.composites.delete(k);
      release(c);
    }
    this.refused.clear();
    const pictures = new Set([src(current), src(next)]);
    for (const k of this.pictures.keys()) if (!pictures.has(k)) this.pictures.delete(k);
  }

  cancelTimer() {
    if (this.timer !== null) this.host.clearTimer(this.timer);
    this.timer = null;
  }

  schedule(ms) {
    this.cancelTimer();
    this.timer = this.host.setTimer(() => {
      this.timer = null;
      this.prepare();
    }, ms);
  }

  // One piece of the work between fades, then the rest in a later task: the current picture
  // drawn into the band if it is not yet, then, once they are due, the composites of the next
  // fade. Nothing is loaded or drawn for a page nobody sees (a minimized window, the game in
  // front): a fade then runs in the layers, and the work waits for `visible`.
  prepare() {
    if (this.disposed || this.fading || !this.want || !this.box || this.host.hidden?.()) return;
    const { current, next, src } = this.want;
    const work = [];
    if (!this.drawn) work.push([current, 'in', true]);
    const wait = this.untilDue();
    if (wait === 0) work.push([current, 'out'], [next, 'in']);
    for (const [index, role, show] of work) {
      const url = src(index);
      const key = this.key(index, role);
      if (!this.pictures.has(url)) {
        this.pictures.set(url, 'loading');
        this.host.loadPicture(url).then((img) => {
          if (this.disposed || this.pictures.get(url) !== 'loading') return;
          this.pictures.set(url, img);
          if (!this.fading && this.timer === null) this.schedule(0);
        });
        continue;
      }
      const img = this.pictures.get(url);
      if (show && this.refused.has(key)) return;
      if (!img || img === 'loading' || this.refused.has(key) || (!show && this.composites.has(key))) continue;
      const made = show ? this.showCurrent() : this.compose(index, role) !== null;
      if (!made) this.refused.add(key);
      this.schedule(0);
      return;
    }
    if (wait > 0 && this.drawn) this.schedule(wait);
  }

  setDrawn(drawn) {
    if (drawn === this.drawn) return;
    this.drawn = drawn;
    this.onDrawn(drawn);
  }
}

// The band's painter for the lobby's band: `drawn` tells whether its canvas shows the band.
export function useBand(bandRef, shadowsRef, { current, next, outgoing, mediaReady }) {
  const [drawn, setDrawn] = useState(false);
  const painter = useRef(null);

  useLayoutEffect(() => {
    const band = bandRef.current;
    const shadows = shadowsRef.current;
    const box = band?.parentElement;
    if (!band || !shadows || !box) return undefined;
    const p = new BandPainter({ band, shadows, onDrawn: setDrawn });
    painter.current = p;
    const measure = () => p.resize({ width: box.clientWidth, height: box.clientHeight, scale: pixelRatio() });
    measure();
    const watch = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    watch?.observe(box);
    const unwatchRatio = watchPixelRatio(measure);
    const shown = () => {
      if (!document.hidden) p.visible();
    };
    document.addEventListener('visibilitychange', shown);
    return () => {
      document.removeEventListener('visibilitychange', shown);
      watch?.disconnect();
      unwatchRatio();
      p.dispose();
      if (painter.current === p) painter.current = null;
      setDrawn(false);
    };
  }, [bandRef, shadowsRef]);

  useLayoutEffect(() => {
    painter.current?.set({ current, next, outgoing, src: (i) => mediaPath(Backgrounds[i].src) });
  }, [current, next, outgoing, mediaReady]);

  return drawn;
}
