// The unread badge of the messages button drawn once into a picture. The badge sits in the
// corner of the glow's box, so every change of the glow paints it again: its rounded border,
// its blurred shadow and its pixel text, each change about as much again as the glow's own
// picture. As a picture it costs one copy. The badge keeps its boxes (its size, and the text
// for whoever reads it); once the picture shows, its own background, border, shadow and glyphs
// are not painted. Drawn again when its text changes.
import { useLayoutEffect, useRef, useState } from 'react';
import { usePixelRatio } from '../lobby/pixel_ratio.js';

// The style sheet's badge, which the picture repeats: 0 1px 3px #000c, and room for it.
export const BadgeShadow = { dy: 1, blur: 3, color: 'rgba(0, 0, 0, 0.8)' };
export const BadgeMarginPx = 5;

// The sheet behind a glyph box's mask, from its style ('url("…")').
function maskSheet(style) {
  const m = /url\(["']?([^"')]+)["']?\)/.exec(style.maskImage || style.webkitMaskImage || '');
  return m ? m[1] : null;
}

function loadImage(src) {
  const img = new Image();
  img.src = src;
  return img.decode().then(() => img);
}

// The badge `el` as it is laid out, drawn into a canvas of its box and the shadow's margin at
// `scale` device pixels a CSS px; null where the page has no canvas.
async function drawBadge(el, scale) {
  const box = el.getBoundingClientRect();
  const look = getComputedStyle(el);
  const glyphs = [...el.querySelectorAll('.bitmap-char')].map((g) => ({ rect: g.getBoundingClientRect(), style: getComputedStyle(g) }));
  const src = glyphs.length ? maskSheet(glyphs[0].style) : null;
  const sheet = src ? await loadImage(src) : null;
  const canvas = document.createElement('canvas');
  canvas.width = Math.round((box.width + 2 * BadgeMarginPx) * scale);
  canvas.height = Math.round((box.height + 2 * BadgeMarginPx) * scale);
  const g = canvas.getContext('2d');
  if (!g) return null;
  g.scale(scale, scale);
  g.translate(BadgeMarginPx, BadgeMarginPx);
  const radius = parseFloat(look.borderTopLeftRadius) || 0;
  const border = parseFloat(look.borderTopWidth) || 0;
  g.save();
  g.shadowColor = BadgeShadow.color;
  g.shadowOffsetY = BadgeShadow.dy * scale;
  g.shadowBlur = BadgeShadow.blur * scale;
  g.fillStyle = look.borderTopColor;
  g.beginPath();
  g.roundRect(0, 0, box.width, box.height, radius);
  g.fill();
  g.restore();
  g.fillStyle = look.backgroundColor;
  g.beginPath();
  g.roundRect(border, border, box.width - 2 * border, box.height - 2 * border, Math.max(0, radius - border));
  g.fill();
  // Each glyph: its colour where the sheet, placed as its mask, is opaque.
  for (const { rect, style } of sheet ? glyphs : []) {
    const w = Math.round(rect.width * scale);
    const h = Math.round(rect.height * scale);
    if (!w || !h) continue;
    const glyph = document.createElement('canvas');
    glyph.width = w;
    glyph.height = h;
    const gg = glyph.getContext('2d');
    const [mx, my] = (style.webkitMaskPosition || style.maskPosition).split(' ').map(parseFloat);
    const [mw, mh] = (style.webkitMaskSize || style.maskSize).split(' ').map(parseFloat);
    gg.imageSmoothingEnabled = false;
    gg.drawImage(sheet, mx * scale, my * scale, mw * scale, mh * scale);
    gg.globalCompositeOperation = 'source-in';
    gg.fillStyle = style.backgroundColor;
    gg.fillRect(0, 0, w, h);
    g.imageSmoothingEnabled = false;
    g.drawImage(glyph, rect.left - box.left, rect.top - box.top, rect.width, rect.height);
  }
  return canvas;
}

async function pictureOf(canvas) {
  const blob = await new Promise((done) => (canvas.toBlob ? canvas.toBlob(done, 'image/png') : done(null)));
  if (!blob) return null;
  const url = URL.createObjectURL(blob);
  try {
    await loadImage(url);
  } catch {
    URL.revokeObjectURL(url);
    return null;
  }
  return url;
}

// The badge's picture while `text` shows: refs for the badge and for the box that shows its
// picture, and whether it shows (the badge's own painting is off then). Drawn again at a new
// pixel ratio.
export function useBadgePicture(text) {
  const badgeRef = useRef(null);
  const pictureRef = useRef(null);
  const [drawn, setDrawn] = useState(false);
  const scale = Math.max(1, Math.round(usePixelRatio()));
  useLayoutEffect(() => {
    const badge = badgeRef.current;
    const picture = pictureRef.current;
    if (!text || !badge || !picture) return undefined;
    let gone = false;
    let url = null;
    drawBadge(badge, scale)
      .then((canvas) => canvas && pictureOf(canvas))
      .then((got) => {
        if (!got) return;
        if (gone) {
          URL.revokeObjectURL(got);
          return;
        }
        url = got;
        picture.style.backgroundImage = `url("${url}")`;
        setDrawn(true);
      })
      .catch(() => {});
    return () => {
      gone = true;
      if (url) URL.revokeObjectURL(url);
      picture.style.backgroundImage = '';
      setDrawn(false);
    };
  }, [text, scale]);
  return { badgeRef, pictureRef, drawn };
}
