// Draws every interface picture of the page: frames, buttons, parchment, marble, plaques and
// icons in bronze, gold and dark brown. Seeded and deterministic; each picture is mapped onto
// one limited palette.
//   node tools/art.mjs [--out <frontend folder>]
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  Blood,
  Bronze,
  boxed,
  roughened,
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
  mix,
  offset,
  ramp,
  ring,
  rng,
  sdBox,
  sdCircle,
  sdEllipse,
  sdPolygon,
  sdSegment,
  smooth,
  subtract,
  union,
} from './raster.mjs';

// ---- shared pieces ---------------------------------------------------------------------

// Mirrors a shape inside a w x h picture, so a mirrored copy is still lit from the top left.
const mirror = (f, w, h, fx, fy) => {
  const b = f.box;
  const box = b && [fx ? w - b[2] : b[0], fy ? h - b[3] : b[1], fx ? w - b[0] : b[2], fy ? h - b[1] : b[3]];
  return boxed((x, y) => f(fx ? w - x : x, fy ? h - y : y), box);
};

// A shape shrunk by r pixels.
const inset = (f, r) => offset(f, -r);

function metalFrame(pic, x, y, w, h, { thick = 10, radius = 4, seed = 1, inner = true } = {}) {
  const outer = sdBox(x + w / 2, y + h / 2, w / 2, h / 2, radius);
  const hole = sdBox(x + w / 2, y + h / 2, w / 2 - thick, h / 2 - thick, Math.max(0, radius - thick / 2));
  const frame = subtract(outer, hole);
  pic.shape(frame, { material: Bronze, level: 0.5, bevel: thick / 2, light: 0.4, outline: 1, grain: fbm(seed, 6, 3), grainAmount: 0.1 });
  if (inner) pic.shape(ring(sdBox(x + w / 2, y + h / 2, w / 2 - thick / 2, h / 2 - thick / 2, radius), 0.7), { material: Gold, level: 0.7, bevel: 0 });
  return frame;
}

function rivet(pic, cx, cy, r, material = Gold) {
  pic.shape(sdCircle(cx, cy, r), { material, level: 0.5, bevel: r, light: 0.5, outline: r > 3 ? 1 : 0 });
}

function gem(pic, cx, cy, r, material = Blood) {
  pic.shape(sdCircle(cx, cy, r + 1.5), { material: Gold, level: 0.55, bevel: 2, light: 0.45, outline: 1 });
  pic.shape(sdCircle(cx, cy, r), { material, level: 0.45, bevel: r, light: 0.6, inset: true });
  pic.fillShape(sdCircle(cx - r * 0.35, cy - r * 0.35, Math.max(0.8, r * 0.25)), '#fff0c8', 0.8);
}

// A raised bronze rim around a sunken leather well, casting a shadow.
function bronzeWell(pic, outer, well, { rim = 5, depth = 3, grain = null } = {}) {
  pic.shadow(outer, 1, 2, 3, 0.5);
  pic.shape(outer, { material: Bronze, level: 0.5, bevel: rim, light: 0.5, outline: 1, grain });
  pic.shape(well, { material: Leather, level: 0.5, bevel: depth, light: 0.5, inset: true });
}

// A gem in each corner of a picture, d pixels in from both edges.
function cornerGems(pic, d, r) {
  for (const [x, y] of [[d, d], [pic.width - d, d], [d, pic.height - d], [pic.width - d, pic.height - d]]) gem(pic, x, y, r);
}

// A w x h board filled by `fill` inside a bronze frame with gems in its corners.
function framedBoard(w, h, fill, { thick, radius, seed, gemRadius }) {
  const pic = new Picture(w, h);
  fill(pic, sdBox(w / 2, h / 2, w / 2 - 1, h / 2 - 1, radius));
  pic.shape(ring(sdBox(w / 2, h / 2, w / 2 - thick - 7, h / 2 - thick - 7, 3), 0.7), { material: Bronze, level: 0.4, bevel: 0, alpha: 0.7 });
  metalFrame(pic, 0, 0, w, h, { thick, radius, seed });
  cornerGems(pic, thick, gemRadius);
  return pic;
}

// Parchment inside a shape: stains, fibres and edges browned towards the border.
function parchment(pic, sdf, seed, { burn = 24, base = 0.66 } = {}) {
  const stain = fbm(seed, 90, 4);
  const fibre = fbm(seed + 7, 6, 2);
  pic.fillShape(sdf, (x, y, d) => {
    const edge = 1 - smooth(0, burn, -d);
    const t = base + (stain(x, y) - 0.5) * 0.35 + (fibre(x, y) - 0.5) * 0.08 - edge * 0.45;
    return Parchment(t);
  });
}

