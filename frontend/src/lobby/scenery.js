// The lobby's pictures and short sounds: the rotating band pictures, the marble overlay, the
// notification and click levels and the room-line check. Pure rules; the hooks in
// lobby_media.js run them.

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
// The fade's opacity moves in 30 steps a second: without the GL compositor every step repaints
// the whole band, and more steps look no smoother.
export const BackgroundFadeSteps = 60;

// The band's inner shadows, the lowest first.
export const BandShadows = [
  { dy: -8, blur: 24, color: 'rgba(0, 0, 0, 0.8)' },
  { dy: 8, blur: 24, color: 'rgba(0, 0, 0, 0.6)' },
];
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
