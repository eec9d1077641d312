// The page's large pictures: frames, boards, parchment sheets, plaques and the backgrounds
// they sit on.
import {
  Blood,
  Bronze,
  Gold,
  Leather,
  Moss,
  Parchment,
  Picture,
  Steel,
  Stone,
  clamp,
  fbm,
  hex,
  intersect,
  offset,
  ramp,
  ring,
  rng,
  sdBox,
  sdCircle,
  sdPolygon,
  smooth,
  subtract,
  union,
} from './raster.mjs';
import { mirror, inset, metalFrame, rivet, gem, cornerGems, framedBoard, parchment, tornBox, leather, plaque } from './art_parts.mjs';

export function corner(fx, fy) {
  const pic = new Picture(72, 72);
  const m = (f) => mirror(f, 72, 72, fx, fy);
  const arms = m(union(sdBox(38, 13, 26, 5, 2), sdBox(13, 38, 5, 26, 2), sdCircle(64, 13, 5), sdCircle(13, 64, 5)));
  const curls = m(intersect(ring(sdCircle(17, 17, 30), 1.3), (x, y) => Math.max(17 - x, 17 - y)));
  const boss = m(sdCircle(17, 17, 14));
  pic.shadow(union(arms, boss), 2, 2, 3, 0.55);
  pic.shape(arms, { material: Bronze, level: 0.5, bevel: 3, light: 0.45, outline: 1, grain: fbm(11, 5, 2) });
  pic.shape(curls, { material: Gold, level: 0.6, bevel: 1, light: 0.4 });
  pic.shape(boss, { material: Bronze, level: 0.55, bevel: 5, light: 0.5, outline: 1 });
  pic.shape(ring(m(sdCircle(17, 17, 10)), 1), { material: Gold, level: 0.7, bevel: 1 });
  const c = [fx ? 72 - 17 : 17, fy ? 72 - 17 : 17];
  gem(pic, c[0], c[1], 6);
  for (const [x, y] of [[40, 13], [13, 40]]) rivet(pic, fx ? 72 - x : x, fy ? 72 - y : y, 2.2);
  return pic;
}

export function marbleTile() {
  const pic = new Picture(256, 256);
  const base = fbm(21, 64, 4, 4);
  const warp = fbm(22, 64, 4, 4);
  const fine = fbm(23, 16, 3, 16);
  const tau = Math.PI * 2;
  const dark = ramp(['#0c0705', '#1a0f0a', '#2a1c14', '#3e2c20', '#5a4232']);
  pic.paint((x, y) => {
    const v1 = Math.abs(Math.sin((tau * (x + 2 * y)) / 256 + warp(x, y) * 9));
    const v2 = Math.abs(Math.sin((tau * (3 * x - y)) / 256 + base(x, y) * 7));
    const vein = Math.max(1 - smooth(0, 0.08, v1), 0.6 * (1 - smooth(0, 0.05, v2)));
    const t = 0.32 + (base(x, y) - 0.5) * 0.5 + (fine(x, y) - 0.5) * 0.12 + vein * 0.45;
    return [...dark(t), 1];
  });
  return pic;
}

export function castleBar() {
  const [w, h] = [680, 224];
  const pic = new Picture(w, h);
  const inner = sdBox(w / 2, h / 2, w / 2 - 10, h / 2 - 10, 4);
  const sky = ramp(['#120a10', '#2a1418', '#5a2a1a', '#a0582a', '#e0a050']);
  const cloud = fbm(41, 60, 4);
  pic.fillShape(inner, (x, y) => sky(clamp(1 - y / 170, 0, 1) * 0.85 + (cloud(x, y) - 0.5) * 0.25));
  pic.fillShape(intersect(inner, sdCircle(520, 70, 26)), '#f0d898', 0.9);
  const hills = fbm(42, 120, 3);
  pic.fillShape(intersect(inner, (x, y) => 150 + (hills(x, 0) - 0.5) * 70 - y), () => hex('#1a0f0a'));
  const parts = [sdBox(340, 150, 120, 40)];
  for (const [x, tw, th] of [[215, 22, 95], [290, 18, 70], [340, 28, 120], [390, 18, 70], [465, 22, 95]]) {
    parts.push(sdBox(x, 190 - th / 2, tw, th / 2));
    parts.push(sdPolygon([[x - tw - 6, 190 - th], [x, 190 - th - 40], [x + tw + 6, 190 - th]]));
  }
  for (let x = 226; x < 456; x += 14) parts.push(sdBox(x, 106, 4, 5));
  const castle = intersect(inner, union(...parts));
  pic.fillShape(castle, '#0c0606');
  const r = rng(43);
  for (let i = 0; i < 14; i++) {
    const x = 200 + Math.floor(r() * 280);
    const y = 120 + Math.floor(r() * 60);
    if (castle(x, y) < -4) pic.fillShape(sdBox(x, y, 2, 3), '#f0c060');
  }
  pic.fillShape(intersect(inner, (x, y) => 200 - y + (hills(x, 50) - 0.5) * 20), () => hex('#0a0604'));
  metalFrame(pic, 0, 0, w, h, { thick: 11, radius: 6, seed: 44 });
  cornerGems(pic, 12, 5);
  return pic;
}

