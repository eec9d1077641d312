// Writes a lobby_media tree of stand-in media for development and tests (never committed):
// music tones and the two sounds (Ogg Vorbis through sox), the seven backgrounds as scenes
// without words, the marble pictures, the herb layers and signs as alpha shapes,
// and a numbered portrait for every entry of the avatar manifest.
//   node tools/dev_media.mjs <folder>      creates <folder>/lobby_media
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { bitmapGlyphCode, glyphWidth, measureBitmapText } from '../src/font/bitmap_font.js';
import { glyphCells } from './pixel_font.mjs';
import { Bronze, Moss, Steel, Stone, fbm, hex, mix, pngOfIndices, ramp, rng, sdBox, sdCircle, sdEllipse, sdPolygon, sdSegment, union } from './raster.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const run = promisify(execFile);

export const MusicTracks = [...Array.from({ length: 15 }, (_, i) => i + 1), ...Array.from({ length: 8 }, (_, i) => i + 24), 53];

// Name and width factor of each background of the lobby's band.
export const Backgrounds = [
  ['vormu', 0.76],
  ['astral_x4', 0.5],
  ['screen01_x4', 0.54],
  ['screen02_x4', 0.54],
  ['back123123_4x', 0.52],
  ['thumb-1920-386208', 1],
  ['thumb-1920-386212', 1],
];

export const HerbCount = 116;
export const HerbSizes = { large: 96, small: 32 };
export const PortraitSizes = { large: [130, 150], small: [52, 60] };

// ---- a canvas of palette numbers ------------------------------------------------------

class Indexed {
  constructor(width, height, palette) {
    this.width = width;
    this.height = height;
    this.palette = palette;
    this.px = new Uint8Array(width * height);
  }

  fill(fn) {
    for (let y = 0; y < this.height; y++)
      for (let x = 0; x < this.width; x++) this.px[y * this.width + x] = fn(x + 0.5, y + 0.5);
    return this;
  }

  // Sets every pixel inside a shape (no soft edge: the pictures are masks or flat art).
  shape(sdf, colour) {
    const [x0, y0, x1, y1] = sdf.box ?? [0, 0, this.width, this.height];
    for (let y = Math.max(0, Math.floor(y0)); y < Math.min(this.height, Math.ceil(y1) + 1); y++)
      for (let x = Math.max(0, Math.floor(x0)); x < Math.min(this.width, Math.ceil(x1) + 1); x++)
        if (sdf(x + 0.5, y + 0.5) <= 0) this.px[y * this.width + x] = colour;
    return this;
  }

  text(text, cx, cy, scale, colour, cells) {
    let x = Math.round(cx - measureBitmapText(text, scale) / 2);
    const top = Math.round(cy - (13 * scale) / 2);
    for (const ch of text) {
      if (ch === ' ') {
        x += 4 * scale;
        continue;
      }
      const code = bitmapGlyphCode(ch);
      const cell = cells.get(code);
      if (cell)
        for (let gy = 0; gy < 13; gy++)
          for (let gx = 0; gx < 12; gx++) {
            if (!cell[gy * 12 + gx]) continue;
            for (let sy = 0; sy < scale; sy++)
              for (let sx = 0; sx < scale; sx++) {
                const px = x + gx * scale + sx;
                const py = top + gy * scale + sy;
                if (px >= 0 && py >= 0 && px < this.width && py < this.height) this.px[py * this.width + px] = colour;
              }
          }
      x += (glyphWidth(code) + 1) * scale;
    }
    return this;
  }

  png(level = 6) {
    return pngOfIndices(this.width, this.height, this.px, this.palette, level);
  }
}

const rampPalette = (r, n) => Array.from({ length: n }, (_, i) => [...r(i / (n - 1)).map(Math.round), 255]);

// ---- the pictures ---------------------------------------------------------------------

// A scene without words: a night sky lighter towards the hills, a moon and a few stars, two
// rows of hills.
function background([, zoom], index) {
  const width = Math.ceil(1920 / zoom);
  const height = Math.ceil(400 / zoom);
  const hue = [
    ['#0a0814', '#2a1a30', '#7a4a3a', '#e0a060'],
    ['#02040c', '#101a3a', '#4a3a6a', '#c080c0'],
    ['#0a0604', '#3a2010', '#8a5020', '#f0c070'],
    ['#040806', '#1a2a1a', '#4a6a3a', '#c0d080'],
    ['#0c0404', '#3a1010', '#8a3020', '#f09050'],
    ['#06080c', '#1a2430', '#5a6a70', '#d0d8d0'],
    ['#0a0806', '#2a2418', '#6a5a40', '#e0c890'],
  ][index];
  const sky = ramp(hue.map(hex));
  const light = (t) => [...mix(hex(hue[3]), [255, 255, 255], t).map(Math.round), 255];
  const Moon = 26;
  const Star = 27;
  const palette = [...rampPalette(sky, 24), [10, 6, 4, 255], [24, 16, 10, 255], light(0.45), light(0.25)];
  const pic = new Indexed(width, height, palette);
  const r = rng(300 + index);
  const waves = Array.from({ length: 4 }, () => [r() * 6.28, 0.002 + r() * 0.01, 20 + r() * 60]);
  const ridge = (x, base) => base + waves.reduce((s, [p, f, a]) => s + Math.sin(x * f + p) * a, 0);
  for (let x = 0; x < width; x++)
    for (let y = 0; y < height; y++) pic.px[y * width + x] = Math.min(23, Math.floor(((y + 0.5) / height) * 30));
  const stars = Math.round((width * height) / 6000);
  for (let i = 0; i < stars; i++) {
    const x = Math.floor(r() * width);
    const y = Math.floor(r() * height * 0.6);
    pic.px[y * width + x] = Star;
  }
  pic.shape(sdCircle(width * (0.3 + 0.07 * index), height * 0.3, 36 / zoom), Moon);
  for (let x = 0; x < width; x++) {
    const near = ridge(x, height * 0.8);
    const far = ridge(x + 900, height * 0.65);
    for (let y = Math.max(0, Math.floor(far)); y < height; y++)
      if (y + 0.5 > far) pic.px[y * width + x] = y + 0.5 > near ? 25 : 24;
  }
  return pic;
}

