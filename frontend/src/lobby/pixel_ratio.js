import { useEffect, useState } from 'react';

// The device pixel ratio of the moment, and a watch on its changes: a window moved to a screen of
// another scale, or a scale changed in the desktop's settings, keeps its CSS size, so a canvas
// sized by its box alone would keep its old backing store and be drawn scaled.
export const pixelRatio = () => (typeof window === 'undefined' ? 1 : window.devicePixelRatio || 1);

// Calls `onChange` each time the ratio changes, until the returned release is called. A media
// query matches one ratio only, so a new one is made for the ratio after each change. A query
// that does not match as it is made (an engine without `resolution`, a ratio the engine rounds
// otherwise) would never change: the window's size changes are watched instead, and the ratio
// compared at each (the callers' own size watches read it too).
export function watchPixelRatio(onChange) {
  if (typeof window === 'undefined') return () => {};
  let query = null;
  let seen = pixelRatio();
  const changed = () => {
    arm();
    onChange();
  };
  const compared = () => {
    if (pixelRatio() !== seen) changed();
  };
  const arm = () => {
    query?.removeEventListener('change', changed);
    query = null;
    seen = pixelRatio();
    const q = typeof window.matchMedia === 'function' ? window.matchMedia(`(resolution: ${seen}dppx)`) : null;
    if (!q?.matches) return;
    query = q;
    query.addEventListener('change', changed);
  };
  arm();
  window.addEventListener('resize', compared);
  return () => {
    query?.removeEventListener('change', changed);
    window.removeEventListener('resize', compared);
  };
}

// The device pixel ratio, for a component that draws at it: rendered again when it changes.
export function usePixelRatio() {
  const [ratio, setRatio] = useState(pixelRatio);
  useEffect(() => watchPixelRatio(() => setRatio(pixelRatio())), []);
  return ratio;
}
