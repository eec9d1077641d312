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
import { usePixelRatio } from '../lobby/pixel_ratio.js';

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

// The weights of a blur of standard deviation `sigma` along one line, from -reach to reach, as
// the filter effects draw `feGaussianBlur` (and the style sheet's drop shadow with it): from a
// deviation of 2 on, three box blurs of width d in a row, which come near the Gaussian; below
// it, the Gaussian itself.
export function blurKernel(sigma) {
  if (sigma < 2) {
    const reach = Math.ceil(3 * sigma);
    const kernel = [];
    for (let i = -reach; i <= reach; i++) kernel.push(Math.exp(-(i * i) / (2 * sigma * sigma)));
    const sum = kernel.reduce((x, y) => x + y, 0);
    return { reach, kernel: kernel.map((w) => w / sum) };
  }
  const d = Math.floor((sigma * 3 * Math.sqrt(2 * Math.PI)) / 4 + 0.5);
  // {width, first}: a box's width and the offset of its first tap. An even width has no centre:
  // one box leans left, one right, and the third is one wider.
  const boxes =
    d % 2 === 1
      ? [0, 1, 2].map(() => ({ width: d, first: -(d - 1) / 2 }))
      : [
          { width: d, first: -d / 2 },
          { width: d, first: -d / 2 + 1 },
          { width: d + 1, first: -d / 2 },
        ];
  let weights = [1];
  let first = 0;
  for (const box of boxes) {
    const next = new Array(weights.length + box.width - 1).fill(0);
    for (let i = 0; i < weights.length; i++) for (let j = 0; j < box.width; j++) next[i + j] += weights[i] / box.width;
    weights = next;
    first += box.first;
  }
  const reach = Math.max(-first, weights.length - 1 + first);
  const kernel = new Array(2 * reach + 1).fill(0);
  for (let i = 0; i < weights.length; i++) kernel[i + first + reach] = weights[i];
  return { reach, kernel };
}

// The shadow of the icon, whose alpha is `alphaOf` (a square of `side` px), as
// `drop-shadow(0 0 blurPx color)` draws it: that alpha blurred by a deviation of blurPx, as
// `alpha` of the glow's colour, put into `ctx`. Worked out here rather than by the canvas:
// WebKitGTK's canvas has no `filter`, and its shadow blur draws a narrower and fainter glow
// than the style sheet's.
function drawShadow(ctx, alphaOf, side, blurPx, alpha) {
  const { reach, kernel } = blurKernel(blurPx);
  // Two passes of one dimension each: across the rows, then down the columns.
  const across = new Float32Array(side * side);
  for (let y = 0; y < side; y++)
    for (let x = 0; x < side; x++) {
      let v = 0;
      for (let i = -reach; i <= reach; i++) {
        const xx = x + i;
        if (xx >= 0 && xx < side) v += kernel[i + reach] * alphaOf[y * side + xx];
      }
      across[y * side + x] = v;
    }
  const out = ctx.createImageData(side, side);
  const [r, g, b] = GlowColor.split(',').map(Number);
  for (let y = 0; y < side; y++)
    for (let x = 0; x < side; x++) {
      let v = 0;
      for (let i = -reach; i <= reach; i++) {
        const yy = y + i;
        if (yy >= 0 && yy < side) v += kernel[i + reach] * across[yy * side + x];
      }
      const at = (y * side + x) * 4;
      out.data[at] = r;
      out.data[at + 1] = g;
      out.data[at + 2] = b;
      out.data[at + 3] = Math.round(v * alpha);
    }
  ctx.putImageData(out, 0, 0);
}

// Every frame of the pulse side by side in one canvas, drawn from the icon once; null where
// the page has no canvas.
function drawSprite(icon, scale) {
  const box = (GlowIconPx + 2 * GlowMarginPx) * scale;
  const sprite = document.createElement('canvas');
  sprite.width = box * (GlowLevels + 1);
  sprite.height = box;
  const ctx = sprite.getContext('2d');
  const frame = document.createElement('canvas');
  frame.width = box;
  frame.height = box;
  const fctx = frame.getContext('2d', { willReadFrequently: true });
  if (!ctx || !fctx) return null;
  // The icon is drawn pixelated, as the style sheet draws it.
  fctx.imageSmoothingEnabled = false;
  const placeIcon = (g) => g.drawImage(icon, GlowMarginPx * scale, GlowMarginPx * scale, GlowIconPx * scale, GlowIconPx * scale);
  placeIcon(fctx);
  const pixels = fctx.getImageData(0, 0, box, box).data;
  const alphaOf = new Float32Array(box * box);
  for (let i = 0; i < alphaOf.length; i++) alphaOf[i] = pixels[i * 4 + 3];
  for (let k = 0; k <= GlowLevels; k++) {
    const { blur, alpha } = glowFrame(k);
    fctx.clearRect(0, 0, box, box);
    if (alpha > 0) drawShadow(fctx, alphaOf, box, blur * scale, alpha);
    placeIcon(fctx);
    ctx.drawImage(frame, k * box, 0);
  }
  frame.width = 0;
  frame.height = 0;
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
// box shows the icon (the picture beneath is hidden then). Drawn again at a new pixel ratio.
export function useUnreadGlow(on, iconSrc) {
  const glowRef = useRef(null);
  const [drawn, setDrawn] = useState(false);
  const scale = Math.max(1, Math.round(usePixelRatio()));
  useEffect(() => {
    const box = glowRef.current;
    if (!on || !box) return undefined;
    let stop = () => {};
    let gone = false;
    let url = null;
    const icon = new Image();
    icon.onload = async () => {
      if (gone) return;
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
  }, [on, iconSrc, scale]);
  return { glowRef, drawn };
}