export function parchmentSheet(w, h, seed) {
  const pic = new Picture(w, h);
  const sheet = tornBox(w / 2, h / 2, w / 2 - 8, h / 2 - 8, 10, seed, 14);
  pic.shadow(sheet, 2, 3, 5, 0.45);
  parchment(pic, sheet, seed + 1, { burn: 40 });
  return pic;
}

export function oppPanel() {
  const [w, h] = [260, 200];
  const pic = new Picture(w, h);
  const board = sdBox(w / 2, h / 2, w / 2 - 2, h / 2 - 2, 8);
  pic.shape(board, { material: Bronze, level: 0.45, bevel: 4, light: 0.4, outline: 1, grain: fbm(51, 6, 2) });
  parchment(pic, inset(board, 7), 52, { burn: 22, base: 0.7 });
  for (const y of [18, 60, 102, 144]) {
    pic.shape(sdBox(40, y + 18, 19, 19, 3), { material: Bronze, level: 0.5, bevel: 2, light: 0.45, outline: 1 });
    pic.fillShape(sdBox(40, y + 18, 15, 15, 2), '#2a1a0c');
    pic.shape(sdBox(153, y + 18, 86, 12, 3), { material: Parchment, level: 0.8, bevel: 2, light: 0.25, inset: true });
  }
  return pic;
}

export function oppBack() {
  const w = 515;
  const pic = framedBoard(w, 680, (p, board) => leather(p, board, 71, { level: 0.55, vignette: 120 }), { thick: 14, radius: 10, seed: 72, gemRadius: 6 });
  // A rule between the info panel (to y 345) and the first plaque (from y 369).
  metalFrame(pic, 40, 352, w - 80, 10, { thick: 5, radius: 3, seed: 73, inner: false });
  for (const x of [w / 2 - 60, w / 2 + 60]) rivet(pic, x, 7, 3);
  gem(pic, w / 2, 8, 5, Moss);
  return pic;
}

// A plaque filling a w x h picture but for a margin, with a stud `studInset` pixels in from
// each end (a gem or a rivet of radius `studRadius`; none when 0).
export function plaquePicture(w, h, [mx, my], face, { seed, radius, notch, studInset = 0, studRadius = 0, studGem = false }) {
  const pic = new Picture(w, h);
  plaque(pic, mx, my, w - 2 * mx, h - 2 * my, { face, seed, radius, notch });
  if (studRadius) for (const x of [studInset, w - studInset]) (studGem ? gem : rivet)(pic, x, h / 2, studRadius);
  return pic;
}

export function back() {
  const [w, h] = [1700, 727];
  const pic = framedBoard(
    w,
    h,
    (p, board) => {
      leather(p, board, 91, { level: 0.5, vignette: 160 });
      // Darker wells behind the messages and the conversation list.
      p.fillShape(sdBox(479, 402, 452, 296, 6), '#080402', 0.45);
      p.fillShape(sdBox(1270, 402, 318, 296, 6), '#080402', 0.35);
    },
    { thick: 18, radius: 14, seed: 92, gemRadius: 8 },
  );
  for (let x = 120; x < w - 100; x += 160) {
    rivet(pic, x, 9, 3);
    rivet(pic, x, h - 9, 3);
  }
  return pic;
}

export function rowSelect() {
  const [w, h] = [630, 53];
  const pic = new Picture(w, h);
  pic.paint((x, y) => {
    const fx = smooth(0, 80, x) * smooth(0, 80, w - x);
    const fy = 1 - Math.abs(y - h / 2) / (h / 2);
    return [...Gold(0.55), 0.4 * fx * (0.4 + 0.6 * fy)];
  });
  for (const y of [1, h - 2]) pic.fillShape(sdBox(w / 2, y + 0.5, w / 2 - 10, 0.6), (x) => Gold(0.75), 1);
  return pic;
}

