// One tooltip for the whole page: any element with a "data-tip" attribute shows its text
// below itself, its centre kept 70 px inside the window's edges.
import { useEffect, useState } from 'react';
import BitmapText from './BitmapText.jsx';

const EdgeMargin = 70;

export function tipPosition(rect, windowWidth) {
  const centre = rect.left + rect.width / 2;
  return { x: Math.min(Math.max(centre, EdgeMargin), windowWidth - EdgeMargin), y: rect.bottom + 6 };
}

// The level of the layer an element lies in: the z-index of its outermost ancestor that has
// one (the layer's own, where the page's levels are set). 0 when it lies in none.
function layerLevel(el) {
  let level = 0;
  for (let n = el; n && n !== document.body; n = n.parentElement) {
    const z = parseInt(getComputedStyle(n).zIndex, 10);
    if (Number.isFinite(z)) level = z;
  }
  return level;
}

// The pop-up's level: its own, or just above the layer of what it describes when that layer
// lies higher (the login window, the install dialog), or it would be drawn beneath it.
function tipLevel(el) {
  const own = parseInt(getComputedStyle(document.documentElement).getPropertyValue('--z-tooltip'), 10);
  const layer = layerLevel(el);
  return Number.isFinite(own) && layer < own ? undefined : layer + 1;
}

export default function Tooltip() {
  const [tip, setTip] = useState(null);
  useEffect(() => {
    const over = (e) => {
      const el = e.target instanceof Element ? e.target.closest('[data-tip]') : null;
      const text = el?.getAttribute('data-tip');
      if (!text) return;
      setTip({ text, level: tipLevel(el), ...tipPosition(el.getBoundingClientRect(), window.innerWidth) });
    };
    const out = (e) => {
      if (e.target instanceof Element && e.target.closest('[data-tip]')) setTip(null);
    };
    document.addEventListener('pointerover', over);
    document.addEventListener('pointerout', out);
    return () => {
      document.removeEventListener('pointerover', over);
      document.removeEventListener('pointerout', out);
    };
  }, []);
  if (!tip) return null;
  return (
    <div className="data-tip-pop" style={{ left: tip.x, top: tip.y, zIndex: tip.level }}>
      <BitmapText scale={1} color="#e8d8b8">
        {tip.text}
      </BitmapText>
    </div>
  );
}
