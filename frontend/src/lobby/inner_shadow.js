// An inner shadow painted once into a canvas, where the style sheet's inset shadow would be
// drawn again as a blur at every repaint without the GL compositor (the band, the lobby panels).

// Casts into `g` the inner shadow `shadow` ({ blur, color, dy } in CSS px, as an inset CSS shadow
// with no spread) of a box of `w` × `h` pixels at the origin, at `scale` pixels a CSS px. The
// shadow is that of the area around the box cast inwards; the area itself is drawn far off to
// the side, so only its shadow lands in the box.
export function castInnerShadow(g, w, h, shadow, scale) {
  const off = 2 * (w + h);
  const margin = 200 * scale;
  g.save();
  g.beginPath();
  g.rect(0, 0, w, h);
  g.clip();
  g.shadowColor = shadow.color;
  g.shadowBlur = shadow.blur * scale;
  g.shadowOffsetX = off;
  g.shadowOffsetY = (shadow.dy ?? 0) * scale;
  g.beginPath();
  g.rect(-off - w - margin, -h - margin, 3 * w + 2 * margin, 3 * h + 2 * margin);
  g.rect(-off, 0, w, h);
  g.fillStyle = '#000';
  g.fill('evenodd');
  g.restore();
}
