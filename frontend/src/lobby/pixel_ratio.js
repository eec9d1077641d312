// The device pixel ratio of the moment, and a watch on its changes: a window moved to a screen of
// another scale, or a scale changed in the desktop's settings, keeps its CSS size, so a canvas
// sized by its box alone would keep its old backing store and be drawn scaled.
export const pixelRatio = () => (typeof window === 'undefined' ? 1 : window.devicePixelRatio || 1);

// Calls `onChange` each time the ratio changes, until the returned release is called. A media
// query matches one ratio only, so a new one is made for the ratio after each change.
export function watchPixelRatio(onChange) {
  if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') return () => {};
  let query = null;
  const changed = () => {
    arm();
    onChange();
  };
  const arm = () => {
    query?.removeEventListener('change', changed);
    query = window.matchMedia(`(resolution: ${pixelRatio()}dppx)`);
    query.addEventListener('change', changed);
  };
  arm();
  return () => query?.removeEventListener('change', changed);
}
