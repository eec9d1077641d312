// The lobby's pictures and short sounds: the rotating band pictures, the marble overlay, the
// notification and click levels and the room-line check. Pure rules; the hooks in
// lobby_media.js run them.
import { ease, levelOf, levelStarts } from '../eased_levels.js';

export const Backgrounds = [
  { src: 'backgrounds/vormu.png', position: '50% 50%', zoom: 0.76 },
  { src: 'backgrounds/astral_x4.png', position: '50% 49%', zoom: 0.5 },
  { src: 'backgrounds/screen01_x4.png', position: '50% 50%', zoom: 0.54 },
  { src: 'backgrounds/screen02_x4.png', position: '50% 91%', zoom: 0.54 },
  { src: 'backgrounds/back123123_4x.png', position: '50% 60%', zoom: 0.52 },
  { src: 'backgrounds/thumb-1920-386208.png', position: '50% 22%', zoom: 1 },
  { src: 'backgrounds/thumb-1920-386212.png', position: '31% 0%', zoom: 1 },
];
export const BackgroundPeriodMs = 45_000;
export const BackgroundFadeMs = 2_000;
// The fade's opacity moves in 96 equal steps along its ease, each shown from the moment the
// eased curve comes nearer to it than to the step before: no step is larger than what the
// smooth fade moves in one frame of 60 where the ease is steepest (2 % of the way), and where it
// moves slowly, at its ends, a step is about 1 % (under 3 levels of 255 between the darkest and
// the brightest picture), held no longer than it takes to get there. Without the GL compositor
// every step repaints the whole band, so the steps change the screen only where the curve has
// moved: about 76 times a fade, under one a frame.
export const BackgroundFadeSteps = 96;

export { ease };

const fadeStarts = levelStarts(ease, BackgroundFadeSteps);

// The step of the fade `ms` after its start (BackgroundFadeSteps once it is over), and the
// outgoing picture's opacity at that step.
export function fadeStep(ms) {
  return ms >= BackgroundFadeMs ? BackgroundFadeSteps : levelOf(fadeStarts, ms / BackgroundFadeMs);
}

export function fadeOpacity(step) {
  return step >= BackgroundFadeSteps ? 0 : 1 - step / BackgroundFadeSteps;
}

// The same steps as keyframes of the layer's opacity, each held until the next.
export function fadeKeyframes() {
  return [
    { offset: 0, opacity: 1, easing: 'step-end' },
    ...fadeStarts.map((x, i) => ({ offset: x, opacity: fadeOpacity(i + 1), easing: 'step-end' })),
    { offset: 1, opacity: 0 },
  ];
}

// The band's inner shadows, the lowest first.
export const BandShadows = [
  { dy: -8, blur: 24, color: 'rgba(0, 0, 0, 0.8)' },
  { dy: 8, blur: 24, color: 'rgba(0, 0, 0, 0.6)' },
];
// The shades over both sides of the band: this share of its width, from this colour to
// transparent.
export const BandShade = { share: 0.08, rgb: '10, 6, 3', alpha: 0.85 };
export const UnmeasuredWidth = 1920;

export function randomIndex(n, random = Math.random) {
  return Math.min(n - 1, Math.floor(random() * n));
}

// The next band picture: a random one, never the current one again.
export function nextBackground(current, random = Math.random, n = Backgrounds.length) {
  const drawn = randomIndex(n, random);
  return drawn === current ? (drawn + 1) % n : drawn;
}

// The current layer's size: a share of the band until the picture's width is known.
export function backgroundSize(entry, naturalWidth) {
  return naturalWidth ? `${naturalWidth * entry.zoom}px auto` : `${entry.zoom * 100}% auto`;
}

// Where a layer's CSS background (no repeat) lands in a box of `box` px: `size` is "cover",
// "<w>px auto" or "<w>% auto" (of the box's width), `position` "<x>% <y>%" (the share of the
// room left over, as CSS places it). The band draws its pictures once at this place.
export function backgroundRect(size, position, box, natural) {
  let w;
  let h;
  if (size === 'cover') {
    const k = Math.max(box.width / natural.width, box.height / natural.height);
    w = natural.width * k;
    h = natural.height * k;
  } else {
    const m = /^(-?[\d.]+)(px|%) auto$/.exec(size);
    if (!m) return null;
    w = m[2] === 'px' ? Number(m[1]) : (Number(m[1]) / 100) * box.width;
    h = (w * natural.height) / natural.width;
  }
  const [px, py] = position.split(/\s+/).map((p) => Number.parseFloat(p) / 100);
  return { x: (box.width - w) * px, y: (box.height - h) * py, width: w, height: h };
}

