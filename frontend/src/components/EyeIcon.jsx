// The password eye: an 11 × 7 pixel drawing shown at twice its size with crisp pixels.
// Without `open` (passwords hidden) a stroke crosses it.

const Outline = '#c0a060';
const Iris = '#e8d8b8';
const Pupil = '#2a1a08';
const Stroke = '#d08060';

function run(y, x0, x1, fill) {
  const out = [];
  for (let x = x0; x <= x1; x++) out.push({ x, y, fill });
  return out;
}

export function eyePixels(open) {
  const px = [
    ...run(0, 3, 7, Outline),
    ...run(6, 3, 7, Outline),
    ...run(1, 1, 2, Outline),
    ...run(1, 8, 9, Outline),
    ...run(5, 1, 2, Outline),
    ...run(5, 8, 9, Outline),
  ];
  for (const y of [2, 3, 4]) px.push({ x: 0, y, fill: Outline }, { x: 10, y, fill: Outline }, ...run(y, 4, 6, Iris));
  px.push({ x: 5, y: 3, fill: Pupil });
  if (!open)
    for (const [x, y] of [[1, 6], [2, 5], [3, 4], [4, 3], [5, 2], [6, 1], [7, 0], [9, 0]]) px.push({ x, y, fill: Stroke });
  return px;
}

export default function EyeIcon({ open }) {
  return (
    <svg className="eye-icon" width="22" height="14" viewBox="0 0 11 7" shapeRendering="crispEdges" aria-hidden="true">
      {eyePixels(open).map((p, i) => (
        <rect key={i} x={p.x} y={p.y} width="1" height="1" fill={p.fill} />
      ))}
    </svg>
  );
}
