// The pictures the first window of a start (the splash, the login window) is drawn from, and
// the mark of a view's first drawn frame on the page's performance timeline (the start-up
// benchmark reads "login-window-drawn").
//
// A picture named in the style sheet is fetched only once an element's style has been
// resolved, and a hidden window resolves none; an image only once its element is made: without
// the early fetch the window's first frames would show the login window without its text
// (every pixel text is cut out of the glyph sheet), its frame and corners, or the middles of
// its title plaque and buttons. Pictures inlined into the sheet need no fetch.
import glyphSheet from './assets/font-glyphs.png';
import framedBorder from './assets/art/framed-border.png';
import marbleTile from './assets/art/marble-tile.jpg';
import buttonTile from './assets/art/btn-tile.png';
import cornerBl from './assets/art/corner-bl.png';
import cornerBr from './assets/art/corner-br.png';
import cornerTl from './assets/art/corner-tl.png';
import cornerTr from './assets/art/corner-tr.png';

export const LoginDrawnMark = 'login-window-drawn';
export const FirstPictures = [glyphSheet, framedBorder, marbleTile, buttonTile, cornerTl, cornerTr, cornerBl, cornerBr];

let loaded = null;

// Fetches the first pictures, once per page; resolves when all have loaded (a picture that
// fails counts as loaded). Loaded is enough: pictures this small are decoded as they are drawn.
export function fetchFirstPictures() {
  if (!loaded) {
    loaded = Promise.all(
      FirstPictures.map(
        (src) =>
          new Promise((resolve) => {
            const picture = new Image();
            picture.onload = resolve;
            picture.onerror = resolve;
            picture.src = src;
          }),
      ),
    );
  }
  return loaded;
}

const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));

let drawn = null;
// How many views are still to draw their first frame (markFirstFrame), and who waits for them.
let viewsDrawing = 0;
const waitingForViews = [];
let viewKnown = null;
const firstView = new Promise((resolve) => (viewKnown = resolve));

const viewsDrawn = () =>
  new Promise((resolve) => (viewsDrawing === 0 ? resolve() : waitingForViews.push(resolve)));

// The frame says so once the first view a player gets is on the page (the sign-in check has
// answered, and its render committed).
export function firstViewShown() {
  viewKnown();
}

// Resolves once per page, in a task after the first view's first frames: the first pictures
// in, the first view shown, two frames drawn and every view that began drawing by then drawn.
// Work that would hold the page's thread for long waits for it, so that it does not delay
// those frames.
export function afterFirstFrame() {
  drawn ??= Promise.all([fetchFirstPictures(), firstView])
    .then(frame)
    .then(frame)
    .then(viewsDrawn)
    .then(() => new Promise((resolve) => setTimeout(resolve, 0)));
  return drawn;
}

// Once per page, after the first pictures are in and the frame after that has been drawn. A
// view calls it from a layout effect, so that it counts as drawing from its first commit on.
export async function markFirstFrame(name) {
  if (performance.getEntriesByName(name).length) return;
  viewsDrawing += 1;
  try {
    await fetchFirstPictures();
    // The first callback runs before the frame that draws the view, the second after it.
    await frame();
    await frame();
    if (!performance.getEntriesByName(name).length) performance.mark(name);
  } finally {
    viewsDrawing -= 1;
    if (viewsDrawing === 0) waitingForViews.splice(0).forEach((resolve) => resolve());
  }
}
