// The launcher's emblem: a gold-rimmed crimson shield with a gold four-pointed star, on a
// 32 x 32 grid. One shape list feeds both the page icon (SVG) and the window icon (RGBA), so
// the two show the same picture.

const round = (v) => Math.round(v * 100) / 100;

// A heater shield: flat top, straight sides down to `shoulder`, then two curves meeting at
// the point. Sampled into a polygon so the SVG and the raster share the exact outline.
function shield(left, right, top, shoulder, tip) {
  const mid = (left + right) / 2;
  // Right half from the top corner down to the tip: a quadratic curve bulging outwards.
  const half = [[right, top], [right, shoulder]];
  const cy = tip - (tip - shoulder) * 0.35;
  const steps = 12;
  for (let i = 1; i <= steps; i++) {
    const t = i / steps;
    half.push([
      (1 - t) ** 2 * right + 2 * (1 - t) * t * right + t * t * mid,
      (1 - t) ** 2 * shoulder + 2 * (1 - t) * t * cy + t * t * tip,
    ]);
  }
  // The left half is its mirror, walked back up from the tip.
  const leftHalf = half.slice(0, -1).reverse().map(([x, y]) => [2 * mid - x, y]);
  return [...half, ...leftHalf].map(([x, y]) => [round(x), round(y)]);
}

function star(cx, cy, outer, inner, points) {
  const pts = [];
  for (let i = 0; i < points * 2; i++) {
    const a = (Math.PI * i) / points - Math.PI / 2;
    const r = i % 2 === 0 ? outer : inner;
    pts.push([round(cx + r * Math.cos(a)), round(cy + r * Math.sin(a))]);
  }
  return pts;
}

export const EmblemSize = 32;

// Painted in order, later shapes over earlier ones.
export const emblemShapes = [
  { fill: [0x3a, 0x26, 0x10], points: shield(3.5, 28.5, 2, 15, 30.5) },
  { fill: [0xd4, 0xa8, 0x4a], points: shield(4.5, 27.5, 3, 15, 29) },
  { fill: [0x7a, 0x14, 0x20], points: shield(6.5, 25.5, 5, 15, 26.2) },
  { fill: [0xf0, 0xcf, 0x72], points: star(16, 14.5, 7.5, 2.4, 4) },
];

const hex = (c) => '#' + c.map((v) => v.toString(16).padStart(2, '0')).join('');

export function emblemSvg() {
  const body = emblemShapes
    .map((s) => `  <polygon fill="${hex(s.fill)}" points="${s.points.map((p) => p.join(',')).join(' ')}"/>`)
    .join('\n');
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" width="${EmblemSize}" height="${EmblemSize}" ` +
    `viewBox="0 0 ${EmblemSize} ${EmblemSize}">\n${body}\n</svg>\n`
  );
}

// Even-odd point-in-polygon.
function inside(points, x, y) {
  let hit = false;
  for (let i = 0, j = points.length - 1; i < points.length; j = i++) {
    const [xi, yi] = points[i];
    const [xj, yj] = points[j];
    if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) hit = !hit;
  }
  return hit;
}

// Straight (not premultiplied) RGBA, rows top to bottom, n x n samples per pixel: 8 at the
// emblem's own size, fewer as the pixels get smaller.
export function emblemRgba(size = EmblemSize) {
  const n = Math.max(2, Math.round((8 * EmblemSize) / size));
  const scale = EmblemSize / size;
  const out = new Uint8Array(size * size * 4);
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      let r = 0, g = 0, b = 0, a = 0;
      for (let sy = 0; sy < n; sy++) {
        for (let sx = 0; sx < n; sx++) {
          const x = (px + (sx + 0.5) / n) * scale;
          const y = (py + (sy + 0.5) / n) * scale;
          for (let k = emblemShapes.length - 1; k >= 0; k--) {
            if (inside(emblemShapes[k].points, x, y)) {
              const [cr, cg, cb] = emblemShapes[k].fill;
              r += cr; g += cg; b += cb; a += 1;
              break;
            }
          }
        }
      }
      const o = (py * size + px) * 4;
      if (a > 0) {
        out[o] = Math.round(r / a);
        out[o + 1] = Math.round(g / a);
        out[o + 2] = Math.round(b / a);
        out[o + 3] = Math.round((255 * a) / (n * n));
      }
    }
  }
  return out;
}
