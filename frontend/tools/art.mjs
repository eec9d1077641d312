// Draws every interface picture of the page: frames, buttons, parchment, marble, plaques and
// icons in bronze, gold and dark brown. Seeded and deterministic; each picture is mapped onto
// one limited palette. This file holds the list; the pictures are drawn in art_panels.mjs,
// art_buttons.mjs and art_icons.mjs from the pieces in art_parts.mjs.
//   node tools/art.mjs [--out <frontend folder>]
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  arrow,
  btnCap,
  btnCross,
  btnTile,
  confirmButton,
  cross,
  pgup,
  pictureButton,
  plate,
  profileArrow,
  profileScroll,
  profileTick,
  sliderThumb,
  thumb,
  winClose,
} from './art_buttons.mjs';
import {
  borderSample,
  cursor,
  cursorDrag,
  hourglassSheet,
  iconMenu,
  iconMessages,
  iconRating,
  oppIconAvatar,
  oppIconFighters,
  oppIconPotion,
  oppIconSwords,
  playerRowBg,
  silhouette,
  statFrame,
} from './art_icons.mjs';
import {
  back,
  borderH,
  castleBar,
  corner,
  framedBorder,
  loadModalBg,
  marbleTile,
  oppBack,
  oppPanel,
  parchmentSheet,
  plaquePicture,
  profileParchment,
  ribbon,
  roomPlaque,
  rowSelect,
  SliderTracks,
  strip,
  worldTemplate,
  worldWindow,
} from './art_panels.mjs';

export { SliderTracks };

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
