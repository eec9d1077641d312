// Places on a picture's design grid: the element's left, top, width and height as shares of
// the box that shows the picture, so the layout follows the box's size.
export function gridPlace(gridWidth, gridHeight) {
  const pct = (v, of) => `${(v / of) * 100}%`;
  return (x, y, w, h) => ({ left: pct(x, gridWidth), top: pct(y, gridHeight), width: pct(w, gridWidth), height: pct(h, gridHeight) });
}
