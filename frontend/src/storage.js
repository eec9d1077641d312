// Every value the page keeps in the web view's local storage, one accessor per key. Nothing
// else in the page touches localStorage. A value that is missing, unreadable or does not
// parse counts as absent and gives the key's default; failed writes are ignored.

function store() {
  try {
    return typeof localStorage !== 'undefined' ? localStorage : null;
  } catch {
    return null;
  }
}

export function readRaw(key) {
  try {
    return store()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeRaw(key, text) {
  try {
    store()?.setItem(key, String(text));
  } catch {
    // Full or unavailable storage: the setting lives for this page only.
  }
}

function removeRaw(key) {
  try {
    store()?.removeItem(key);
  } catch {
    // As for writes.
  }
}

function readJson(key) {
  const text = readRaw(key);
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function writeJson(key, value) {
  let text;
  try {
    text = JSON.stringify(value);
  } catch {
    return;
  }
  writeRaw(key, text);
}

const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
// A decimal number text; blank text is no number (Number('') would be 0).
function numberOf(text) {
  if (typeof text !== 'string' || text.trim() === '') return NaN;
  return Number(text);
}
// Own keys only, so names such as "__proto__" stay plain entries.
const mapOf = (obj) => new Map(Object.entries(obj));

// ---- sign-in ----

export const readLastLoginId = () => readRaw('lastLoginId') ?? '';
export const writeLastLoginId = (id) => writeRaw('lastLoginId', String(id).trim());

// ---- languages ----

const lang = (text) => (text === 'en' ? 'en' : 'ru');
export const readUiLang = () => lang(readRaw('uiLang'));
export const writeUiLang = (value) => writeRaw('uiLang', lang(value));
export const readChatLang = () => lang(readRaw('chatLang'));

// The lobby's peer ids of the player's latest sessions under one own name, oldest first: the
// lines of earlier sessions that the chat replays are known as the player's own by these. A new
// session adds its id; the oldest go past the limit (the chat shows only 12 hours anyway).
export const OwnPeerIdLimit = 32;
export function readOwnPeerIds(name) {
  const ids = readJson(`ownPeerIds:${name}`);
  return Array.isArray(ids) ? ids.filter((id) => typeof id === 'string') : [];
}
export function rememberOwnPeerId(name, id) {
  const ids = readOwnPeerIds(name);
  if (!name || !id || ids.includes(id)) return ids;
  const next = [...ids, id].slice(-OwnPeerIdLimit);
  writeJson(`ownPeerIds:${name}`, next);
  return next;
}
export const writeChatLang = (value) => writeRaw('chatLang', lang(value));

// ---- sound ----

export const readSoundOn = () => readRaw('soundOn') !== '0';
export const writeSoundOn = (on) => writeRaw('soundOn', on ? '1' : '0');

// The older single volume: read only, the fallback of both volume keys.
export const readSoundVolume = () => readRaw('soundVolume');

function readVolume(key) {
  const text = readRaw(key) ?? readSoundVolume();
  if (text === null) return 1;
  const n = numberOf(text);
  if (!Number.isFinite(n)) return 1;
  return Math.min(1, Math.max(0, n));
}
const writeVolume = (key, v) => writeRaw(key, String(Math.min(1, Math.max(0, Number(v) || 0))));

export const readMusicVolume = () => readVolume('musicVolume');
export const writeMusicVolume = (v) => writeVolume('musicVolume', v);
export const readSfxVolume = () => readVolume('sfxVolume');
export const writeSfxVolume = (v) => writeVolume('sfxVolume', v);

// ---- display mode and hotkey ----

// 0 window, 1 full screen with black bars, 2 full screen stretched; anything else is 0.
export function readDisplayMode() {
  const n = numberOf(readRaw('displayMode'));
  return n === 1 || n === 2 ? n : 0;
}
export const writeDisplayMode = (mode) => writeRaw('displayMode', String(mode === 1 || mode === 2 ? mode : 0));

export const DefaultHotkey = Object.freeze({ code: 'KeyM', ctrl: true, shift: false, alt: false });

export function readHotkeyMessages() {
  const v = readJson('hotkeyMessages');
  if (!isPlainObject(v) || typeof v.code !== 'string') return DefaultHotkey;
  return { code: v.code, ctrl: !!v.ctrl, shift: !!v.shift, alt: !!v.alt };
}
export const writeHotkeyMessages = (hk) =>
  writeJson('hotkeyMessages', { code: String(hk.code), ctrl: !!hk.ctrl, shift: !!hk.shift, alt: !!hk.alt });

// ---- world settings and rooms ----

// The stored borders-table index, else the room's own value, else 0.
export function readMapBorders(roomValue) {
  const n = numberOf(readRaw('mapBorders'));
  if (Number.isInteger(n)) return n;
  return Number.isInteger(roomValue) ? roomValue : 0;
}
export const writeMapBorders = (index) => writeRaw('mapBorders', String(Math.trunc(index)));

const MarbleDefaults = Object.freeze({ enabled: true, variant: 2, mode: 'cover', scale: 1, opacity: 1, blur: 0, dark: 0 });
// Read only: the page never writes this key.
export function readMarbleSettings() {
  const v = readJson('marbleSettings_v2');
  return isPlainObject(v) ? { ...MarbleDefaults, ...v } : { ...MarbleDefaults };
}

function readObjectOrNull(key) {
  const v = readJson(key);
  return isPlainObject(v) ? v : null;
}

// Room settings the player last chose: 'net' for network rooms, 'solo' for the solo room.
export const readRoomPrefs = (kind) => readObjectOrNull(`roomPrefs:${kind}`);
export const writeRoomPrefs = (kind, prefs) => writeJson(`roomPrefs:${kind}`, prefs);

// {base, turn, battle} in seconds; counts only with a base above 0.
export function readTurnClockCustom() {
  const v = readObjectOrNull('turnClockCustom');
  return v && typeof v.base === 'number' && v.base > 0 ? v : null;
}
export const writeTurnClockCustom = (clock) => writeJson('turnClockCustom', clock);

// ---- players ----

// Player name -> {avatar_id, c1, c2, sign}, as a Map so that any name is a plain entry.
export function readPeerIdentityCache() {
  const v = readObjectOrNull('peerIdentityCache');
  return v ? mapOf(v) : new Map();
}
export const writePeerIdentityCache = (map) => writeJson('peerIdentityCache', Object.fromEntries(map));

// ---- private messages ----

// Peer name -> time (ms) of the last read message; null when never written for this name.
export function readDmRead(ownName) {
  const v = readObjectOrNull(`dmRead:${ownName}`);
  return v ? mapOf(v) : null;
}
export const writeDmRead = (ownName, map) => writeJson(`dmRead:${ownName}`, Object.fromEntries(map));

export function readDmHidden(ownName) {
  const v = readJson(`dmHidden:${ownName}`);
  return Array.isArray(v) ? v.filter((x) => typeof x === 'string') : [];
}
export const writeDmHidden = (ownName, names) => writeJson(`dmHidden:${ownName}`, Array.from(names));

export const readDmNote = (ownName, peer) => readRaw(`dmNote:${ownName}:${peer}`) ?? '';
export function writeDmNote(ownName, peer, text) {
  if (text) writeRaw(`dmNote:${ownName}:${peer}`, text);
  else removeRaw(`dmNote:${ownName}:${peer}`);
}

// {x, y} in pixels, or null: the window then takes its default place.
export function readDmWindowPos() {
  const v = readObjectOrNull('dmWindowPos');
  return v && Number.isFinite(v.x) && Number.isFinite(v.y) ? { x: v.x, y: v.y } : null;
}
export const writeDmWindowPos = (pos) => writeJson('dmWindowPos', { x: pos.x, y: pos.y });

export const DmScaleMin = 0.75;
export const DmScaleMax = 1.3;
export function readDmWindowScale() {
  const v = readJson('dmWindowScale');
  return typeof v === 'number' && Number.isFinite(v) && v >= DmScaleMin && v <= DmScaleMax ? v : 1;
}
export const writeDmWindowScale = (scale) => writeJson('dmWindowScale', scale);

export const readDmWindowLock = () => readJson('dmWindowLock') === true;
export const writeDmWindowLock = (locked) => writeJson('dmWindowLock', !!locked);
