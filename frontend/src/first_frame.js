// The pictures the first window of a start (the splash, the login window) is drawn from, and
// the mark of a view's first drawn frame on the page's performance timeline (the start-up
// benchmark reads "login-window-drawn").
//
// A picture named in the style sheet is fetched only once an element's style has been
// resolved, and a hidden window resolves none: without the early fetch the window's first
// frames would show the login window without its text (every pixel text is cut out of the
// glyph sheet) and without its frame.
import glyphSheet from './assets/font-glyphs.png';
import framedBorder from './assets/art/framed-border.png';
import marbleTile from './assets/art/marble-tile.jpg';

export const LoginDrawnMark = 'login-window-drawn';
export const FirstPictures = [glyphSheet, framedBorder, marbleTile];

let decoded = null;

// Fetches and decodes the first pictures, once per page; resolves when all are in (a picture
// that fails counts as in).
export function fetchFirstPictures() {
  if (!decoded) {
    decoded = Promise.all(
      FirstPictures.map((src) => {
        const picture = new Image();
        picture.src = src;
        return picture.decode?.().catch(() => {});
      }),
    );
  }
  return decoded;
}

const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));

// Once per page, after the first pictures are in and the frame after that has been drawn.
export async function markFirstFrame(name) {
  if (performance.getEntriesByName(name).length) return;
  await fetchFirstPictures();
  // The first callback runs before the frame that draws the view, the second after it.
  await frame();
  await frame();
  if (!performance.getEntriesByName(name).length) performance.mark(name);
}
