// Reads pixel text back from the glyph boxes under an element: each "bitmap-char" box names
// its sheet cell by its mask position and size, the cell gives the Windows-1251 code, and a
// "bitmap-space" box is a space. A box on the empty cell (a control character) reads as
// U+FFFD.
//
// The function uses nothing outside its own body, so a browser test can hand it to the page:
//   await page.$eval('.login', readPixelText)
//   await page.evaluate(`(${readPixelText})(document.body)`)
export function readPixelText(root) {
  const decoder = new TextDecoder('windows-1251');
  const styleValue = (el, name) => {
    const camel = name.replace(/^-/, '').replace(/-([a-z])/g, (_, c) => c.toUpperCase());
    const inline =
      el.style.getPropertyValue(name) ||
      el.style.getPropertyValue('-webkit-' + name) ||
      el.style[camel] ||
      el.style['webkit' + camel[0].toUpperCase() + camel.slice(1)] ||
      el.style['Webkit' + camel[0].toUpperCase() + camel.slice(1)];
    if (inline) return inline;
    // jsdom drops properties it does not know from el.style; the attribute keeps them.
    const attr = el.getAttribute('style') || '';
    const m = attr.match(new RegExp('(?:^|;)\\s*(?:-webkit-)?' + name + '\\s*:\\s*([^;]+)'));
    if (m) return m[1].trim();
    const view = el.ownerDocument.defaultView;
    if (view && view.getComputedStyle) {
      const cs = view.getComputedStyle(el);
      return cs.getPropertyValue(name) || cs.getPropertyValue('-webkit-' + name);
    }
    return '';
  };
  const px = (text) => (text || '').trim().split(/\s+/).map((v) => parseFloat(v));
  let out = '';
  for (const el of root.querySelectorAll('.bitmap-char, .bitmap-space')) {
    if (el.classList.contains('bitmap-space')) {
      out += ' ';
      continue;
    }
    const [x, y] = px(styleValue(el, 'mask-position'));
    const [sheetWidth] = px(styleValue(el, 'mask-size'));
    const scale = sheetWidth / 192;
    if (!(scale > 0) || Number.isNaN(x) || Number.isNaN(y)) {
      out += '\ufffd';
      continue;
    }
    const col = Math.round(-x / (12 * scale));
    const row = Math.round(-y / (13 * scale));
    const code = 32 + row * 16 + col;
    out += code === 32 ? '\ufffd' : decoder.decode(Uint8Array.of(code));
  }
  return out;
}
