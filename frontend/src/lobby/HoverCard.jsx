// The small player card shown 700 ms after the pointer enters a player name in a chat:
// avatar, name and friend count, asked once per shown name.
import { useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { getFriendCount } from '../commands.js';
import BitmapText from '../components/BitmapText.jsx';
import oppPanel from '../assets/art/opp-panel.png';
import iconAvatar from '../assets/art/opp-icon-avatar.png';
import iconPotion from '../assets/art/opp-icon-potion.png';
import iconFighters from '../assets/art/opp-icon-fighters.png';
import iconSwords from '../assets/art/opp-icon-swords.png';
import { gridPlace } from './design_grid.js';
import { hoverCardPosition } from './players_rules.js';

export const HoverDelayMs = 700;

// Rows of the card on its 260 × 200 frame.
const at = gridPlace(260, 200);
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
  return (
    <div className="opp-mini" style={{ left: pos.left, top: pos.top, backgroundImage: `url(${oppPanel})` }}>
      <InfoRows
        name={name}
        avatar={avatar}
        count={count}
        kind="opp-mini"
        avatarClass="opp-mini-avatar-img"
        scale={1}
        iconAt={(y) => at(22, y, 36, 36)}
        labelAt={(y) => at(68, y + 6, 170, 24)}
      />
    </div>
  );
}

const Icons = [iconAvatar, iconPotion, iconFighters, iconSwords];

// The four rows of both player cards: the picture and name, then three stats, of which only
// the friend count ("+N", "—" until known) has a value yet.
export function InfoRows({ name, avatar, count, kind, avatarClass, scale, iconAt, labelAt, rowsY = RowsY }) {
  const labels = [name, '—', typeof count === 'number' ? `+${count}` : '—', '—'];
  return rowsY.map((y, i) => (
    <div key={y}>
      <div className={`${kind}-icon`} style={iconAt(y)}>
        {i === 0 && avatar ? <img className={avatarClass} src={avatar} alt="" /> : <img src={Icons[i]} alt="" />}
      </div>
      <div className={`${kind}-label`} style={labelAt(y)}>
        <BitmapText scale={scale} color="#1a0500">
          {labels[i]}
        </BitmapText>
      </div>
    </div>
  ));
}

// Hover handling for clickable names: enter(el, name, avatar) starts the 700 ms timer,
// leave() cancels it and hides the card; `card` is the element to render. The card goes to the
// document's body, so its level stands against everything else that floats, whatever panel
// the name lies in.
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
  const card = shown
    ? createPortal(<HoverCard name={shown.name} avatar={shown.avatar} anchor={shown.anchor} />, document.body)
    : null;
  return { enter, leave, card };
}
