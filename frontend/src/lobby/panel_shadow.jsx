// The inner shadow of a lobby panel, painted once into four canvases along its edges. Without the
// GL compositor WebKit draws a CSS inset shadow as a blur of all of the panel it repaints, at
// every repaint: a room's row coming or going in the rooms list paid about a quarter of its cost
// for it. The shadow is clear (under a fifth of a level) farther than EdgePx from the edges, so
// the strips hold all of it; they stand under the panel's content, as the CSS shadow does, and
// the panel's own shadow is switched off once they are painted (`data-shadow-drawn`). Only for
// a panel that does not scroll itself: the strips would scroll with its content.
import { useLayoutEffect, useRef } from 'react';
import { castInnerShadow } from './inner_shadow.js';
import { pixelRatio, watchPixelRatio } from './pixel_ratio.js';

// The style sheet's `.panel` shadow: inset 0 0 24px rgba(0, 0, 0, 0.55).
export const PanelShadowLook = { blur: 24, color: 'rgba(0, 0, 0, 0.55)' };
// Three standard deviations of the blur (half its radius) and a little more.
export const EdgePx = 40;

// The four strips of a panel of `width` × `height` CSS px: the top and the bottom across its
// whole width, the sides between them; none wider than half the panel.
export function shadowStrips(width, height) {
  const across = Math.min(EdgePx, width / 2);
  const down = Math.min(EdgePx, height / 2);
  const side = { y: down, width: across, height: Math.max(0, height - 2 * down) };
  return [
    { x: 0, y: 0, width, height: down },
    { x: 0, y: height - down, width, height: down },
    { x: 0, ...side },
    { x: width - across, ...side },
  ];
}

// Paints into `canvas` the part of the inner shadow of a `width` × `height` panel that lies in
// `strip`, at `scale` pixels a CSS px. False when the canvas cannot be drawn on.
export function paintShadowStrip(canvas, width, height, strip, scale) {
  const g = canvas.getContext?.('2d');
  if (!g) return false;
  canvas.width = Math.max(1, Math.round(strip.width * scale));
  canvas.height = Math.max(1, Math.round(strip.height * scale));
  g.save();
  g.translate(-strip.x * scale, -strip.y * scale);
  castInnerShadow(g, width * scale, height * scale, PanelShadowLook, scale);
  g.restore();
  return true;
}

// The strips, as the first children of a `.panel` that is a stacking context and does not
// scroll; painted again when the panel's size or the pixel ratio changes.
export function PanelShadow() {
  const strips = [useRef(null), useRef(null), useRef(null), useRef(null)];
  useLayoutEffect(() => {
    const canvases = strips.map((r) => r.current);
    const panel = canvases[0]?.parentElement;
    if (!panel) return undefined;
    let drawnAt = '';
    const paint = () => {
      const width = panel.clientWidth;
      const height = panel.clientHeight;
      const scale = pixelRatio();
      const at = `${width}x${height}@${scale}`;
      if (!width || !height || at === drawnAt) return;
      drawnAt = at;
      const ok = shadowStrips(width, height).every((s, i) => {
        const c = canvases[i];
        Object.assign(c.style, { left: `${s.x}px`, top: `${s.y}px`, width: `${s.width}px`, height: `${s.height}px` });
        return paintShadowStrip(c, width, height, s, scale);
      });
      if (ok) panel.dataset.shadowDrawn = '';
      else delete panel.dataset.shadowDrawn;
    };
    paint();
    const watch = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(paint);
    watch?.observe(panel);
    const unwatchRatio = watchPixelRatio(paint);
    return () => {
      watch?.disconnect();
      unwatchRatio();
      delete panel.dataset.shadowDrawn;
    };
  }, []);
  return strips.map((r, i) => <canvas key={i} ref={r} className="panel-shadow" aria-hidden="true" />);
}