// Whether a picture drawn at `rect` leaves no part of a box of `box` px uncovered.
export function coversBox(rect, box) {
  const e = 1e-6;
  return rect.x <= e && rect.y <= e && rect.x + rect.width >= box.width - e && rect.y + rect.height >= box.height - e;
}

export const MarbleNaturalSize = { width: 512, height: 768 };

export function marblePicture(variant) {
  const n = [0, 1, 2].includes(variant) ? variant + 1 : 1;
  return `marble/marble-bg-${n}.png`;
}

// CSS of the marble layer once the picture is measured (or before: natural size, repeated).
export function marbleLayerStyle(settings, natural, measured) {
  const style = { opacity: settings.opacity };
  if (settings.blur > 0) style.filter = `blur(${settings.blur}px)`;
  if (!measured) return { ...style, backgroundRepeat: 'repeat', backgroundPosition: 'center', backgroundSize: 'auto' };
  if (settings.mode === 'cover' || settings.mode === 'contain') {
    return { ...style, backgroundRepeat: 'no-repeat', backgroundPosition: 'center', backgroundSize: settings.mode };
  }
  const w = natural.width * settings.scale;
  const h = natural.height * settings.scale;
  return { ...style, backgroundRepeat: 'repeat', backgroundPosition: 'center', backgroundSize: `${w}px ${h}px` };
}

// Where the marble's copies land in a box of `box` px, as the layer's measured CSS background
// places them (centred; one copy for cover and contain, else repeated both ways from the centred
// one), or null for more copies than are worth drawing one by one.
export function marbleTiles(settings, natural, box) {
  if (settings.mode === 'cover' || settings.mode === 'contain') {
    const pick = settings.mode === 'cover' ? Math.max : Math.min;
    const k = pick(box.width / natural.width, box.height / natural.height);
    const width = natural.width * k;
    const height = natural.height * k;
    return [{ x: (box.width - width) / 2, y: (box.height - height) / 2, width, height }];
  }
  const width = natural.width * settings.scale;
  const height = natural.height * settings.scale;
  if (!(width > 0 && height > 0)) return null;
  const first = (room, size) => {
    const at = (room - size) / 2;
    return at - Math.ceil(at / size) * size;
  };
  const x0 = first(box.width, width);
  const y0 = first(box.height, height);
  const across = Math.ceil((box.width - x0) / width);
  const down = Math.ceil((box.height - y0) / height);
  if (across * down > MarbleTileLimit) return null;
  const tiles = [];
  for (let j = 0; j < down; j += 1)
    for (let i = 0; i < across; i += 1) tiles.push({ x: x0 + i * width, y: y0 + j * height, width, height });
  return tiles;
}
const MarbleTileLimit = 2500;

// The marble canvas's backing scale for a device pixel ratio `ratio` where no step of the band's
// fade repaints it, its copies landing as `tiles`: no finer than the picture's own pixels where
// they land (a stretched texture has no more to show), and no coarser than one pixel a CSS px.
export function marbleBackingScale(tiles, natural, ratio) {
  const texture = natural.width / tiles[0].width;
  return Math.min(ratio, Math.max(1, texture));
}

export const NotificationPath = 'audio/notification.ogg';
export const ClickPath = 'audio/click.ogg';

// Levels of the two short sounds, or null when they stay silent.
export function notificationVolume(soundOn, sfx) {
  return soundOn && sfx > 0 ? Math.min(1, 0.6 * sfx) : null;
}

export function clickVolume(soundOn, sfx) {
  return soundOn && sfx > 0 ? Math.min(1, 0.7 * sfx) : null;
}

export const ClickTargets = 'button, a, .game-row, .players-list li';

// One look of the room-line check. `seen` maps a room id to the line keys of the previous
// look; the answer says whether a new line from another peer came into the room we are in
// online, and what to remember.
export function roomLineLook(seen, roomChat, rooms, selfPeerId) {
  const next = new Map();
  let ring = false;
  const current = selfPeerId ? rooms.find((r) => r.members.some((m) => m.peer_id === selfPeerId)) : null;
  for (const [roomId, lines] of roomChatEntries(roomChat)) {
    const keys = new Set(lines.map((l) => `${l.ts_ms}-${l.from_peer_id}`));
    next.set(roomId, keys);
    if (!current || roomId !== current.room_id || lines.length === 0) continue;
    const before = seen.get(roomId);
    const entered = !before || [...keys].some((k) => !before.has(k));
    if (entered && lines[lines.length - 1].from_peer_id !== selfPeerId) ring = true;
  }
  return { ring, seen: next };
}

function roomChatEntries(roomChat) {
  if (roomChat instanceof Map) return roomChat.entries();
  return Object.keys(roomChat ?? {}).map((k) => [k, roomChat[k]]);
}
