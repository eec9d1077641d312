// One tooltip for the whole page: any element with a "data-tip" attribute shows its text
// below itself, its centre kept 70 px inside the window's edges.
import { useEffect, useState } from 'react';
import BitmapText from './BitmapText.jsx';

const EdgeMargin = 70;

export function tipPosition(rect, windowWidth) {
  const centre = rect.left + rect.width / 2;
  return { x: Math.min(Math.max(centre, EdgeMargin), windowWidth - EdgeMargin), y: rect.bottom + 6 };
}

export default function Tooltip() {
  const [tip, setTip] = useState(null);
  useEffect(() => {
    const over = (e) => {
      const el = e.target instanceof Element ? e.target.closest('[data-tip]') : null;
      const text = el?.getAttribute('data-tip');
      if (!text) return;
      setTip({ text, ...tipPosition(el.getBoundingClientRect(), window.innerWidth) });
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
    <div className="data-tip-pop" style={{ left: tip.x, top: tip.y }}>
      <BitmapText scale={1} color="#e8d8b8">
        {tip.text}
      </BitmapText>
    </div>
  );
}
