// The page's small pictures: icons, cursors, the hourglass and border samples.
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
  fbm,
  intersect,
  offset,
  ring,
  sdBox,
  sdCircle,
  sdEllipse,
  sdPolygon,
  sdSegment,
  union,
} from './raster.mjs';
import { rivet, gem, star } from './art_parts.mjs';

export function iconMessages() {
  const pic = new Picture(40, 40);
  const env = sdBox(20, 21, 16, 11, 2);
  pic.shadow(env, 1, 2, 2);
  pic.shape(env, { material: Parchment, level: 0.72, bevel: 2, light: 0.3, outline: 1, outlineColor: '#2a1a08' });
  pic.shape(ring(sdPolygon([[4.5, 10.5], [20, 23], [35.5, 10.5]]), 0.6), { material: Parchment, level: 0.25, bevel: 0 });
  gem(pic, 20, 22, 4.5);
  return pic;
}

export function iconMenu() {
  const pic = new Picture(40, 40);
  const disc = sdCircle(20, 20, 18);
  pic.shadow(disc, 1, 2, 2);
  pic.shape(disc, { material: Bronze, level: 0.35, bevel: 4, light: 0.5, outline: 1 });
  for (const y of [13, 20, 27]) pic.shape(sdBox(20, y, 10, 2, 1), { material: Gold, level: 0.65, bevel: 1.5, light: 0.5, outline: 1 });
  return pic;
}

export function iconRating() {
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

export function statFrame() {
  const pic = new Picture(38, 38);
  const disc = sdCircle(19, 19, 18);
  pic.shape(disc, { material: Bronze, level: 0.5, bevel: 4, light: 0.5, outline: 1 });
  pic.shape(sdCircle(19, 19, 12.5), { material: Leather, level: 0.5, bevel: 2, light: 0.4, inset: true });
  pic.shape(crown(19, 20, 0.8), { material: Gold, level: 0.6, bevel: 1.5, light: 0.5, outline: 1 });
  return pic;
}

export function playerRowBg() {
  const pic = new Picture(30, 30);
  const box = sdBox(15, 15, 14, 14, 4);
  pic.shape(box, { material: Bronze, level: 0.5, bevel: 3, light: 0.5, outline: 1 });
  pic.shape(sdBox(15, 16, 8, 5.5, 1), { material: Parchment, level: 0.75, bevel: 1, outline: 1, outlineColor: '#2a1a08' });
  pic.shape(ring(sdPolygon([[7.5, 11], [15, 17], [22.5, 11]]), 0.5), { material: Parchment, level: 0.3, bevel: 0 });
  return pic;
}

function iconFrame(pic, seed) {
  const disc = sdCircle(25, 25, 23.5);
  pic.shape(disc, { material: Bronze, level: 0.45, bevel: 4, light: 0.5, outline: 1, grain: fbm(seed, 5, 2) });
  pic.shape(sdCircle(25, 25, 18), { material: Leather, level: 0.55, bevel: 3, light: 0.45, inset: true });
}

const headAndShoulders = (cx, top, s) => union(sdCircle(cx, top + 9 * s, 8 * s), sdEllipse(cx, top + 30 * s, 15 * s, 10 * s));

export function oppIconAvatar() {
  const pic = new Picture(50, 50);
  iconFrame(pic, 61);
  pic.shape(intersect(headAndShoulders(25, 10, 1), sdCircle(25, 25, 17.5)), { material: Gold, level: 0.55, bevel: 2, light: 0.5 });
  return pic;
}

export function oppIconPotion() {
  const pic = new Picture(50, 50);
  iconFrame(pic, 62);
  const flask = union(sdCircle(25, 29, 10), sdBox(25, 16, 3.5, 6));
  pic.shape(flask, { material: Steel, level: 0.7, bevel: 2, light: 0.5, outline: 1 });
  pic.shape(intersect(sdCircle(25, 29, 8.5), (x, y) => 26 - y), { material: Blood, level: 0.6, bevel: 2, light: 0.4 });
  pic.shape(sdBox(25, 10, 4.5, 2, 1), { material: Bronze, level: 0.6, bevel: 1, outline: 1 });
  return pic;
}

export function oppIconFighters() {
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

export function oppIconSwords() {
  const pic = new Picture(50, 50);
  iconFrame(pic, 64);
  sword(pic, 13, 37, 37, 13);
  sword(pic, 37, 37, 13, 13);
  return pic;
}

// Four ways of drawing a border between lands: a thin line, a dashed line, a double line, a
// thick ornamental wall.
export function borderSample(kind) {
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

// 13 frames of 45 x 45: the sand runs from the top bulb to the bottom one.
export function hourglassSheet() {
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

export function cursor() {
  const pic = new Picture(22, 22);
  const arrow = sdPolygon([[2, 2], [20, 10], [12.5, 12.5], [10, 20]]);
  pic.shadow(arrow, 1, 1, 1.2, 0.6);
  pic.shape(arrow, { material: Gold, level: 0.65, bevel: 2.5, light: 0.6, outline: 1 });
  pic.shape(sdSegment(12, 12, 18.5, 18.5, 1.8), { material: Bronze, level: 0.5, bevel: 1, outline: 1 });
  return pic;
}

export function cursorDrag() {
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

export function silhouette() {
  const pic = new Picture(59, 65);
  const s = union(sdCircle(29.5, 20, 14), intersect(sdEllipse(29.5, 62, 28, 26), (x, y) => y - 64));
  pic.fillShape(s, '#ffffff');
  return pic;
}
