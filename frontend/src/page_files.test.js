// The page's static files: the two data files the views read by id, and the page icon, which
// must stay the same picture as the window icon compiled into the launcher.
import fs from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { emblemSvg } from '../tools/emblem.mjs';

const publicDir = path.resolve(__dirname, '../public');
const readJson = (rel) => JSON.parse(fs.readFileSync(path.join(publicDir, rel), 'utf8'));
const two = (n) => String(n).padStart(2, '0');
const three = (n) => String(n).padStart(3, '0');

describe('avatar manifest', () => {
  const avatars = readJson('avatars/manifest.json');

  it('lists lords/00 to lords/81 in order, each naming its two portraits', () => {
    expect(avatars).toHaveLength(82);
    avatars.forEach((a, i) => {
      expect(Object.keys(a)).toEqual(['id', 'name', 'large', 'small']);
      expect(a.id).toBe(`lords/${two(i)}`);
      expect(a.name).toMatch(/^[a-z0-9]+$/);
      expect(a.large).toBe(`avatars/lords/${two(i)}_${a.name}.png`);
      expect(a.small).toBe(`avatars/lords_small/${two(i)}_${a.name}.png`);
    });
  });

  it('names the first after the product and the last 61 her01 to her61', () => {
    expect(avatars[0].name).toBe('talisbern');
    avatars.slice(21).forEach((a, i) => expect(a.name).toBe(`her${two(i + 1)}`));
    const lords = avatars.slice(1, 21).map((a) => a.name);
    expect(new Set(lords).size).toBe(20);
    lords.forEach((n) => expect(n).toMatch(/^[a-z]+$/));
  });
});

describe('herb manifest', () => {
  it('lists the signs 0 to 115 in order with their two pictures', () => {
    const herbs = readJson('herbs/manifest.json');
    expect(herbs).toHaveLength(116);
    herbs.forEach((h, i) => {
      expect(h).toEqual({ id: i, large: `herbs/large/${three(i)}.png`, small: `herbs/small/${three(i)}.png` });
      expect(Object.keys(h)).toEqual(['id', 'large', 'small']);
    });
  });
});

describe('page icon', () => {
  it('is the emblem the window icon is drawn from (regenerate: node tools/app_icon.mjs --svg public/vormu.svg)', () => {
    expect(fs.readFileSync(path.join(publicDir, 'vormu.svg'), 'utf8')).toBe(emblemSvg());
  });

  it('is the icon the entry document links', () => {
    const html = fs.readFileSync(path.resolve(__dirname, '../index.html'), 'utf8');
    expect(html).toMatch(/<link rel="icon" type="image\/svg\+xml" href="\/vormu.svg" \/>/);
  });
});