function marble(variant) {
  const [w, h] = [512, 768];
  const tones = [
    ['#0c0806', '#1e1410', '#3a2a20', '#6a5444', '#a08a70'],
    ['#080808', '#181614', '#2c2824', '#4c4640', '#8a8278'],
    ['#0e0604', '#24120a', '#442416', '#704030', '#b07a58'],
  ][variant];
  const palette = rampPalette(ramp(tones.map(hex)), 48);
  const pic = new Indexed(w, h, palette);
  const n = fbm(400 + variant, 96, 3);
  pic.fill((x, y) => {
    const v = n(x, y);
    const vein = Math.abs(Math.sin((x + y * 0.6) / 40 + v * 10));
    const t = 0.3 + (v - 0.5) * 0.5 + (vein < 0.06 ? 0.4 : 0);
    return Math.max(0, Math.min(47, Math.floor(t * 47)));
  });
  return pic;
}

const Mask = [[0, 0, 0, 0], [255, 255, 255, 255]];

const shield = (w, h) => {
  const top = sdBox(w / 2, h * 0.3, w * 0.42, h * 0.24, w * 0.06);
  const point = sdPolygon([[w * 0.08, h * 0.4], [w * 0.92, h * 0.4], [w / 2, h * 0.96]]);
  return union(top, point, sdEllipse(w / 2, h * 0.55, w * 0.42, h * 0.36));
};

function herbMain() {
  const [w, h] = [120, 132];
  const palette = [[0, 0, 0, 0], ...rampPalette(ramp(['#606060', '#d0d0d0', '#ffffff']), 16)];
  const pic = new Indexed(w, h, palette);
  const s = shield(w, h);
  pic.fill((x, y) => (s(x, y) <= 0 ? 1 + Math.min(15, Math.floor((1 - y / h) * 10 + (1 - x / w) * 6)) : 0));
  return pic;
}

function herbBorder() {
  const [w, h] = [120, 132];
  const palette = [[0, 0, 0, 0], ...rampPalette(Bronze, 8)];
  const pic = new Indexed(w, h, palette);
  const s = shield(w, h);
  pic.fill((x, y) => {
    const d = s(x, y);
    return d <= 0 && d > -6 ? 2 + Math.min(6, Math.floor((1 - y / h) * 6)) : 0;
  });
  return pic;
}

// A flag sign: one of eight figures, varied by the id; the large one has the id under it.
function herbSign(id, size, cells) {
  const pic = new Indexed(size, size, Mask);
  const c = size / 2;
  const r = size * 0.34;
  const kind = id % 8;
  const turn = (Math.floor(id / 8) * Math.PI) / 7;
  const pts = (n, ro, ri) =>
    Array.from({ length: n * 2 }, (_, i) => {
      const a = turn - Math.PI / 2 + (i * Math.PI) / n;
      const rr = i % 2 ? ri : ro;
      return [c + rr * Math.cos(a), c * 0.9 + rr * Math.sin(a)];
    });
  const figures = [
    () => sdPolygon(pts(5 + (id % 3), r, r * 0.45)),
    () => union(sdBox(c, c * 0.9, r * 0.2, r), sdBox(c, c * 0.9, r, r * 0.2)),
    () => sdCircle(c, c * 0.9, r * 0.8),
    () => sdPolygon([[c, c * 0.9 - r], [c + r, c * 0.9], [c, c * 0.9 + r], [c - r, c * 0.9]]),
    () => union(sdSegment(c - r, c * 0.9 + r * 0.5, c, c * 0.9 - r * 0.5, r * 0.2), sdSegment(c, c * 0.9 - r * 0.5, c + r, c * 0.9 + r * 0.5, r * 0.2)),
    () => union(sdBox(c, c * 0.9 + r * 0.2, r * 0.6, r * 0.8), ...[-1, 0, 1].map((k) => sdBox(c + k * r * 0.45, c * 0.9 - r * 0.7, r * 0.15, r * 0.2))),
    () => sdPolygon(pts(3 + (id % 2), r, r * 0.3)),
    () => union(sdCircle(c - r * 0.45, c * 0.9, r * 0.45), sdCircle(c + r * 0.45, c * 0.9, r * 0.45), sdCircle(c, c * 0.9 - r * 0.5, r * 0.45)),
  ];
  pic.shape(figures[kind](), 1);
  if (size > 40) pic.text(String(id), c, size - 8, 1, 1, cells);
  return pic;
}

