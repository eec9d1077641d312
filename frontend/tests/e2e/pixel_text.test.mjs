// Pixel text in a real browser: glyph boxes laid out by glyphBox and masked by the committed
// sheet show exactly the sheet's pixels, and the test helper reads them back as text.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { PNG } from 'pngjs';
import { bitmapGlyphCode, glyphBox, measureBitmapText, normalizeBitmapText } from '../../src/font/bitmap_font.js';
import { readPixelText } from '../support/pixel_text.js';
import { glyphCells } from '../../tools/pixel_font.mjs';
import { closeBrowser, newContext } from './support/browser.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const sheet = fs.readFileSync(path.join(here, '../../src/assets/font-glyphs.png')).toString('base64');
const Text = 'Ё №5: «Игрок» — ok…';

let page;
before(async () => {
  page = await (await newContext()).newPage();
});
after(closeBrowser);

// The boxes of a text as the page draws them, one element per character.
function boxesHtml(text, scale) {
  const spans = [];
  for (const ch of normalizeBitmapText(text)) {
    if (ch === ' ') {
      spans.push(`<span class="bitmap-space" style="width:${4 * scale}px"></span>`);
      continue;
    }
    const b = glyphBox(bitmapGlyphCode(ch), scale);
    const pos = `${b.maskX}px ${b.maskY}px`;
    const size = `${b.maskWidth}px ${b.maskHeight}px`;
    spans.push(
      `<span class="bitmap-char" style="width:${b.width}px;height:${b.height}px;mask-position:${pos};-webkit-mask-position:${pos};mask-size:${size};-webkit-mask-size:${size}"></span>`,
    );
  }
  return `<span class="bitmap-text" id="t${scale}">${spans.join('')}</span>`;
}

async function show(scale) {
  await page.setContent(`<!doctype html><style>
    body { margin: 0; background: #000; }
    .bitmap-text { display: inline-flex; line-height: 0; }
    .bitmap-char, .bitmap-space { display: inline-block; height: ${13 * scale}px; image-rendering: pixelated; }
    .bitmap-char { background: #fff; mask-image: url(data:image/png;base64,${sheet}); -webkit-mask-image: url(data:image/png;base64,${sheet});
      mask-repeat: no-repeat; -webkit-mask-repeat: no-repeat; }
  </style>${boxesHtml(Text, scale)}`);
  await page.waitForFunction(() => document.fonts.status === 'loaded');
}

// What the text must look like: each glyph's cell columns 0..width, side by side.
function expected(scale) {
  const cells = glyphCells();
  const columns = [];
  for (const ch of normalizeBitmapText(Text)) {
    if (ch === ' ') {
      for (let i = 0; i < 4; i++) columns.push(null);
      continue;
    }
    const code = bitmapGlyphCode(ch);
    const w = glyphBox(code, 1).width;
    for (let x = 0; x < w; x++) columns.push((y) => cells.get(code)[y * 12 + x] === 1);
  }
  return (px, py) => {
    const col = columns[Math.floor(px / scale)];
    return col ? col(Math.floor(py / scale)) : false;
  };
}

for (const scale of [1, 2]) {
  test(`glyph boxes at scale ${scale} show the sheet's pixels and read back as the text`, async () => {
    await show(scale);
    const shot = PNG.sync.read(await page.locator(`#t${scale}`).screenshot());
    assert.deepEqual([shot.width, shot.height], [measureBitmapText(Text, scale), 13 * scale]);
    const want = expected(scale);
    let wrong = 0;
    for (let y = 0; y < shot.height; y++)
      for (let x = 0; x < shot.width; x++) if (shot.data[(y * shot.width + x) * 4] > 127 !== want(x, y)) wrong++;
    assert.equal(wrong, 0, `${wrong} pixels differ in a ${shot.width}x${shot.height} shot`);
    assert.equal(await page.$eval(`#t${scale}`, readPixelText), normalizeBitmapText(Text));
  });
}
