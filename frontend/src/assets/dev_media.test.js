// The stand-in media tree for development and tests, written into a temporary folder.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { PNG } from 'pngjs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Backgrounds, MusicTracks, writeDevMedia } from '../../tools/dev_media.mjs';

const publicDir = path.resolve(__dirname, '../../public');
let tmp;
let root;
const png = (rel) => PNG.sync.read(fs.readFileSync(path.join(root, rel)));
const alphas = (img) => {
  const set = new Set();
  for (let i = 3; i < img.data.length; i += 4) set.add(img.data[i]);
  return set;
};

// Seconds of an Ogg Vorbis file: the last page's granule position over the sample rate.
function vorbisSeconds(bytes) {
  expect(bytes.subarray(0, 4).toString('latin1')).toBe('OggS');
  const packet = 27 + bytes[26];
  expect(bytes.subarray(packet, packet + 7).toString('latin1')).toBe('\x01vorbis');
  const rate = bytes.readUInt32LE(packet + 12);
  const last = bytes.lastIndexOf(Buffer.from('OggS'));
  return Number(bytes.readBigUInt64LE(last + 6)) / rate;
}

beforeAll(async () => {
  tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'vt-media-'));
  root = await writeDevMedia(tmp);
}, 60_000);
afterAll(() => fs.rmSync(tmp, { recursive: true, force: true }));

describe('development media', () => {
  it('writes the tree under lobby_media', () => expect(root).toBe(path.join(tmp, 'lobby_media')));

  it('has the 24 music tracks and the two sounds as Ogg Vorbis, some tracks longer than 6 s', () => {
    expect(MusicTracks).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31, 53]);
    const seconds = MusicTracks.map((n) => vorbisSeconds(fs.readFileSync(path.join(root, `audio/music/${String(n).padStart(2, '0')}.ogg`))));
    seconds.forEach((s) => expect(s).toBeGreaterThan(3));
    expect(seconds.filter((s) => s > 6).length).toBeGreaterThan(10);
    for (const sound of ['notification', 'click']) expect(vorbisSeconds(fs.readFileSync(path.join(root, `audio/${sound}.ogg`)))).toBeLessThan(1);
  });

  it('has the seven backgrounds wide enough for their zoom, as scenes without words', () => {
    // The colours names were drawn in: a light fill over a black shadow.
    const words = (d, i) => (d[i] === 255 && d[i + 1] === 240 && d[i + 2] === 200) || (d[i] === 0 && d[i + 1] === 0 && d[i + 2] === 0);
    for (const [name, zoom] of Backgrounds) {
      const img = png(`backgrounds/${name}.png`);
      expect(img.width * zoom, name).toBeGreaterThanOrEqual(1920);
      expect(img.height * zoom).toBeGreaterThanOrEqual(240);
      let lettered = 0;
      for (let i = 0; i < img.data.length; i += 4) if (words(img.data, i)) lettered++;
      expect(lettered, name).toBe(0);
    }
  });

  it('has the three marble pictures at 512 x 768', () => {
    for (const n of [1, 2, 3]) {
      const img = png(`marble/marble-bg-${n}.png`);
      expect([img.width, img.height]).toEqual([512, 768]);
    }
  });

  it('has the herb layers and every flag sign of the manifest as alpha shapes', () => {
    for (const layer of ['herbs/herb_main.png', 'herbs/herb_border.png']) expect(alphas(png(layer))).toEqual(new Set([0, 255]));
    const herbs = JSON.parse(fs.readFileSync(path.join(publicDir, 'herbs/manifest.json'), 'utf8'));
    for (const h of herbs) for (const rel of [h.large, h.small]) expect(alphas(png(rel)), rel).toEqual(new Set([0, 255]));
  });

  it('has a 13:15 portrait at both paths of every avatar', () => {
    const avatars = JSON.parse(fs.readFileSync(path.join(publicDir, 'avatars/manifest.json'), 'utf8'));
    expect(avatars).toHaveLength(82);
    for (const a of avatars)
      for (const rel of [a.large, a.small]) {
        const img = png(rel);
        expect(img.width * 15, rel).toBe(img.height * 13);
      }
  });
});