// A torn outline: a box whose edge wanders by noise.
const tornBox = (cx, cy, hw, hh, r, seed, amount) => roughened(sdBox(cx, cy, hw, hh, r), fbm(seed, 18, 3), amount);

// Dark leather inside a shape.
function leather(pic, sdf, seed, { level = 0.45, vignette = 80 } = {}) {
  const n = fbm(seed, 40, 4);
  const pores = fbm(seed + 3, 3, 2);
  pic.fillShape(sdf, (x, y, d) => Leather(level + (n(x, y) - 0.5) * 0.4 + (pores(x, y) - 0.5) * 0.12 - (1 - smooth(0, vignette, -d)) * 0.3));
}

// A metal plaque with a light or dark face.
function plaque(pic, x, y, w, h, { face = 'gold', seed = 3, radius = 6, notch = 0 } = {}) {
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

// ---- the pictures ----------------------------------------------------------------------

function corner(fx, fy) {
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

function marbleTile() {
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

// The vertical profile shared by the button tile and its end caps.
const buttonLevel = (y) => 0.78 - (y / 28) * 0.3 + (y < 3 ? 0.12 : 0);

function btnTile() {
  const pic = new Picture(56, 28);
  const grain = fbm(31, 7, 2, 8);
  pic.paint((x, y) => {
    if (y < 1 || y > 27) return [...hex('#1a0f06'), 1];
    if (y < 2 || y > 26) return [...Bronze(0.32), 1];
    const band = y > 22 ? -0.12 : 0;
    return [...Bronze(buttonLevel(y) + band + (grain(x, y) - 0.5) * 0.1), 1];
  });
  return pic;
}

function btnCap(right) {
  const pic = new Picture(30, 28);
  const m = (f) => mirror(f, 30, 28, right, false);
  const body = m(sdPolygon([[1, 14], [11, 0.5], [31, 0.5], [31, 27.5], [11, 27.5]]));
  pic.shape(body, { material: Bronze, level: 0, bevel: 2, light: 0.25, outline: 1, outlineColor: '#1a0f06', gradient: (_, y) => buttonLevel(y) });
  pic.shape(m(sdPolygon([[4, 14], [12, 4], [16, 14], [12, 24]])), { material: Bronze, level: 0.45, bevel: 2, light: 0.5, outline: 1 });
  gem(pic, right ? 30 - 12 : 12, 14, 3, right ? Moss : Blood);
  return pic;
}

function castleBar() {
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

function iconMessages() {
  const pic = new Picture(40, 40);
  const env = sdBox(20, 21, 16, 11, 2);
  pic.shadow(env, 1, 2, 2);
  pic.shape(env, { material: Parchment, level: 0.72, bevel: 2, light: 0.3, outline: 1, outlineColor: '#2a1a08' });
  pic.shape(ring(sdPolygon([[4.5, 10.5], [20, 23], [35.5, 10.5]]), 0.6), { material: Parchment, level: 0.25, bevel: 0 });
  gem(pic, 20, 22, 4.5);
  return pic;
}

function iconMenu() {
  const pic = new Picture(40, 40);
  const disc = sdCircle(20, 20, 18);
  pic.shadow(disc, 1, 2, 2);
  pic.shape(disc, { material: Bronze, level: 0.35, bevel: 4, light: 0.5, outline: 1 });
  for (const y of [13, 20, 27]) pic.shape(sdBox(20, y, 10, 2, 1), { material: Gold, level: 0.65, bevel: 1.5, light: 0.5, outline: 1 });
  return pic;
}

const star = (cx, cy, ro, ri, n = 5) =>
  sdPolygon(Array.from({ length: n * 2 }, (_, i) => {
    const a = -Math.PI / 2 + (i * Math.PI) / n;
    const r = i % 2 ? ri : ro;
    return [cx + r * Math.cos(a), cy + r * Math.sin(a)];
  }));

function iconRating() {
  const pic = new Picture(40, 40);
  pic.shape(union(sdPolygon([[10, 2], [17, 2], [21, 14], [14, 14]]), sdPolygon([[30, 2], [23, 2], [19, 14], [26, 14]])), { material: Blood, level: 0.5, bevel: 1, outline: 1 });
  const medal = sdCircle(20, 24, 13);
  pic.shadow(medal, 1, 2, 2);
  pic.shape(medal, { material: Gold, level: 0.5, bevel: 4, light: 0.5, outline: 1 });
  pic.shape(star(20, 24, 8, 3.5), { material: Gold, level: 0.8, bevel: 2, light: 0.5, inset: true });
  return pic;
}

const crown = (cx, cy, s) =>
  sdPolygon([[-10, 7], [-11, -6], [-5, 0], [0, -9], [5, 0], [11, -6], [10, 7]].map(([x, y]) => [cx + x * s, cy + y * s]));

function statFrame() {
  const pic = new Picture(38, 38);
  const disc = sdCircle(19, 19, 18);
  pic.shape(disc, { material: Bronze, level: 0.5, bevel: 4, light: 0.5, outline: 1 });
  pic.shape(sdCircle(19, 19, 12.5), { material: Leather, level: 0.5, bevel: 2, light: 0.4, inset: true });
  pic.shape(crown(19, 20, 0.8), { material: Gold, level: 0.6, bevel: 1.5, light: 0.5, outline: 1 });
  return pic;
}

function parchmentSheet(w, h, seed) {
  const pic = new Picture(w, h);
  const sheet = tornBox(w / 2, h / 2, w / 2 - 8, h / 2 - 8, 10, seed, 14);
  pic.shadow(sheet, 2, 3, 5, 0.45);
  parchment(pic, sheet, seed + 1, { burn: 40 });
  return pic;
}

function playerRowBg() {
  const pic = new Picture(30, 30);
  const box = sdBox(15, 15, 14, 14, 4);
  pic.shape(box, { material: Bronze, level: 0.5, bevel: 3, light: 0.5, outline: 1 });
  pic.shape(sdBox(15, 16, 8, 5.5, 1), { material: Parchment, level: 0.75, bevel: 1, outline: 1, outlineColor: '#2a1a08' });
  pic.shape(ring(sdPolygon([[7.5, 11], [15, 17], [22.5, 11]]), 0.5), { material: Parchment, level: 0.3, bevel: 0 });
  return pic;
}

function oppPanel() {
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

function iconFrame(pic, seed) {
  const disc = sdCircle(25, 25, 23.5);
  pic.shape(disc, { material: Bronze, level: 0.45, bevel: 4, light: 0.5, outline: 1, grain: fbm(seed, 5, 2) });
  pic.shape(sdCircle(25, 25, 18), { material: Leather, level: 0.55, bevel: 3, light: 0.45, inset: true });
}

const headAndShoulders = (cx, top, s) => union(sdCircle(cx, top + 9 * s, 8 * s), sdEllipse(cx, top + 30 * s, 15 * s, 10 * s));

function oppIconAvatar() {
  const pic = new Picture(50, 50);
  iconFrame(pic, 61);
  pic.shape(intersect(headAndShoulders(25, 10, 1), sdCircle(25, 25, 17.5)), { material: Gold, level: 0.55, bevel: 2, light: 0.5 });
  return pic;
}

function oppIconPotion() {
  const pic = new Picture(50, 50);
  iconFrame(pic, 62);
  const flask = union(sdCircle(25, 29, 10), sdBox(25, 16, 3.5, 6));
  pic.shape(flask, { material: Steel, level: 0.7, bevel: 2, light: 0.5, outline: 1 });
  pic.shape(intersect(sdCircle(25, 29, 8.5), (x, y) => 26 - y), { material: Blood, level: 0.6, bevel: 2, light: 0.4 });
  pic.shape(sdBox(25, 10, 4.5, 2, 1), { material: Bronze, level: 0.6, bevel: 1, outline: 1 });
  return pic;
}

function oppIconFighters() {
  const pic = new Picture(50, 50);
  iconFrame(pic, 63);
  const clip = sdCircle(25, 25, 17.5);
  pic.shape(intersect(headAndShoulders(19, 14, 0.75), clip), { material: Bronze, level: 0.7, bevel: 2, light: 0.5, outline: 1 });
  pic.shape(intersect(headAndShoulders(31, 12, 0.8), clip), { material: Gold, level: 0.6, bevel: 2, light: 0.5, outline: 1 });
  return pic;
}

function sword(pic, ax, ay, bx, by) {
  const dx = bx - ax;
  const dy = by - ay;
  const len = Math.hypot(dx, dy);
  const [ux, uy] = [dx / len, dy / len];
  const gx = ax + ux * len * 0.25;
  const gy = ay + uy * len * 0.25;
  pic.shape(sdSegment(gx, gy, bx, by, 1.8), { material: Steel, level: 0.7, bevel: 1.5, light: 0.6, outline: 1 });
  pic.shape(sdSegment(gx - uy * 6, gy + ux * 6, gx + uy * 6, gy - ux * 6, 1.5), { material: Gold, level: 0.6, bevel: 1, outline: 1 });
  pic.shape(sdSegment(ax, ay, gx, gy, 1.5), { material: Leather, level: 0.9, bevel: 1, outline: 1 });
  rivet(pic, ax, ay, 2);
}

function oppIconSwords() {
  const pic = new Picture(50, 50);
  iconFrame(pic, 64);
  sword(pic, 13, 37, 37, 13);
  sword(pic, 37, 37, 13, 13);
  return pic;
}

function oppBack() {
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
function plaquePicture(w, h, [mx, my], face, { seed, radius, notch, studInset = 0, studRadius = 0, studGem = false }) {
  const pic = new Picture(w, h);
  plaque(pic, mx, my, w - 2 * mx, h - 2 * my, { face, seed, radius, notch });
  if (studRadius) for (const x of [studInset, w - studInset]) (studGem ? gem : rivet)(pic, x, h / 2, studRadius);
  return pic;
}

function back() {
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

function plate(withLetter) {
  const pic = new Picture(81, 81);
  bronzeWell(pic, sdBox(40.5, 40.5, 38, 38, 8), sdBox(40.5, 40.5, 26, 26, 4), { rim: 6, depth: 4, grain: fbm(111, 5, 2) });
  for (const [x, y] of [[10, 10], [71, 10], [10, 71], [71, 71]]) rivet(pic, x, y, 3);
  if (withLetter) {
    pic.shape(sdBox(40.5, 43, 18, 12, 2), { material: Parchment, level: 0.74, bevel: 2, light: 0.3, outline: 1, outlineColor: '#2a1a08' });
    pic.shape(ring(sdPolygon([[22.5, 31.5], [40.5, 46], [58.5, 31.5]]), 0.7), { material: Parchment, level: 0.25, bevel: 0 });
    pic.shape(sdSegment(50, 20, 63, 8, 2), { material: Parchment, level: 0.9, bevel: 1, outline: 1, outlineColor: '#2a1a08' });
    gem(pic, 40.5, 45, 4);
  }
  return pic;
}

function cross() {
  const pic = new Picture(85, 77);
  bronzeWell(pic, sdCircle(42.5, 38.5, 36), sdCircle(42.5, 38.5, 26), { rim: 6, depth: 4 });
  const x = union(sdSegment(30, 26, 55, 51, 4.5), sdSegment(55, 26, 30, 51, 4.5));
  pic.shape(x, { material: Blood, level: 0.6, bevel: 3, light: 0.6, outline: 1 });
  return pic;
}

function rowSelect() {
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

function borderH() {
  const pic = new Picture(48, 4);
  pic.paint((x, y) => {
    const row = Math.floor(y);
    const t = [0.2, 0.75, 0.55, 0.15][row];
    const bead = row > 0 && row < 3 && x % 16 > 5 && x % 16 < 10 ? 0.2 : 0;
    return [...Bronze(t + bead), 1];
  });
  return pic;
}

function pgup() {
  const pic = new Picture(80, 58);
  const outer = sdBox(40, 29, 38, 27, 8);
  bronzeWell(pic, outer, inset(outer, 6));
  pic.shape(sdPolygon([[40, 13], [60, 41], [20, 41]]), { material: Gold, level: 0.6, bevel: 3, light: 0.55, outline: 1 });
  return pic;
}

function thumb() {
  const pic = new Picture(81, 81);
  const knob = sdCircle(40.5, 40.5, 30);
  pic.shadow(knob, 1, 2, 3, 0.5);
  pic.shape(union(knob, star(40.5, 40.5, 39, 26, 8)), { material: Bronze, level: 0.5, bevel: 5, light: 0.5, outline: 1 });
  gem(pic, 40.5, 40.5, 14, Blood);
  return pic;
}

function winClose(pressed) {
  const pic = new Picture(40, 40);
  const d = pressed ? 1 : 0;
  const disc = sdCircle(20, 20 + d, 18);
  if (!pressed) pic.shadow(disc, 1, 2, 2, 0.5);
  pic.shape(disc, { material: Bronze, level: pressed ? 0.32 : 0.5, bevel: 4, light: 0.5, outline: 1, inset: pressed });
  const x = union(sdSegment(13, 13 + d, 27, 27 + d, 2.6), sdSegment(27, 13 + d, 13, 27 + d, 2.6));
  pic.shape(x, { material: Blood, level: pressed ? 0.35 : 0.65, bevel: 2, light: 0.6, outline: 1 });
  return pic;
}

function ribbon(w, h, seed, { slot = false } = {}) {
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

function roomPlaque() {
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

function worldWindow() {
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

function pictureButton(kind) {
  const pic = new Picture(51, 37);
  const outer = sdBox(25.5, 18.5, 24, 17, 6);
  bronzeWell(pic, outer, inset(outer, 5), { rim: 4, depth: 2 });
  if (kind === 'accept')
    pic.shape(union(sdSegment(17, 19, 23, 25, 2.6), sdSegment(23, 25, 35, 12, 2.6)), { material: Moss, level: 0.75, bevel: 2, light: 0.6, outline: 1 });
  else if (kind === 'cancel')
    pic.shape(union(sdSegment(19, 12, 32, 25, 2.6), sdSegment(32, 12, 19, 25, 2.6)), { material: Blood, level: 0.7, bevel: 2, light: 0.6, outline: 1 });
  else {
    const arc = subtract(ring(sdCircle(25.5, 18.5, 7.5), 2), sdPolygon([[25.5, 18.5], [36, 6], [36, 18.5]]));
    pic.shape(union(arc, sdPolygon([[29, 7], [36, 10], [30, 15]])), { material: Gold, level: 0.7, bevel: 2, light: 0.6, outline: 1 });
  }
  return pic;
}

// The room confirmations' smaller accept and cancel buttons (48 × 35), drawn as the window's.
function confirmButton(kind) {
  const pic = new Picture(48, 35);
  const outer = sdBox(24, 17.5, 22.5, 16, 6);
  bronzeWell(pic, outer, inset(outer, 5), { rim: 4, depth: 2 });
  if (kind === 'accept')
    pic.shape(union(sdSegment(16, 18, 22, 24, 2.5), sdSegment(22, 24, 33, 11, 2.5)), { material: Moss, level: 0.75, bevel: 2, light: 0.6, outline: 1 });
  else pic.shape(union(sdSegment(18, 11, 30, 24, 2.5), sdSegment(30, 11, 18, 24, 2.5)), { material: Blood, level: 0.7, bevel: 2, light: 0.6, outline: 1 });
  return pic;
}

// Four ways of drawing a border between lands: a thin line, a dashed line, a double line, a
// thick ornamental wall.
function borderSample(kind) {
  const pic = new Picture(52, 52);
  const tile = sdBox(26, 26, 25, 25, 3);
  const grass = fbm(161 + kind, 8, 3);
  pic.fillShape(tile, (x, y) => (x + y < 52 ? Moss(0.35 + grass(x, y) * 0.3) : Parchment(0.45 + grass(x, y) * 0.25)));
  const line = (k) => sdSegment(2, 50 - k, 50 - k, 2, 0);
  if (kind === 0) pic.fillShape(offset(line(0), 1), '#2a1a08');
  if (kind === 1) pic.fillShape(intersect(offset(line(0), 1.5), (x) => Math.abs(((x + 2) % 8) - 4) - 2), '#2a1a08');
  if (kind === 2) {
    pic.fillShape(offset(line(-3), 1), '#7a1a10');
    pic.fillShape(offset(line(3), 1), '#7a1a10');
  }
  if (kind === 3) {
    pic.shape(offset(line(0), 3.5), { material: Stone, level: 0.6, bevel: 2, light: 0.5, outline: 1 });
    for (let k = 8; k < 48; k += 9) rivet(pic, k, 52 - k, 1.6, Stone);
  }
  pic.shape(ring(tile, 1), { material: Bronze, level: 0.55, bevel: 0 });
  return pic;
}

function loadModalBg() {
  const w = 1080;
  const n = fbm(181, 80, 4);
  const stone = (p, board) => p.fillShape(board, (x, y, d) => Stone(0.28 + (n(x, y) - 0.5) * 0.25 - (1 - smooth(0, 120, -d)) * 0.2));
  const pic = framedBoard(w, 720, stone, { thick: 16, radius: 14, seed: 182, gemRadius: 7 });
  metalFrame(pic, 120, 92, w - 240, 6, { thick: 3, radius: 2, seed: 183, inner: false });
  gem(pic, w / 2, 95, 5);
  return pic;
}

function btnCross(pressed) {
  const pic = new Picture(28, 25);
  const d = pressed ? 1 : 0;
  const x = union(sdSegment(8, 6 + d, 20, 18 + d, 2.4), sdSegment(20, 6 + d, 8, 18 + d, 2.4));
  if (!pressed) pic.shadow(x, 1, 1, 1.5, 0.6);
  pic.shape(x, { material: pressed ? Bronze : Gold, level: pressed ? 0.35 : 0.62, bevel: 2, light: 0.6, outline: 1 });
  return pic;
}

// 13 frames of 45 x 45: the sand runs from the top bulb to the bottom one.
function hourglassSheet() {
  const pic = new Picture(585, 45);
  for (let f = 0; f < 13; f++) {
    const ox = f * 45;
    const k = f / 12;
    const glass = union(sdPolygon([[ox + 12, 8], [ox + 33, 8], [ox + 24, 22.5], [ox + 21, 22.5]]), sdPolygon([[ox + 21, 22.5], [ox + 24, 22.5], [ox + 33, 37], [ox + 12, 37]]));
    pic.shape(offset(glass, 1), { material: Steel, level: 0.55, bevel: 2, light: 0.5, alpha: 0.9 });
    const neck = 22.5;
    const topLevel = 10 + 12.5 * k;
    const botLevel = 37 - 11 * k;
    pic.fillShape(intersect(intersect(glass, (x, y) => topLevel - y), (x, y) => y - neck), () => Gold(0.6));
    if (k > 0) pic.fillShape(intersect(glass, (x, y) => botLevel - y + Math.abs(x - ox - 22.5) * 0.5), () => Gold(0.5));
    if (f < 12) pic.fillShape(sdBox(ox + 22.5, 29.5, 0.6, 6.5), () => Gold(0.7));
    for (const y of [5, 40]) pic.shape(sdBox(ox + 22.5, y, 14, 2.5, 1), { material: Bronze, level: 0.5, bevel: 1.5, light: 0.5, outline: 1 });
    for (const x of [ox + 10, ox + 35]) pic.shape(sdBox(x, 22.5, 1.3, 16), { material: Bronze, level: 0.6, bevel: 1, outline: 0.7 });
  }
  return pic;
}

function cursor() {
  const pic = new Picture(22, 22);
  const arrow = sdPolygon([[2, 2], [20, 10], [12.5, 12.5], [10, 20]]);
  pic.shadow(arrow, 1, 1, 1.2, 0.6);
  pic.shape(arrow, { material: Gold, level: 0.65, bevel: 2.5, light: 0.6, outline: 1 });
  pic.shape(sdSegment(12, 12, 18.5, 18.5, 1.8), { material: Bronze, level: 0.5, bevel: 1, outline: 1 });
  return pic;
}

function cursorDrag() {
  const pic = new Picture(32, 32);
  const head = (pts) => sdPolygon(pts);
  const shape = union(
    sdBox(16, 16, 9, 1.6),
    sdBox(16, 16, 1.6, 9),
    head([[16, 1], [21.5, 7], [10.5, 7]]),
    head([[16, 31], [10.5, 25], [21.5, 25]]),
    head([[1, 16], [7, 10.5], [7, 21.5]]),
    head([[31, 16], [25, 21.5], [25, 10.5]]),
  );
  pic.shadow(shape, 1, 1, 1.2, 0.6);
  pic.shape(shape, { material: Gold, level: 0.65, bevel: 2, light: 0.6, outline: 1 });
  rivet(pic, 16, 16, 3, Bronze);
  return pic;
}

// The framed window's border, sliced 12 px from each edge: corners with bosses, and edges
// that repeat by whole 12 px tiles.
function framedBorder() {
  const pic = new Picture(36, 36);
  const frame = subtract(sdBox(18, 18, 18, 18, 2), sdBox(18, 18, 6, 6));
  pic.shape(frame, { material: Bronze, level: 0.45, bevel: 4, light: 0.5, outline: 1, grain: fbm(191, 4, 2) });
  pic.shape(ring(sdBox(18, 18, 9, 9), 0.6), { material: Gold, level: 0.72, bevel: 0 });
  for (const c of [6, 30])
    for (const d of [6, 30]) rivet(pic, c, d, 3.2);
  for (const [x, y] of [[18, 3.5], [18, 32.5], [3.5, 18], [32.5, 18]]) rivet(pic, x, y, 1.5, Bronze);
  return pic;
}

function arrow(right) {
  const pic = new Picture(18, 31);
  const m = (f) => mirror(f, 18, 31, right, false);
  const a = m(sdPolygon([[2, 15.5], [15, 2], [15, 29]]));
  pic.shadow(a, 1, 1, 1.2, 0.5);
  pic.shape(a, { material: Gold, level: 0.6, bevel: 3, light: 0.6, outline: 1 });
  pic.shape(m(sdPolygon([[7, 15.5], [12, 10], [12, 21]])), { material: Bronze, level: 0.4, bevel: 1.5, light: 0.5, inset: true });
  return pic;
}

function sliderThumb() {
  const pic = new Picture(11, 13);
  const s = sdPolygon([[1, 1], [10, 1], [10, 8], [5.5, 12.5], [1, 8]]);
  pic.shape(s, { material: Gold, level: 0.65, bevel: 2, light: 0.6, outline: 1 });
  return pic;
}

function silhouette() {
  const pic = new Picture(59, 65);
  const s = union(sdCircle(29.5, 20, 14), intersect(sdEllipse(29.5, 62, 28, 26), (x, y) => y - 64));
  pic.fillShape(s, '#ffffff');
  return pic;
}

function strip() {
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

function worldTemplate(kind) {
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

function profileParchment() {
  return parchmentSheet(428, 648, 211);
}

function profileArrow() {
  const pic = new Picture(25, 45);
  const a = sdPolygon([[2, 22.5], [22, 2], [22, 43]]);
  pic.shadow(a, 1, 1, 1.5, 0.5);
  pic.shape(a, { material: Bronze, level: 0.55, bevel: 4, light: 0.6, outline: 1 });
  pic.shape(sdPolygon([[9, 22.5], [18, 13], [18, 32]]), { material: Gold, level: 0.65, bevel: 2, light: 0.5 });
  return pic;
}

// A rolled scroll: the cancel button of the profile editor.
function profileScroll() {
  const pic = new Picture(79, 50);
  const sheet = sdBox(39.5, 25, 28, 17, 2);
  pic.shadow(sheet, 1, 2, 3, 0.5);
  parchment(pic, sheet, 221, { burn: 10, base: 0.72 });
  pic.shape(ring(sheet, 0.5), { material: Parchment, level: 0.2, bevel: 0 });
  for (const x of [9, 70]) {
    pic.shape(sdBox(x, 25, 7, 22, 6), { material: Parchment, level: 0.6, bevel: 5, light: 0.55, outline: 1, outlineColor: '#3a2410' });
    rivet(pic, x, 3.5, 3, Bronze);
    rivet(pic, x, 46.5, 3, Bronze);
  }
  for (const y of [18, 25, 32]) pic.fillShape(sdBox(39.5, y, 18, 0.7), '#6a4a28', 0.8);
  gem(pic, 39.5, 25, 4);
  return pic;
}

// A tick on a bronze seal: the save button of the profile editor.
function profileTick() {
  const pic = new Picture(79, 47);
  const seal = sdBox(39.5, 23.5, 36, 21, 10);
  bronzeWell(pic, seal, inset(seal, 6));
  pic.shape(union(sdSegment(26, 24, 35, 33, 4), sdSegment(35, 33, 53, 13, 4)), { material: Moss, level: 0.75, bevel: 3, light: 0.6, outline: 1 });
  return pic;
}

// ---- the list ----------------------------------------------------------------------------

const asset = (name) => `src/assets/art/${name}`;

export const Art = {
  [asset('corner-tl.png')]: () => corner(false, false),
  [asset('corner-tr.png')]: () => corner(true, false),
  [asset('corner-bl.png')]: () => corner(false, true),
  [asset('corner-br.png')]: () => corner(true, true),
  [asset('marble-tile.jpg')]: marbleTile,
  [asset('btn-tile.png')]: btnTile,
  [asset('home-castle-bar.png')]: castleBar,
  [asset('icon-messages.png')]: iconMessages,
  [asset('icon-menu.png')]: iconMenu,
  [asset('icon-rating.png')]: iconRating,
  [asset('stat-frame.png')]: statFrame,
  [asset('parchment-resource.png')]: () => parchmentSheet(480, 800, 5),
  [asset('player-row-bg.png')]: playerRowBg,
  [asset('opp-panel.png')]: oppPanel,
  [asset('opp-icon-avatar.png')]: oppIconAvatar,
  [asset('opp-icon-potion.png')]: oppIconPotion,
  [asset('opp-icon-fighters.png')]: oppIconFighters,
  [asset('opp-icon-swords.png')]: oppIconSwords,
  [asset('opp-back.png')]: oppBack,
  [asset('btn-link.png')]: () => plaquePicture(458, 37, [1, 1.5], 'gold', { seed: 81, radius: 8, notch: 7, studInset: 22, studRadius: 3 }),
  [asset('back.png')]: back,
  [asset('title-plaque.png')]: () => plaquePicture(680, 69, [2, 4], 'gold', { seed: 101, radius: 10, notch: 10, studInset: 28, studRadius: 5, studGem: true }),
  [asset('plate.png')]: () => plate(false),
  [asset('btn-letter.png')]: () => plate(true),
  [asset('cross.png')]: cross,
  [asset('user-plaque.png')]: () => plaquePicture(650, 74, [2, 4], 'dark', { seed: 121, radius: 10, notch: 10, studInset: 28, studRadius: 4 }),
  [asset('row-select.png')]: rowSelect,
  [asset('border-h.png')]: borderH,
  [asset('pgup.png')]: pgup,
  [asset('thumb.png')]: thumb,
  [asset('win-close.png')]: () => winClose(false),
  [asset('win-close-press.png')]: () => winClose(true),
  [asset('room-banner-thin.png')]: () => ribbon(340, 72, 131),
  [asset('room-plaque.png')]: roomPlaque,
  [asset('window.png')]: worldWindow,
  [asset('btn-accept.png')]: () => pictureButton('accept'),
  [asset('btn-cancel.png')]: () => pictureButton('cancel'),
  [asset('btn-default.png')]: () => pictureButton('default'),
  [asset('confirm-accept.png')]: () => confirmButton('accept'),
  [asset('confirm-cancel.png')]: () => confirmButton('cancel'),
  [asset('border-0.png')]: () => borderSample(0),
  [asset('border-1.png')]: () => borderSample(1),
  [asset('border-2.png')]: () => borderSample(2),
  [asset('border-3.png')]: () => borderSample(3),
  [asset('listplaque.png')]: () => plaquePicture(171, 30, [1, 1], 'dark', { seed: 171, radius: 6, notch: 5 }),
  [asset('load-modal-bg.png')]: loadModalBg,
  [asset('btn-cross.png')]: () => btnCross(false),
  [asset('btn-cross-pressed.png')]: () => btnCross(true),
  [asset('hourglass-sheet.png')]: hourglassSheet,
  [asset('room-banner-bg.png')]: () => ribbon(360, 65, 132, { slot: true }),
  [asset('cursor.png')]: cursor,
  [asset('cursor-drag.png')]: cursorDrag,
  [asset('btn-cap-left.png')]: () => btnCap(false),
  [asset('btn-cap-right.png')]: () => btnCap(true),
  [asset('framed-border.png')]: framedBorder,
  [asset('arrow-left.png')]: () => arrow(false),
  [asset('arrow-right.png')]: () => arrow(true),
  [asset('slider-thumb.png')]: sliderThumb,
  [asset('silhouette.png')]: silhouette,
  [asset('strip.png')]: strip,
  'public/figma/profile/parchment.png': profileParchment,
  'public/figma/profile/arrow.png': profileArrow,
  'public/figma/profile/btn_accept.png': profileScroll,
  'public/figma/profile/btn_back.png': profileTick,
  'public/content/world_templates/normal.png': () => worldTemplate('normal'),
  'public/content/world_templates/geranika.png': () => worldTemplate('geranika'),
};

// The encoded bytes of one picture, by its path under the frontend folder.
export function renderArt(rel) {
  const pic = Art[rel]();
  return rel.endsWith('.jpg') ? pic.jpeg() : pic.png();
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const outIndex = process.argv.indexOf('--out');
  const root = outIndex > 0 ? process.argv[outIndex + 1] : path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
  const only = process.argv.indexOf('--only') > 0 ? process.argv[process.argv.indexOf('--only') + 1] : '';
  for (const rel of Object.keys(Art)) {
    if (only && !rel.includes(only)) continue;
    const file = path.join(root, rel);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(`${file}.tmp`, renderArt(rel));
    fs.renameSync(`${file}.tmp`, file);
  }
}
