// The page's buttons and controls: button tiles and caps, plates, arrows, slider parts.
import {
  Blood,
  Bronze,
  Gold,
  Moss,
  Parchment,
  Picture,
  fbm,
  hex,
  ring,
  sdBox,
  sdCircle,
  sdPolygon,
  sdSegment,
  subtract,
  union,
} from './raster.mjs';
import { mirror, inset, rivet, gem, bronzeWell, parchment, star } from './art_parts.mjs';

// The vertical profile shared by the button tile and its end caps.
const buttonLevel = (y) => 0.78 - (y / 28) * 0.3 + (y < 3 ? 0.12 : 0);

export function btnTile() {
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

export function btnCap(right) {
  const pic = new Picture(30, 28);
  const m = (f) => mirror(f, 30, 28, right, false);
  const body = m(sdPolygon([[1, 14], [11, 0.5], [31, 0.5], [31, 27.5], [11, 27.5]]));
  pic.shape(body, { material: Bronze, level: 0, bevel: 2, light: 0.25, outline: 1, outlineColor: '#1a0f06', gradient: (_, y) => buttonLevel(y) });
  pic.shape(m(sdPolygon([[4, 14], [12, 4], [16, 14], [12, 24]])), { material: Bronze, level: 0.45, bevel: 2, light: 0.5, outline: 1 });
  gem(pic, right ? 30 - 12 : 12, 14, 3, right ? Moss : Blood);
  return pic;
}

export function plate(withLetter) {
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

export function cross() {
  const pic = new Picture(85, 77);
  bronzeWell(pic, sdCircle(42.5, 38.5, 36), sdCircle(42.5, 38.5, 26), { rim: 6, depth: 4 });
  const x = union(sdSegment(30, 26, 55, 51, 4.5), sdSegment(55, 26, 30, 51, 4.5));
  pic.shape(x, { material: Blood, level: 0.6, bevel: 3, light: 0.6, outline: 1 });
  return pic;
}

export function pgup() {
  const pic = new Picture(80, 58);
  const outer = sdBox(40, 29, 38, 27, 8);
  bronzeWell(pic, outer, inset(outer, 6));
  pic.shape(sdPolygon([[40, 13], [60, 41], [20, 41]]), { material: Gold, level: 0.6, bevel: 3, light: 0.55, outline: 1 });
  return pic;
}

export function thumb() {
  const pic = new Picture(81, 81);
  const knob = sdCircle(40.5, 40.5, 30);
  pic.shadow(knob, 1, 2, 3, 0.5);
  pic.shape(union(knob, star(40.5, 40.5, 39, 26, 8)), { material: Bronze, level: 0.5, bevel: 5, light: 0.5, outline: 1 });
  gem(pic, 40.5, 40.5, 14, Blood);
  return pic;
}

export function winClose(pressed) {
  const pic = new Picture(40, 40);
  const d = pressed ? 1 : 0;
  const disc = sdCircle(20, 20 + d, 18);
  if (!pressed) pic.shadow(disc, 1, 2, 2, 0.5);
  pic.shape(disc, { material: Bronze, level: pressed ? 0.32 : 0.5, bevel: 4, light: 0.5, outline: 1, inset: pressed });
  const x = union(sdSegment(13, 13 + d, 27, 27 + d, 2.6), sdSegment(27, 13 + d, 13, 27 + d, 2.6));
  pic.shape(x, { material: Blood, level: pressed ? 0.35 : 0.65, bevel: 2, light: 0.6, outline: 1 });
  return pic;
}

export function pictureButton(kind) {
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
export function confirmButton(kind) {
  const pic = new Picture(48, 35);
  const outer = sdBox(24, 17.5, 22.5, 16, 6);
  bronzeWell(pic, outer, inset(outer, 5), { rim: 4, depth: 2 });
  if (kind === 'accept')
    pic.shape(union(sdSegment(16, 18, 22, 24, 2.5), sdSegment(22, 24, 33, 11, 2.5)), { material: Moss, level: 0.75, bevel: 2, light: 0.6, outline: 1 });
  else pic.shape(union(sdSegment(18, 11, 30, 24, 2.5), sdSegment(30, 11, 18, 24, 2.5)), { material: Blood, level: 0.7, bevel: 2, light: 0.6, outline: 1 });
  return pic;
}

export function btnCross(pressed) {
  const pic = new Picture(28, 25);
  const d = pressed ? 1 : 0;
  const x = union(sdSegment(8, 6 + d, 20, 18 + d, 2.4), sdSegment(20, 6 + d, 8, 18 + d, 2.4));
  if (!pressed) pic.shadow(x, 1, 1, 1.5, 0.6);
  pic.shape(x, { material: pressed ? Bronze : Gold, level: pressed ? 0.35 : 0.62, bevel: 2, light: 0.6, outline: 1 });
  return pic;
}

export function arrow(right) {
  const pic = new Picture(18, 31);
  const m = (f) => mirror(f, 18, 31, right, false);
  const a = m(sdPolygon([[2, 15.5], [15, 2], [15, 29]]));
  pic.shadow(a, 1, 1, 1.2, 0.5);
  pic.shape(a, { material: Gold, level: 0.6, bevel: 3, light: 0.6, outline: 1 });
  pic.shape(m(sdPolygon([[7, 15.5], [12, 10], [12, 21]])), { material: Bronze, level: 0.4, bevel: 1.5, light: 0.5, inset: true });
  return pic;
}

export function sliderThumb() {
  const pic = new Picture(11, 13);
  const s = sdPolygon([[1, 1], [10, 1], [10, 8], [5.5, 12.5], [1, 8]]);
  pic.shape(s, { material: Gold, level: 0.65, bevel: 2, light: 0.6, outline: 1 });
  return pic;
}

export function profileArrow() {
  const pic = new Picture(25, 45);
  const a = sdPolygon([[2, 22.5], [22, 2], [22, 43]]);
  pic.shadow(a, 1, 1, 1.5, 0.5);
  pic.shape(a, { material: Bronze, level: 0.55, bevel: 4, light: 0.6, outline: 1 });
  pic.shape(sdPolygon([[9, 22.5], [18, 13], [18, 32]]), { material: Gold, level: 0.65, bevel: 2, light: 0.5 });
  return pic;
}

// A rolled scroll: the cancel button of the profile editor.
export function profileScroll() {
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
export function profileTick() {
  const pic = new Picture(79, 47);
  const seal = sdBox(39.5, 23.5, 36, 21, 10);
  bronzeWell(pic, seal, inset(seal, 6));
  pic.shape(union(sdSegment(26, 24, 35, 33, 4), sdSegment(35, 33, 53, 13, 4)), { material: Moss, level: 0.75, bevel: 3, light: 0.6, outline: 1 });
  return pic;
}
