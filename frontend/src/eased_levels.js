// Easing curves, and the schedule of an eased change shown in a few equal levels.
//
// Without the GL compositor every change on screen is a whole rendering update of the page,
// about 3 ms of the CPU however small the change, so an animation that nobody needs smooth is
// shown in levels: the curve rounded to the nearest of `levels` equal steps, each shown from
// the moment the curve comes nearer to it than to the one before. Equal levels spend the
// updates where the curve moves; equal times would spend them where it hardly does.

// The CSS cubic-bezier(x1, y1, x2, y2) timing function, at x in 0..1.
export function cubicBezier(x1, y1, x2, y2) {
  const bez = (t, a, b) => 3 * a * t * (1 - t) ** 2 + 3 * b * t * t * (1 - t) + t ** 3;
  return (x) => {
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    let lo = 0;
    let hi = 1;
    for (let i = 0; i < 40; i += 1) {
      const mid = (lo + hi) / 2;
      if (bez(mid, x1, x2) < x) lo = mid;
      else hi = mid;
    }
    return bez((lo + hi) / 2, y1, y2);
  };
}

export const ease = cubicBezier(0.25, 0.1, 0.25, 1);
export const easeInOut = cubicBezier(0.42, 0, 0.58, 1);

// Where level i (1..levels) begins, for each i, as shares of the way (0..1): the x at which
// the curve reaches halfway between level i - 1 and level i. The curve must rise.
export function levelStarts(curve, levels) {
  const starts = [];
  for (let i = 1; i <= levels; i += 1) {
    const want = (i - 0.5) / levels;
    let lo = 0;
    let hi = 1;
    for (let k = 0; k < 40; k += 1) {
      const mid = (lo + hi) / 2;
      if (curve(mid) < want) lo = mid;
      else hi = mid;
    }
    starts.push(hi);
  }
  return starts;
}

// The level shown at x (0..1) by those starts: how many of them x has reached.
export function levelOf(starts, x) {
  let level = 0;
  while (level < starts.length && starts[level] <= x) level += 1;
  return level;
}