function portrait(index, [w, h], cells) {
  const back = mix(hex('#3a2414'), hex(['#5a2a1a', '#2a3a4a', '#3a4a2a', '#4a3a5a', '#5a4a2a'][index % 5]), 0.8);
  const palette = [
    [...back.map(Math.round), 255],
    ...rampPalette(index % 2 ? Steel : Bronze, 6),
    ...rampPalette(index % 3 ? Stone : Moss, 4),
    [232, 216, 184, 255],
    [10, 6, 3, 255],
  ];
  const pic = new Indexed(w, h, palette);
  const s = w / 130;
  pic.shape(sdEllipse(w / 2, h * 0.92, 52 * s, 40 * s), 8);
  pic.shape(sdCircle(w / 2, h * 0.42, 26 * s), 4);
  pic.shape(sdBox(w / 2, h * 0.28, 30 * s, 8 * s, 3 * s), 6);
  for (const edge of [sdBox(w / 2, 1, w / 2, 1.5), sdBox(w / 2, h - 1, w / 2, 1.5), sdBox(1, h / 2, 1.5, h / 2), sdBox(w - 1, h / 2, 1.5, h / 2)]) pic.shape(edge, 3);
  const scale = w >= 100 ? 3 : 1;
  const label = String(index).padStart(2, '0');
  pic.text(label, w / 2 + scale, h * 0.8 + scale, scale, 12, cells);
  pic.text(label, w / 2, h * 0.8, scale, 11, cells);
  return pic;
}

// ---- the tree -------------------------------------------------------------------------

async function tone(file, args) {
  await run('sox', ['-n', '-r', '22050', '-c', '1', '-C', '0', file, ...args]);
}

function musicArgs(track, i) {
  const seconds = [4, 7, 9, 12][i % 4];
  const base = 110 * 2 ** ((track % 12) / 12);
  return [
    'synth', String(seconds), 'sine', String(base), 'sine', String(base * 1.5), 'sine', String(base * 2.01),
    'remix', '-', 'tremolo', '3', '40', 'fade', '0.3', String(seconds), '0.8', 'vol', '0.25',
  ];
}

export async function writeDevMedia(folder) {
  const root = path.join(folder, 'lobby_media');
  const cells = glyphCells();
  const avatars = JSON.parse(fs.readFileSync(path.join(here, '../public/avatars/manifest.json'), 'utf8'));
  const herbs = JSON.parse(fs.readFileSync(path.join(here, '../public/herbs/manifest.json'), 'utf8'));
  const write = (rel, bytes) => {
    const file = path.join(root, rel);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, bytes);
  };
  for (const sub of ['audio/music', 'backgrounds', 'marble', 'herbs']) fs.mkdirSync(path.join(root, sub), { recursive: true });

  // sox runs in parallel with the drawing below.
  const sounds = [
    ...MusicTracks.map((n, i) => tone(path.join(root, `audio/music/${String(n).padStart(2, '0')}.ogg`), musicArgs(n, i))),
    tone(path.join(root, 'audio/notification.ogg'), ['synth', '0.5', 'pluck', '880', 'pluck', '1320', 'remix', '-', 'fade', '0', '0.5', '0.3', 'vol', '0.5']),
    tone(path.join(root, 'audio/click.ogg'), ['synth', '0.06', 'pluck', '1800', 'fade', '0', '0.06', '0.04', 'vol', '0.6']),
  ];

  Backgrounds.forEach((bg, i) => write(`backgrounds/${bg[0]}.png`, background(bg, i).png(1)));
  for (let v = 0; v < 3; v++) write(`marble/marble-bg-${v + 1}.png`, marble(v).png(1));
  write('herbs/herb_main.png', herbMain().png());
  write('herbs/herb_border.png', herbBorder().png());
  for (const h of herbs) {
    write(h.large, herbSign(h.id, HerbSizes.large, cells).png());
    write(h.small, herbSign(h.id, HerbSizes.small, cells).png());
  }
  avatars.forEach((a, i) => {
    write(a.large, portrait(i, PortraitSizes.large, cells).png());
    write(a.small, portrait(i, PortraitSizes.small, cells).png());
  });
  await Promise.all(sounds);
  return root;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const folder = process.argv[2];
  if (!folder) {
    console.error('usage: node tools/dev_media.mjs <folder>');
    process.exit(2);
  }
  writeDevMedia(folder).then(
    (root) => console.log(`media written to ${root}`),
    (err) => {
      console.error(`dev media: ${err.message}`);
      process.exit(1);
    },
  );
}
