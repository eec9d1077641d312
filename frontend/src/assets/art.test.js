// The generated interface pictures: each at the size its view lays out, the pairs that
// stand for two states visibly different, and the committed files equal to a fresh run.
import fs from 'node:fs';
import path from 'node:path';
import jpeg from 'jpeg-js';
import { PNG } from 'pngjs';
import { describe, expect, it } from 'vitest';
import { Art, SliderTracks, renderArt } from '../../tools/art.mjs';

const root = path.resolve(__dirname, '../..');
const read = (rel) => {
  const bytes = fs.readFileSync(path.join(root, rel));
  return rel.endsWith('.jpg') ? jpeg.decode(bytes) : PNG.sync.read(bytes);
};
const a = (name) => `src/assets/art/${name}`;

const Sizes = {
  [a('corner-tl.png')]: [72, 72],
  [a('corner-tr.png')]: [72, 72],
  [a('corner-bl.png')]: [72, 72],
  [a('corner-br.png')]: [72, 72],
  [a('marble-tile.jpg')]: [256, 256],
  [a('btn-tile.png')]: [56, 28],
  [a('home-castle-bar.png')]: [680, 224],
  [a('icon-messages.png')]: [40, 40],
  [a('icon-menu.png')]: [40, 40],
  [a('icon-rating.png')]: [40, 40],
  [a('stat-frame.png')]: [38, 38],
  [a('parchment-resource.png')]: [480, 800],
  [a('player-row-bg.png')]: [30, 30],
  [a('opp-panel.png')]: [260, 200],
  [a('opp-icon-avatar.png')]: [50, 50],
  [a('opp-icon-potion.png')]: [50, 50],
  [a('opp-icon-fighters.png')]: [50, 50],
  [a('opp-icon-swords.png')]: [50, 50],
  [a('opp-back.png')]: [515, 680],
  [a('btn-link.png')]: [458, 37],
  [a('back.png')]: [1700, 727],
  [a('title-plaque.png')]: [680, 69],
  [a('plate.png')]: [81, 81],
  [a('btn-letter.png')]: [81, 81],
  [a('cross.png')]: [85, 77],
  [a('user-plaque.png')]: [650, 74],
  [a('row-select.png')]: [630, 53],
  [a('border-h.png')]: [48, 4],
  [a('pgup.png')]: [80, 58],
  [a('thumb.png')]: [81, 81],
  [a('win-close.png')]: [40, 40],
  [a('win-close-press.png')]: [40, 40],
  [a('room-banner-thin.png')]: [340, 72],
  [a('room-plaque.png')]: [500, 159],
  [a('window.png')]: [656, 385],
  [a('btn-accept.png')]: [51, 37],
  [a('btn-cancel.png')]: [51, 37],
  [a('btn-default.png')]: [51, 37],
  [a('confirm-accept.png')]: [48, 35],
  [a('confirm-cancel.png')]: [48, 35],
  [a('border-0.png')]: [52, 52],
  [a('border-1.png')]: [52, 52],
  [a('border-2.png')]: [52, 52],
  [a('border-3.png')]: [52, 52],
  [a('listplaque.png')]: [171, 30],
  [a('load-modal-bg.png')]: [1080, 720],
  [a('btn-cross.png')]: [28, 25],
  [a('btn-cross-pressed.png')]: [28, 25],
  [a('hourglass-sheet.png')]: [585, 45],
  [a('room-banner-bg.png')]: [360, 65],
  [a('cursor.png')]: [22, 22],
  [a('cursor-drag.png')]: [32, 32],
  [a('btn-cap-left.png')]: [30, 28],
  [a('btn-cap-right.png')]: [30, 28],
  [a('framed-border.png')]: [36, 36],
  [a('arrow-left.png')]: [18, 31],
  [a('arrow-right.png')]: [18, 31],
  [a('slider-thumb.png')]: [11, 13],
  [a('silhouette.png')]: [59, 65],
  [a('strip.png')]: [11, 1209],
  'public/figma/profile/parchment.png': [428, 648],
  'public/figma/profile/arrow.png': [25, 45],
  'public/figma/profile/btn_accept.png': [79, 50],
  'public/figma/profile/btn_back.png': [79, 47],
  'public/content/world_templates/normal.png': [160, 260],
  'public/content/world_templates/geranika.png': [160, 260],
};

describe('interface pictures', () => {
  it('draws exactly the listed pictures', () => expect(Object.keys(Art).sort()).toEqual(Object.keys(Sizes).sort()));

  it.each(Object.entries(Sizes))('%s is %j and not empty', (rel, [w, h]) => {
    const img = read(rel);
    expect([img.width, img.height]).toEqual([w, h]);
    let shown = 0;
    for (let i = 3; i < img.data.length; i += 4) if (img.data[i] > 0) shown++;
    expect(shown).toBeGreaterThan((w * h) / 20);
  });

  it.each([
    ['win-close.png', 'win-close-press.png'],
    ['btn-cross.png', 'btn-cross-pressed.png'],
    ['btn-cap-left.png', 'btn-cap-right.png'],
    ['arrow-left.png', 'arrow-right.png'],
    ['corner-tl.png', 'corner-br.png'],
    ['plate.png', 'btn-letter.png'],
  ])('%s and %s differ', (x, y) => {
    const [p, q] = [read(a(x)).data, read(a(y)).data];
    let differing = 0;
    for (let i = 0; i < p.length; i += 4) if (Math.abs(p[i] - q[i]) + Math.abs(p[i + 3] - q[i + 3]) > 40) differing++;
    expect(differing).toBeGreaterThan(p.length / 4 / 20);
  });

  it('paints the ten slider tracks of the world settings window as dark grooves', () => {
    const img = read(a('window.png'));
    const lum = (x, y) => {
      const i = (y * img.width + x) * 4;
      return img.data[i] + img.data[i + 1] + img.data[i + 2];
    };
    expect(SliderTracks).toHaveLength(10);
    for (const [x, y] of SliderTracks)
      for (const dx of [4, 70, 136]) {
        expect(lum(x + dx, y + 6), `${x},${y}`).toBeLessThan(120);
        expect(lum(x + dx, y - 6)).toBeGreaterThan(300);
      }
  });

  it('regenerates the committed files byte for byte', { timeout: 120_000 }, () => {
    for (const rel of Object.keys(Art)) expect(Buffer.compare(renderArt(rel), fs.readFileSync(path.join(root, rel))), rel).toBe(0);
  });
});
