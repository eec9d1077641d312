// The messages button's glow while a letter is unread: a drop shadow from nothing to 5px
// rgba(255,200,90,.9) and back every 1.6 s, eased in and out. Without the GL compositor a
// style animation of the icon's filter blurs it again on every frame, 60 times a second, each
// frame a whole rendering update of the page. Here the shadow's steps are drawn once into one
// sprite, made a picture, and the background of a box over the icon shows one of them
// GlowStepMs apart, none while the page is hidden. A step moves the background and nothing
// else: a canvas drawn each step would cost its own readback and a fresh buffer each time
// (WebKit draws canvases accelerated, on the software GL here, whatever paints the page).
import { useEffect, useRef, useState } from 'react';

export const GlowPeriodMs = 1600;
export const GlowSteps = 8; // frames from no glow to the full one; the way back shows them again
export const GlowStepMs = GlowPeriodMs / (2 * GlowSteps);
export const GlowBlurPx = 5;
export const GlowAlpha = 0.9;
export const GlowColor = '255, 200, 90';
export const GlowIconPx = 40;
export const GlowMarginPx = 8; // room for the shadow around the icon's 40 px

// CSS "ease-in-out", cubic-bezier(0.42, 0, 0.58, 1), at x in 0..1.
export function easeInOut(x) {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  const curve = (t, a, b) => 3 * (1 - t) * (1 - t) * t * a + 3 * (1 - t) * t * t * b + t * t * t;
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 40; i++) {
    const mid = (lo + hi) / 2;
    if (curve(mid, 0.42, 0.58) < x) lo = mid;
    else hi = mid;
  }
  return curve((lo + hi) / 2, 0, 1);
}

// The shadow of frame k (0 none, GlowSteps the full one).
export function glowFrame(k) {
  const u = easeInOut(k / GlowSteps);
  return { blur: GlowBlurPx * u, alpha: GlowAlpha * u };
}

// The frame shown `ms` after the pulse began: up in GlowSteps steps, then down again.
export function glowFrameAt(ms) {
  const i = Math.floor(Math.max(0, ms) / GlowStepMs) % (2 * GlowSteps);
  return i <= GlowSteps ? i : 2 * GlowSteps - i;
}

// Shows the frames in turn through `show(k)`, one a step, on the steps' own times from the
// start; nothing while the page is hidden (it takes up where the time has come to when shown
// again). Answers the stop.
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
    timer = later(tick, GlowStepMs - (elapsed % GlowStepMs));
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
  sprite.width = box * (GlowSteps + 1);
  sprite.height = box;
  const ctx = sprite.getContext('2d');
  if (!ctx) return null;
  ctx.imageSmoothingEnabled = false;
  for (let k = 0; k <= GlowSteps; k++) {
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
      box.style.backgroundSize = `${side * (GlowSteps + 1)}px ${side}px`;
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
