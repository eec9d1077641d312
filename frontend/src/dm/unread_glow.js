// The messages button's glow while a letter is unread: a drop shadow from nothing to 5px
// rgba(255,200,90,.9) and back every 1.6 s, eased in and out. Without the GL compositor a
// style animation of the icon's filter blurs it again on every frame, 60 times a second, each
// frame a whole rendering update of the page. Here the shadow's levels are drawn once into one
// sprite, made a picture, and the background of a box over the icon shows one of them at a
// time, none while the page is hidden. A change moves the background and nothing else (a
// canvas drawn at each change cost half as much again), and the pulse changes only where its
// eased curve reaches the next level (eased_levels.js).
import { useEffect, useRef, useState } from 'react';
import { easeInOut, levelOf, levelStarts } from '../eased_levels.js';

export { easeInOut };
export const GlowPeriodMs = 1600;
// The shadow's levels from none to the full one, equal steps of the eased pulse; the way back
// shows them again. Three levels change the picture 6 times a period, under 4 times a second,
// and keep it within a sixth of the full glow of the smooth pulse at every moment (16 equal
// times a period were up to a fifth off).
export const GlowLevels = 3;
export const GlowBlurPx = 5;
export const GlowAlpha = 0.9;
export const GlowColor = '255, 200, 90';
export const GlowIconPx = 40;
export const GlowMarginPx = 8; // room for the shadow around the icon's 40 px

// The shadow of level k (0 none, GlowLevels the full one).
export function glowFrame(k) {
  const u = k / GlowLevels;
  return { blur: GlowBlurPx * u, alpha: GlowAlpha * u };
}

// Where each level begins on the way up, in ms from the pulse's start; the way down mirrors it.
const rise = levelStarts(easeInOut, GlowLevels).map((x) => (x * GlowPeriodMs) / 2);
// Every change of a period, in ms from its start.
const changes = [...rise, ...rise.map((t) => GlowPeriodMs - t).reverse()];

const inPeriod = (ms) => ((Math.max(0, ms) % GlowPeriodMs) + GlowPeriodMs) % GlowPeriodMs;

// The level shown `ms` after the pulse began: up to GlowLevels and down again.
export function glowFrameAt(ms) {
  const t = inPeriod(ms);
  if (t < GlowPeriodMs / 2) return levelOf(rise, t);
  // on the way down a level ends where it began on the way up
  return rise.filter((start) => start < GlowPeriodMs - t).length;
}

// How long after `ms` the level next changes.
export function glowNextChangeIn(ms) {
  const t = inPeriod(ms);
  const next = changes.find((c) => c > t);
  return (next ?? GlowPeriodMs + changes[0]) - t;
}

// Shows the levels in turn through `show(k)`, each at its own time from the start; nothing
// while the page is hidden (it takes up where the time has come to when shown again). Answers
// the stop.
export function runGlow(show, { now, later, cancel, visible, onVisibility }) {
  const start = now();
  let timer = null;
  let shown = -1;
  const tick = () => {
    timer = null;
    if (!visible()) return;
    const elapsed = now() - start;
    const k = glowFrameAt(elapsed);
    if (k !== shown) {
      shown = k;
      show(k);
    }
    timer = later(tick, Math.ceil(glowNextChangeIn(elapsed)));
  };
  const off = onVisibility(() => {
    if (timer !== null) cancel(timer);
    timer = null;
    tick();
  });
  tick();
  return () => {
    off();
    if (timer !== null) cancel(timer);
    timer = null;
  };
}

const pageClock = {
  now: () => performance.now(),
  later: (fn, ms) => setTimeout(fn, ms),
  cancel: (id) => clearTimeout(id),
  visible: () => document.visibilityState === 'visible',
  onVisibility: (fn) => {
    document.addEventListener('visibilitychange', fn);
    return () => document.removeEventListener('visibilitychange', fn);
  },
};

// Every frame of the pulse side by side in one canvas, drawn from the icon once; null where
// the page has no canvas.
function drawSprite(icon, scale) {
  const box = (GlowIconPx + 2 * GlowMarginPx) * scale;
  const sprite = document.createElement('canvas');
  sprite.width = box * (GlowLevels + 1);
  sprite.height = box;
  const ctx = sprite.getContext('2d');
  if (!ctx) return null;
  ctx.imageSmoothingEnabled = false;
  for (let k = 0; k <= GlowLevels; k++) {
    const { blur, alpha } = glowFrame(k);
    ctx.save();
    // The style sheet's own drop shadow where the canvas takes filters; else the canvas's
    // shadow, whose blur engines draw more or less alike.
    const shadow = `drop-shadow(0 0 ${blur * scale}px rgba(${GlowColor}, ${alpha}))`;
    if (typeof ctx.filter === 'string') ctx.filter = shadow;
    if (ctx.filter !== shadow) {
      ctx.shadowColor = `rgba(${GlowColor}, ${alpha})`;
      ctx.shadowBlur = blur * scale;
    }
    ctx.drawImage(icon, k * box + GlowMarginPx * scale, GlowMarginPx * scale, GlowIconPx * scale, GlowIconPx * scale);
    ctx.restore();
  }
  return { sprite, box };
}

// A picture's address for the sprite, decoded and ready to draw; null where the page can make none.
async function spritePicture(sprite) {
  const blob = await new Promise((done) => (sprite.toBlob ? sprite.toBlob(done, 'image/png') : done(null)));
  if (!blob) return null;
  const url = URL.createObjectURL(blob);
  const picture = new Image();
  picture.src = url;
  try {
    await picture.decode();
  } catch {
    URL.revokeObjectURL(url);
    return null;
  }
  return url;
}

// The glow of the messages button while `on`: a ref for the box over the icon, and whether the
// box shows the icon (the picture beneath is hidden then).
export function useUnreadGlow(on, iconSrc) {
  const glowRef = useRef(null);
  const [drawn, setDrawn] = useState(false);
  useEffect(() => {
    const box = glowRef.current;
    if (!on || !box) return undefined;
    let stop = () => {};
    let gone = false;
    let url = null;
    const icon = new Image();
    icon.onload = async () => {
      if (gone) return;
      const scale = Math.max(1, Math.round(window.devicePixelRatio || 1));
      const made = drawSprite(icon, scale);
      const got = made && (await spritePicture(made.sprite));
      if (!got) return;
      if (gone) {
        URL.revokeObjectURL(got);
        return;
      }
      url = got;
      const side = made.box / scale;
      box.style.backgroundImage = `url("${url}")`;
      box.style.backgroundSize = `${side * (GlowLevels + 1)}px ${side}px`;
      stop = runGlow((k) => {
        box.style.backgroundPosition = `${-k * side}px 0`;
      }, pageClock);
      setDrawn(true);
    };
    icon.src = iconSrc;
    return () => {
      gone = true;
      icon.onload = null;
      stop();
      if (url) URL.revokeObjectURL(url);
      box.style.backgroundImage = '';
      setDrawn(false);
    };
  }, [on, iconSrc]);
  return { glowRef, drawn };
}
