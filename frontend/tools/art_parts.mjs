// The pieces the page's pictures are built from: frames, studs, gems, wells, parchment,
// leather and plaques.
import {
  Blood,
  Bronze,
  boxed,
  roughened,
  Gold,
  Leather,
  Parchment,
  Picture,
  fbm,
  offset,
  ring,
  sdBox,
  sdCircle,
  sdPolygon,
  smooth,
  subtract,
  union,
} from './raster.mjs';

// Mirrors a shape inside a w x h picture, so a mirrored copy is still lit from the top left.
export const mirror = (f, w, h, fx, fy) => {
  const b = f.box;
  const box = b && [fx ? w - b[2] : b[0], fy ? h - b[3] : b[1], fx ? w - b[0] : b[2], fy ? h - b[1] : b[3]];
  return boxed((x, y) => f(fx ? w - x : x, fy ? h - y : y), box);
};

// A shape shrunk by r pixels.
export const inset = (f, r) => offset(f, -r);

export function metalFrame(pic, x, y, w, h, { thick = 10, radius = 4, seed = 1, inner = true } = {}) {
  const outer = sdBox(x + w / 2, y + h / 2, w / 2, h / 2, radius);
  const hole = sdBox(x + w / 2, y + h / 2, w / 2 - thick, h / 2 - thick, Math.max(0, radius - thick / 2));
  const frame = subtract(outer, hole);
  pic.shape(frame, { material: Bronze, level: 0.5, bevel: thick / 2, light: 0.4, outline: 1, grain: fbm(seed, 6, 3), grainAmount: 0.1 });
  if (inner) pic.shape(ring(sdBox(x + w / 2, y + h / 2, w / 2 - thick / 2, h / 2 - thick / 2, radius), 0.7), { material: Gold, level: 0.7, bevel: 0 });
  return frame;
}

export function rivet(pic, cx, cy, r, material = Gold) {
  pic.shape(sdCircle(cx, cy, r), { material, level: 0.5, bevel: r, light: 0.5, outline: r > 3 ? 1 : 0 });
}

export function gem(pic, cx, cy, r, material = Blood) {
  pic.shape(sdCircle(cx, cy, r + 1.5), { material: Gold, level: 0.55, bevel: 2, light: 0.45, outline: 1 });
  pic.shape(sdCircle(cx, cy, r), { material, level: 0.45, bevel: r, light: 0.6, inset: true });
  pic.fillShape(sdCircle(cx - r * 0.35, cy - r * 0.35, Math.max(0.8, r * 0.25)), '#fff0c8', 0.8);
}

// A raised bronze rim around a sunken leather well, casting a shadow.
export function bronzeWell(pic, outer, well, { rim = 5, depth = 3, grain = null } = {}) {
  pic.shadow(outer, 1, 2, 3, 0.5);
  pic.shape(outer, { material: Bronze, level: 0.5, bevel: rim, light: 0.5, outline: 1, grain });
  pic.shape(well, { material: Leather, level: 0.5, bevel: depth, light: 0.5, inset: true });
}

// A gem in each corner of a picture, d pixels in from both edges.
export function cornerGems(pic, d, r) {
  for (const [x, y] of [[d, d], [pic.width - d, d], [d, pic.height - d], [pic.width - d, pic.height - d]]) gem(pic, x, y, r);
}

// A w x h board filled by `fill` inside a bronze frame with gems in its corners.
export function framedBoard(w, h, fill, { thick, radius, seed, gemRadius }) {
  const pic = new Picture(w, h);
  fill(pic, sdBox(w / 2, h / 2, w / 2 - 1, h / 2 - 1, radius));
  pic.shape(ring(sdBox(w / 2, h / 2, w / 2 - thick - 7, h / 2 - thick - 7, 3), 0.7), { material: Bronze, level: 0.4, bevel: 0, alpha: 0.7 });
  metalFrame(pic, 0, 0, w, h, { thick, radius, seed });
  cornerGems(pic, thick, gemRadius);
  return pic;
}

// Parchment inside a shape: stains, fibres and edges browned towards the border.
export function parchment(pic, sdf, seed, { burn = 24, base = 0.66 } = {}) {
  const stain = fbm(seed, 90, 4);
  const fibre = fbm(seed + 7, 6, 2);
  pic.fillShape(sdf, (x, y, d) => {
    const edge = 1 - smooth(0, burn, -d);
    const t = base + (stain(x, y) - 0.5) * 0.35 + (fibre(x, y) - 0.5) * 0.08 - edge * 0.45;
    return Parchment(t);
  });
}

// A torn outline: a box whose edge wanders by noise.
export const tornBox = (cx, cy, hw, hh, r, seed, amount) => roughened(sdBox(cx, cy, hw, hh, r), fbm(seed, 18, 3), amount);

// Dark leather inside a shape.
export function leather(pic, sdf, seed, { level = 0.45, vignette = 80 } = {}) {
  const n = fbm(seed, 40, 4);
  const pores = fbm(seed + 3, 3, 2);
  pic.fillShape(sdf, (x, y, d) => Leather(level + (n(x, y) - 0.5) * 0.4 + (pores(x, y) - 0.5) * 0.12 - (1 - smooth(0, vignette, -d)) * 0.3));
}

// A metal plaque with a light or dark face.
export function plaque(pic, x, y, w, h, { face = 'gold', seed = 3, radius = 6, notch = 0 } = {}) {
  const cx = x + w / 2;
  const cy = y + h / 2;
  let outer = sdBox(cx, cy, w / 2, h / 2, radius);
  if (notch) outer = subtract(outer, union(sdCircle(x, cy, notch), sdCircle(x + w, cy, notch)));
  pic.shadow(outer, 0, 2, 3, 0.5);
  pic.shape(outer, { material: Bronze, level: 0.45, bevel: 3, light: 0.45, outline: 1, grain: fbm(seed, 5, 2) });
  const inner = inset(outer, 4);
  if (face === 'gold')
    pic.shape(inner, { material: Gold, level: 0.62, bevel: 3, light: 0.3, inset: true, grain: fbm(seed + 1, 30, 3), grainAmount: 0.1, gradient: (_, yy) => (0.5 - (yy - y) / h) * 0.18 });
  else if (face === 'parchment') parchment(pic, inner, seed, { burn: Math.min(w, h) / 3, base: 0.72 });
  else pic.shape(inner, { material: Leather, level: 0.5, bevel: 3, light: 0.4, inset: true, grain: fbm(seed + 1, 30, 3), grainAmount: 0.2 });
  return outer;
}

export const star = (cx, cy, ro, ri, n = 5) =>
  sdPolygon(Array.from({ length: n * 2 }, (_, i) => {
    const a = -Math.PI / 2 + (i * Math.PI) / n;
    const r = i % 2 ? ri : ro;
    return [cx + r * Math.cos(a), cy + r * Math.sin(a)];
  }));
