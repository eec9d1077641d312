// The small player card shown 700 ms after the pointer enters a player name in a chat:
// avatar, name and friend count, asked once per shown name.
import { useEffect, useRef, useState } from 'react';
import { getFriendCount } from '../commands.js';
import BitmapText from '../components/BitmapText.jsx';
import oppPanel from '../assets/art/opp-panel.png';
import iconAvatar from '../assets/art/opp-icon-avatar.png';
import iconPotion from '../assets/art/opp-icon-potion.png';
import iconFighters from '../assets/art/opp-icon-fighters.png';
import iconSwords from '../assets/art/opp-icon-swords.png';
import { hoverCardPosition } from './players_rules.js';

export const HoverDelayMs = 700;

// Rows of the card as shares of its 260 × 200 frame.
const pct = (v, of) => `${(v / of) * 100}%`;
const RowsY = [18, 60, 102, 144];

export function HoverCard({ name, avatar, anchor }) {
  const [count, setCount] = useState(null);
  useEffect(() => {
    let live = true;
    setCount(null);
    getFriendCount({ peer: name })
      .then((n) => {
        if (live && typeof n === 'number') setCount(n);
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [name]);
  const pos = hoverCardPosition(anchor, { width: window.innerWidth, height: window.innerHeight });
  const labels = [name, '—', count === null ? '—' : `+${count}`, '—'];
  const icons = [null, iconPotion, iconFighters, iconSwords];
  return (
    <div className="opp-mini" style={{ left: pos.left, top: pos.top, backgroundImage: `url(${oppPanel})` }}>
      {RowsY.map((y, i) => (
        <div key={y}>
          <div
            className="opp-mini-icon"
            style={{ left: pct(22, 260), top: pct(y, 200), width: pct(36, 260), height: pct(36, 200) }}
          >
            {i === 0 && avatar ? (
              <img className="opp-mini-avatar-img" src={avatar} alt="" />
            ) : (
              <img src={i === 0 ? iconAvatar : icons[i]} alt="" />
            )}
          </div>
          <div
            className="opp-mini-label"
            style={{ left: pct(68, 260), top: pct(y + 6, 200), width: pct(170, 260), height: pct(24, 200) }}
          >
            <BitmapText scale={1} color="#1a0500">
              {labels[i]}
            </BitmapText>
          </div>
        </div>
      ))}
    </div>
  );
}

// Hover handling for clickable names: enter(el, name, avatar) starts the 700 ms timer,
// leave() cancels it and hides the card; `card` is the element to render.
export function useHoverCard() {
  const [shown, setShown] = useState(null);
  const timer = useRef(null);
  useEffect(() => () => clearTimeout(timer.current), []);
  const enter = (el, name, avatar) => {
    clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      const r = el.getBoundingClientRect();
      setShown({ name, avatar, anchor: { x: r.left, y: r.bottom + 6, top: r.top } });
    }, HoverDelayMs);
  };
  const leave = () => {
    clearTimeout(timer.current);
    setShown(null);
  };
  const card = shown ? <HoverCard name={shown.name} avatar={shown.avatar} anchor={shown.anchor} /> : null;
  return { enter, leave, card };
}
