// Marks the first drawn frame of a view on the page's performance timeline (the start-up
// benchmark reads "login-window-drawn"): once per page, after the glyph sheet is decoded
// (before that pixel text draws nothing) and the frame after that has been drawn.
import glyphSheet from './assets/font-glyphs.png';

export const LoginDrawnMark = 'login-window-drawn';

const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));

export async function markFirstFrame(name) {
  if (performance.getEntriesByName(name).length) return;
  const sheet = new Image();
  sheet.src = glyphSheet;
  await sheet.decode?.().catch(() => {});
  // The first callback runs before the frame that draws the view, the second after it.
  await frame();
  await frame();
  if (!performance.getEntriesByName(name).length) performance.mark(name);
}
