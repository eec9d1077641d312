// A small software painter for the generated pictures: signed-distance shapes with a bevel,
// seeded noise, and encoders that map every picture onto one limited palette (indexed PNG)
// or to JPEG. Everything is deterministic: the same calls give the same bytes.
import zlib from 'node:zlib';
import jpeg from 'jpeg-js';
import { PngSignature, chunk } from './png.mjs';

// ---- colours ---------------------------------------------------------------------------

export function hex(text) {
  const n = parseInt(text.replace('#', ''), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

const clamp01 = (v) => (v < 0 ? 0 : v > 1 ? 1 : v);
export const clamp = (v, lo, hi) => (v < lo ? lo : v > hi ? hi : v);
export const mix = (a, b, t) => [a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t];
export const smooth = (e0, e1, x) => {
  const t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
};

// A colour ramp over evenly spaced stops: ramp(stops)(t) for t in 0..1.
export function ramp(stops) {
  const cs = stops.map((s) => (typeof s === 'string' ? hex(s) : s));
  return (t) => {
    const x = clamp01(t) * (cs.length - 1);
    const i = Math.min(cs.length - 2, Math.floor(x));
    return mix(cs[i], cs[i + 1], x - i);
  };
}

export const Bronze = ramp(['#120a04', '#2a1a08', '#4a2e16', '#6a4420', '#8a6038', '#a87a48', '#c0a060', '#e0c080', '#fff0c8']);
export const Gold = ramp(['#3a2410', '#7a5428', '#b08a48', '#d8b868', '#f0d898', '#fff4d0']);
export const Parchment = ramp(['#6a4a28', '#8c6c44', '#b09060', '#cdb488', '#dcc8a0', '#ead9b6', '#f4e8cc']);
export const Leather = ramp(['#080402', '#120a05', '#1c1008', '#28180c', '#382214', '#4a2e1a']);
export const Stone = ramp(['#0e0a08', '#1a1410', '#2a221c', '#3c3028', '#524438', '#6c5c4c', '#8a7a68']);
export const Blood = ramp(['#2a0604', '#5a120a', '#8a2214', '#b83a20', '#e06a3a']);
export const Moss = ramp(['#0c1406', '#1e3010', '#3a5a20', '#6a8a3a', '#a0c060']);
export const Steel = ramp(['#101418', '#2a3440', '#4a5a6a', '#7a8a9a', '#b8c4cc', '#eef4f8']);

// The one palette every picture is mapped onto: the ramps sampled, plus black and white.
const Master = (() => {
  const colours = [[0, 0, 0], [255, 255, 255]];
  const sample = (r, n) => {
    for (let i = 0; i < n; i++) colours.push(r(i / (n - 1)).map(Math.round));
  };
  sample(Bronze, 18);
  sample(Gold, 8);
  sample(Parchment, 10);
  sample(Leather, 6);
  sample(Stone, 8);
  sample(Blood, 5);
  sample(Moss, 5);
  sample(Steel, 6);
  return colours;
})();
const AlphaLevels = [0, 85, 170, 255];

// ---- noise -----------------------------------------------------------------------------

export function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Smooth value noise on a lattice of cell size `cell`; with `period` (in cells) it tiles.
export function valueNoise(seed, cell, period = 0) {
  const hash = (ix, iy) => {
    if (period) {
      ix = ((ix % period) + period) % period;
      iy = ((iy % period) + period) % period;
    }
    let h = Math.imul(ix, 374761393) ^ Math.imul(iy, 668265263) ^ Math.imul(seed, 2246822519);
    h = Math.imul(h ^ (h >>> 13), 1274126177);
    return ((h ^ (h >>> 16)) >>> 0) / 4294967296;
  };
  return (x, y) => {
    const fx = x / cell;
    const fy = y / cell;
    const ix = Math.floor(fx);
    const iy = Math.floor(fy);
    const tx = fx - ix;
    const ty = fy - iy;
    const sx = tx * tx * (3 - 2 * tx);
    const sy = ty * ty * (3 - 2 * ty);
    const a = hash(ix, iy);
    const b = hash(ix + 1, iy);
    const c = hash(ix, iy + 1);
    const d = hash(ix + 1, iy + 1);
    return a + (b - a) * sx + (c - a) * sy + (a - b - c + d) * sx * sy;
  };
}

// Fractal noise, 0..1: octaves of value noise, each half the size.
export function fbm(seed, cell, octaves = 4, period = 0) {
  const layers = [];
  for (let i = 0; i < octaves; i++) layers.push(valueNoise(seed + i * 101, cell / 2 ** i, period ? period * 2 ** i : 0));
  return (x, y) => {
    let sum = 0;
    let amp = 1;
    let norm = 0;
    for (const n of layers) {
      sum += n(x, y) * amp;
      norm += amp;
      amp /= 2;
    }
    return sum / norm;
  };
}

// ---- signed distances (negative inside) ------------------------------------------------
// Each shape carries the box [x0, y0, x1, y1] it can cover, so painting visits only that.

const boxed = (f, box) => Object.assign(f, { box });
const grow = (b, r) => b && [b[0] - r, b[1] - r, b[2] + r, b[3] + r];

export const sdBox = (cx, cy, hw, hh, r = 0) =>
  boxed((x, y) => {
    const qx = Math.abs(x - cx) - hw + r;
    const qy = Math.abs(y - cy) - hh + r;
    return Math.hypot(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - r;
  }, [cx - hw, cy - hh, cx + hw, cy + hh]);
export const sdCircle = (cx, cy, r) => boxed((x, y) => Math.hypot(x - cx, y - cy) - r, [cx - r, cy - r, cx + r, cy + r]);
export const sdEllipse = (cx, cy, rx, ry) =>
  boxed((x, y) => (Math.hypot((x - cx) / rx, (y - cy) / ry) - 1) * Math.min(rx, ry), [cx - rx, cy - ry, cx + rx, cy + ry]);
export const sdSegment = (ax, ay, bx, by, r) =>
  boxed((x, y) => {
    const px = x - ax;
    const py = y - ay;
    const dx = bx - ax;
    const dy = by - ay;
    const h = clamp01((px * dx + py * dy) / (dx * dx + dy * dy));
    return Math.hypot(px - dx * h, py - dy * h) - r;
  }, [Math.min(ax, bx) - r, Math.min(ay, by) - r, Math.max(ax, bx) + r, Math.max(ay, by) + r]);
export function sdPolygon(points) {
  const xs = points.map((p) => p[0]);
  const ys = points.map((p) => p[1]);
  return boxed((x, y) => {
    let d = Infinity;
    let s = 1;
    for (let i = 0, j = points.length - 1; i < points.length; j = i, i++) {
      const [xi, yi] = points[i];
      const [xj, yj] = points[j];
      const ex = xj - xi;
      const ey = yj - yi;
      const wx = x - xi;
      const wy = y - yi;
      const h = clamp01((wx * ex + wy * ey) / (ex * ex + ey * ey));
      d = Math.min(d, Math.hypot(wx - ex * h, wy - ey * h));
      const c1 = y >= yi;
      const c2 = y < yj;
      const c3 = ex * wy > ey * wx;
      if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) s = -s;
    }
    return s * d;
  }, [Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys)]);
}
export const union = (...fs) =>
  boxed(
    (x, y) => Math.min(...fs.map((f) => f(x, y))),
    fs.every((f) => f.box) ? [0, 1, 2, 3].map((k) => (k < 2 ? Math.min : Math.max)(...fs.map((f) => f.box[k]))) : undefined,
  );
export const subtract = (a, b) => boxed((x, y) => Math.max(a(x, y), -b(x, y)), a.box);
export const intersect = (a, b) => {
  const box = a.box && b.box ? [Math.max(a.box[0], b.box[0]), Math.max(a.box[1], b.box[1]), Math.min(a.box[2], b.box[2]), Math.min(a.box[3], b.box[3])] : a.box || b.box;
  return boxed((x, y) => Math.max(a(x, y), b(x, y)), box);
};
export const ring = (f, t) => boxed((x, y) => Math.abs(f(x, y)) - t, grow(f.box, t));
export const offset = (f, r) => boxed((x, y) => f(x, y) - r, r > 0 ? grow(f.box, r) : f.box);
export const moved = (f, dx, dy) => boxed((x, y) => f(x - dx, y - dy), f.box && [f.box[0] + dx, f.box[1] + dy, f.box[2] + dx, f.box[3] + dy]);
// A shape whose edge wanders by up to `amount` pixels.
export const roughened = (f, noise, amount) => boxed((x, y) => f(x, y) + (noise(x, y) - 0.5) * amount, grow(f.box, amount));
export { boxed, grow };

// ---- the picture -----------------------------------------------------------------------

export class Picture {
  constructor(width, height) {
    this.width = width;
    this.height = height;
    this.data = new Float32Array(width * height * 4); // straight RGB 0..255, alpha 0..1
  }

  // Lays colour `rgb` with coverage `a` over pixel (x, y).
  blend(x, y, rgb, a) {
    if (a <= 0 || x < 0 || y < 0 || x >= this.width || y >= this.height) return;
    const i = (y * this.width + x) * 4;
    const d = this.data;
    const da = d[i + 3];
    const oa = a + da * (1 - a);
    for (let k = 0; k < 3; k++) d[i + k] = (rgb[k] * a + d[i + k] * da * (1 - a)) / oa;
    d[i + 3] = oa;
  }

  // Paints every pixel from a shader (x, y) -> [r, g, b, a] or null, over what is there.
  paint(shader, box) {
    const [x0, y0, x1, y1] = (box ?? [0, 0, this.width, this.height]).map(Math.round);
    for (let y = Math.max(0, y0); y < Math.min(this.height, y1); y++)
      for (let x = Math.max(0, x0); x < Math.min(this.width, x1); x++) {
        const c = shader(x + 0.5, y + 0.5);
        if (c) this.blend(x, y, c, c[3] ?? 1);
      }
    return this;
  }

  // A raised shape: `material(t)` coloured by light on its bevel, an optional dark outline
  // and grain. Light falls from the top left.
  shape(sdf, { material = Bronze, level = 0.55, bevel = 3, light = 0.35, outline = 0, outlineColor = '#0a0603', grain = null, grainAmount = 0.08, alpha = 1, inset = false, gradient = null } = {}) {
    const oc = hex(outlineColor);
    return this.paint((x, y) => {
      const d = sdf(x, y);
      if (d > 0.5) return null;
      const cover = clamp01(0.5 - d) * alpha;
      if (outline && -d < outline) return [...oc, cover];
      const depth = -d - outline;
      let t = level + (gradient ? gradient(x, y) : 0);
      if (bevel > 0 && depth < bevel) {
        const gx = sdf(x + 0.5, y) - sdf(x - 0.5, y);
        const gy = sdf(x, y + 0.5) - sdf(x, y - 0.5);
        const lit = (-gx - gy) * 0.7071;
        t += (inset ? -1 : 1) * light * lit * (1 - depth / bevel);
      }
      if (grain) t += (grain(x, y) - 0.5) * grainAmount * 2;
      return [...material(t), cover];
    }, this.boxOf(sdf, 1));
  }

  // The pixels a shape may touch, grown by `margin`; the whole picture for a shape without box.
  boxOf(sdf, margin) {
    const b = grow(sdf.box, margin + 1);
    return b ? [Math.floor(b[0]), Math.floor(b[1]), Math.ceil(b[2]), Math.ceil(b[3])] : undefined;
  }

  // A flat fill of a shape with a shader colour.
  fillShape(sdf, colour, alpha = 1) {
    const fn = typeof colour === 'function' ? colour : () => (typeof colour === 'string' ? hex(colour) : colour);
    return this.paint((x, y) => {
      const d = sdf(x, y);
      if (d > 0.5) return null;
      return [...fn(x, y, d), clamp01(0.5 - d) * alpha];
    }, this.boxOf(sdf, 1));
  }

  // A soft shadow of a shape, offset by (dx, dy).
  shadow(sdf, dx, dy, blur, strength = 0.6) {
    return this.paint((x, y) => {
      const d = sdf(x - dx, y - dy);
      const a = (1 - smooth(-blur, blur, d)) * strength;
      return a > 0.01 ? [0, 0, 0, a] : null;
    }, this.boxOf(moved(sdf, dx, dy), blur));
  }

  // Copies another picture at (ox, oy), optionally mirrored.
  draw(pic, ox = 0, oy = 0, { flipX = false, flipY = false } = {}) {
    for (let y = 0; y < pic.height; y++)
      for (let x = 0; x < pic.width; x++) {
        const sx = flipX ? pic.width - 1 - x : x;
        const sy = flipY ? pic.height - 1 - y : y;
        const i = (sy * pic.width + sx) * 4;
        this.blend(ox + x, oy + y, [pic.data[i], pic.data[i + 1], pic.data[i + 2]], pic.data[i + 3]);
      }
    return this;
  }

  flipped({ x = false, y = false }) {
    return new Picture(this.width, this.height).draw(this, 0, 0, { flipX: x, flipY: y });
  }

  // Multiplies the brightness of every pixel (a pressed or dimmed copy).
  shade(factor) {
    const out = new Picture(this.width, this.height);
    for (let i = 0; i < this.data.length; i += 4) {
      for (let k = 0; k < 3; k++) out.data[i + k] = Math.min(255, this.data[i + k] * factor);
      out.data[i + 3] = this.data[i + 3];
    }
    return out;
  }

  // Writes a 1-bit mask (rows of 0/1) in a colour, each cell `scale` pixels wide.
  stamp(mask, mw, mh, ox, oy, scale, rgb, alpha = 1) {
    for (let y = 0; y < mh; y++)
      for (let x = 0; x < mw; x++)
        if (mask[y * mw + x])
          for (let sy = 0; sy < scale; sy++)
            for (let sx = 0; sx < scale; sx++) this.blend(ox + x * scale + sx, oy + y * scale + sy, rgb, alpha);
    return this;
  }

  // RGBA bytes, with the palette and alpha levels applied (ordered dithering on colour).
  quantized({ dither = 6 } = {}) {
    const bayer = [0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5];
    const out = new Uint8Array(this.width * this.height * 4);
    const cache = new Map();
    const nearest = (r, g, b) => {
      const key = (r << 16) | (g << 8) | b;
      let hit = cache.get(key);
      if (hit === undefined) {
        let best = 0;
        let bestD = Infinity;
        Master.forEach((c, i) => {
          const dr = c[0] - r;
          const dg = c[1] - g;
          const db = c[2] - b;
          const dd = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
          if (dd < bestD) {
            bestD = dd;
            best = i;
          }
        });
        hit = best;
        cache.set(key, hit);
      }
      return Master[hit];
    };
    for (let y = 0; y < this.height; y++)
      for (let x = 0; x < this.width; x++) {
        const i = (y * this.width + x) * 4;
        const j = (bayer[(y % 4) * 4 + (x % 4)] / 16 - 0.5) * dither;
        // Alpha is dithered between its levels too, so soft shadows and glows stay soft.
        const steps = AlphaLevels.length - 1;
        const a = this.data[i + 3] * steps;
        const level = Math.min(steps, Math.floor(a + bayer[(y % 4) * 4 + (x % 4)] / 16));
        if (level <= 0) continue;
        const c = nearest(...[0, 1, 2].map((k) => clamp(Math.round(this.data[i + k] + j), 0, 255)));
        out.set([c[0], c[1], c[2], AlphaLevels[level]], i);
      }
    return out;
  }

  png(options) {
    return indexedPng(this.width, this.height, this.quantized(options));
  }

  jpeg(quality = 82) {
    const data = Buffer.alloc(this.width * this.height * 4);
    for (let i = 0; i < this.data.length; i += 4) {
      const a = this.data[i + 3];
      for (let k = 0; k < 3; k++) data[i + k] = clamp(Math.round(this.data[i + k] * a), 0, 255);
      data[i + 3] = 255;
    }
    return Buffer.from(jpeg.encode({ data, width: this.width, height: this.height }, quality).data);
  }
}

// ---- PNG -------------------------------------------------------------------------------

// An indexed PNG (palette with transparency) of RGBA bytes holding at most 256 colours.
export function indexedPng(width, height, rgba) {
  const index = new Map();
  const palette = [];
  const px = new Uint8Array(width * height);
  for (let i = 0; i < width * height; i++) {
    const a = rgba[i * 4 + 3];
    const key = a === 0 ? 0 : (rgba[i * 4] << 24) | (rgba[i * 4 + 1] << 16) | (rgba[i * 4 + 2] << 8) | a;
    let n = index.get(key);
    if (n === undefined) {
      n = palette.length;
      if (n === 256) throw new Error('more than 256 colours');
      index.set(key, n);
      palette.push(a === 0 ? [0, 0, 0, 0] : [rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2], a]);
    }
    px[i] = n;
  }
  return pngOfIndices(width, height, px, palette);
}

// An indexed PNG of palette numbers (one byte a pixel) and a palette of [r, g, b, a].
export function pngOfIndices(width, height, px, palette, level = 9) {
  const raw = Buffer.alloc((width + 1) * height);
  for (let y = 0; y < height; y++) {
    raw[y * (width + 1)] = 0;
    raw.set(px.subarray(y * width, (y + 1) * width), y * (width + 1) + 1);
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 3; // palette
  const plte = Buffer.from(palette.flatMap((e) => e.slice(0, 3)));
  const alphas = palette.map((e) => e[3] ?? 255);
  while (alphas.length && alphas.at(-1) === 255) alphas.pop();
  return Buffer.concat([
    PngSignature,
    chunk('IHDR', ihdr),
    chunk('PLTE', plte),
    ...(alphas.length ? [chunk('tRNS', Buffer.from(alphas))] : []),
    chunk('IDAT', zlib.deflateSync(raw, { level })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}