export function borderH() {
  const pic = new Picture(48, 4);
  pic.paint((x, y) => {
    const row = Math.floor(y);
    const t = [0.2, 0.75, 0.55, 0.15][row];
    const bead = row > 0 && row < 3 && x % 16 > 5 && x % 16 < 10 ? 0.2 : 0;
    return [...Bronze(t + bead), 1];
  });
  return pic;
}

export function ribbon(w, h, seed, { slot = false } = {}) {
  const pic = new Picture(w, h);
  const cy = h / 2;
  const tail = Math.min(22, h * 0.35);
  const body = sdPolygon([[1, 3], [w - 1, 3], [w - tail, cy], [w - 1, h - 3], [1, h - 3], [tail, cy]]);
  pic.shadow(body, 1, 2, 3, 0.5);
  pic.shape(body, { material: Bronze, level: 0.45, bevel: 3, light: 0.4, outline: 1 });
  parchment(pic, inset(body, 4), seed, { burn: h / 3, base: 0.74 });
  if (slot) {
    pic.shape(sdBox(31.5, 32, 29, 31, 3), { material: Bronze, level: 0.5, bevel: 3, light: 0.5, outline: 1 });
    pic.fillShape(sdBox(31.5, 32, 26.5, 29, 2), '#1a0f08');
  }
  return pic;
}

export function roomPlaque() {
  const [w, h] = [500, 159];
  const pic = new Picture(w, h);
  const body = tornBox(w / 2, h / 2, w / 2 - 14, h / 2 - 12, 8, 141, 6);
  pic.shadow(body, 2, 3, 5, 0.5);
  parchment(pic, body, 142, { burn: 26, base: 0.72 });
  for (const x of [18, w - 18]) {
    const rod = sdBox(x, h / 2, 9, h / 2 - 2, 4);
    pic.shape(rod, { material: Bronze, level: 0.5, bevel: 4, light: 0.5, outline: 1 });
    gem(pic, x, h / 2, 4);
  }
  return pic;
}

// Slider tracks of the world settings window: columns from x 50, 254, 458; row r at
// y 101 + 74 r; column 0 has sliders in rows 1 and 2 only.
export const SliderTracks = [
  [50, 175],
  [50, 249],
  ...[0, 1, 2, 3].map((r) => [254, 101 + 74 * r]),
  ...[0, 1, 2, 3].map((r) => [458, 101 + 74 * r]),
];

export function worldWindow() {
  const w = 656;
  const pic = framedBoard(w, 385, (p, board) => parchment(p, board, 151, { burn: 40, base: 0.7 }), { thick: 12, radius: 10, seed: 152, gemRadius: 5 });
  plaque(pic, w / 2 - 120, 2, 240, 26, { face: 'gold', seed: 153, radius: 6, notch: 6 });
  // Wells for the values; the borders row of the first column shows a picture instead.
  for (let r = 0; r < 4; r++)
    for (const x of r === 3 ? [331, 535] : [127, 331, 535]) pic.shape(sdBox(x, 81 + 74 * r, 62, 9, 3), { material: Leather, level: 0.5, bevel: 2, light: 0.4, inset: true });
  for (const [x, y] of SliderTracks) {
    const groove = sdBox(x + 70, y + 6.5, 70, 2.5, 2);
    pic.shape(offset(groove, 1.5), { material: Bronze, level: 0.55, bevel: 1.5, light: 0.4, outline: 1 });
    pic.fillShape(groove, '#140a04');
    for (let k = 0; k <= 4; k++) pic.fillShape(sdBox(x + 5.5 + (k * 129) / 4, y + 13, 0.6, 2), (xx) => Bronze(0.3));
  }
  pic.shape(sdBox(122, 326, 30, 30, 3), { material: Bronze, level: 0.5, bevel: 3, light: 0.5, outline: 1 });
  pic.fillShape(sdBox(122, 326, 27, 27, 2), '#1a0f08');
  return pic;
}

export function loadModalBg() {
  const w = 1080;
  const n = fbm(181, 80, 4);
  const stone = (p, board) => p.fillShape(board, (x, y, d) => Stone(0.28 + (n(x, y) - 0.5) * 0.25 - (1 - smooth(0, 120, -d)) * 0.2));
  const pic = framedBoard(w, 720, stone, { thick: 16, radius: 14, seed: 182, gemRadius: 7 });
  metalFrame(pic, 120, 92, w - 240, 6, { thick: 3, radius: 2, seed: 183, inner: false });
  gem(pic, w / 2, 95, 5);
  return pic;
}

// The framed window's border, sliced 12 px from each edge: corners with bosses, and edges
// that repeat by whole 12 px tiles.
export function framedBorder() {
  const pic = new Picture(36, 36);
  const frame = subtract(sdBox(18, 18, 18, 18, 2), sdBox(18, 18, 6, 6));
  pic.shape(frame, { material: Bronze, level: 0.45, bevel: 4, light: 0.5, outline: 1, grain: fbm(191, 4, 2) });
  pic.shape(ring(sdBox(18, 18, 9, 9), 0.6), { material: Gold, level: 0.72, bevel: 0 });
  for (const c of [6, 30])
    for (const d of [6, 30]) rivet(pic, c, d, 3.2);
  for (const [x, y] of [[18, 3.5], [18, 32.5], [3.5, 18], [32.5, 18]]) rivet(pic, x, y, 1.5, Bronze);
  return pic;
}

export function strip() {
  const pic = new Picture(11, 1209);
  pic.paint((x, y) => {
    const across = [0.15, 0.35, 0.55, 0.7, 0.6, 0.5, 0.45, 0.4, 0.35, 0.25, 0.12][Math.floor(x)];
    return [...Bronze(across), 1];
  });
  // Beads every 31 px; 1209 = 39 x 31, so the strip repeats without a seam.
  for (let y = 15.5; y < 1209; y += 31) {
    pic.shape(sdCircle(5.5, y, 3.6), { material: Gold, level: 0.55, bevel: 2.5, light: 0.6, outline: 0.8 });
    pic.fillShape(sdBox(5.5, y + 15.5, 4.5, 0.6), () => Bronze(0.2));
  }
  return pic;
}

export function worldTemplate(kind) {
  const [w, h] = [160, 260];
  const pic = new Picture(w, h);
  const r = rng(kind === 'normal' ? 201 : 202);
  const sky = kind === 'normal' ? ramp(['#1a2430', '#3a4a58', '#8a8a78', '#d0b080']) : ramp(['#1a0c14', '#4a1a24', '#a0502a', '#f0c060']);
  const cloud = fbm(203, 30, 3);
  pic.paint((x, y) => [...sky(clamp(y / 150, 0, 1) + (cloud(x, y) - 0.5) * 0.15), 1]);
  pic.fillShape(sdCircle(kind === 'normal' ? 120 : 40, 50, 14), kind === 'normal' ? '#e8e0c0' : '#fff0b0', 0.9);
  const far = fbm(204, 40, 3);
  const near = fbm(205, 25, 3);
  const land = kind === 'normal' ? Moss : Gold;
  pic.paint((x, y) => (y > 120 + (far(x, 0) - 0.5) * 60 ? [...Stone(0.45 + (far(x, y) - 0.5) * 0.3), 1] : null));
  pic.paint((x, y) => (y > 170 + (near(x, 0) - 0.5) * 40 ? [...land(0.4 + (near(x, y) - 0.5) * 0.5 + (y - 170) / 400), 1] : null));
  if (kind === 'normal') {
    const keep = union(sdBox(80, 150, 16, 14), sdBox(64, 140, 5, 22), sdBox(96, 140, 5, 22), sdPolygon([[58, 118], [64, 106], [70, 118]]), sdPolygon([[90, 118], [96, 106], [102, 118]]));
    pic.fillShape(keep, () => Stone(0.25));
    pic.fillShape(sdBox(80, 158, 4, 6, 2), '#f0c060');
  } else {
    for (let i = 0; i < 7; i++) {
      const cx = 20 + r() * 120;
      const cy = 200 + r() * 45;
      const s = 6 + r() * 8;
      pic.shape(sdPolygon([[cx, cy - s * 1.8], [cx + s * 0.6, cy], [cx, cy + s * 0.3], [cx - s * 0.6, cy]]), { material: i % 2 ? Blood : Steel, level: 0.6, bevel: 2, light: 0.6, outline: 1 });
    }
    const chest = sdBox(80, 232, 18, 11, 2);
    pic.shape(chest, { material: Bronze, level: 0.5, bevel: 2, light: 0.5, outline: 1 });
    pic.shape(sdBox(80, 232, 2.5, 4), { material: Gold, level: 0.8, bevel: 1 });
  }
  const frame = subtract(sdBox(w / 2, h / 2, w / 2, h / 2, 3), sdBox(w / 2, h / 2, w / 2 - 4, h / 2 - 4, 1));
  pic.shape(frame, { material: Bronze, level: 0.5, bevel: 2, light: 0.5, outline: 1 });
  return pic;
}

export function profileParchment() {
  return parchmentSheet(428, 648, 211);
}
