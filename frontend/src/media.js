// The two page data files (avatar and herb manifests) and the media base: larger media come
// from <install root>/lobby_media through the shell's media scheme once the install root is
// known, from the update server before that and whenever the update step fails.
import { convertFileSrc, serverHost } from './bridge.js';
import { installDir } from './commands.js';

export const AvatarLimit = 82;
export const HerbLimit = 116;

function listLoader(key, limit, label) {
  let loaded = null;
  return async function load() {
    if (loaded) return loaded;
    const res = await fetch(key);
    if (!res.ok) throw `${label} manifest: HTTP ${res.status}`;
    const list = await res.json();
    // Kept only after a success, so a failed load can be tried again by a later call.
    loaded = Array.isArray(list) ? list.slice(0, limit) : [];
    return loaded;
  };
}

export let loadAvatarList = listLoader('/avatars/manifest.json', AvatarLimit, 'avatars');
export let loadHerbList = listLoader('/herbs/manifest.json', HerbLimit, 'herbs');

// The entry with that id, else the list's first entry (undefined for an empty list).
export function entryById(list, id) {
  return list.find((e) => e.id === id) ?? list[0];
}

let mediaBase = null; // null: the update server; else the install root with "/" separators

// null for a build without a server host, which loads nothing from anywhere.
export const updateServerMediaBase = () => (serverHost() ? `https://${serverHost()}/updates/files/lobby_media` : null);

export function getMediaBase() {
  return mediaBase;
}

// Called once after the update step: install_dir's answer becomes the media base.
export async function loadMediaBase() {
  try {
    const root = await installDir();
    mediaBase = typeof root === 'string' && root !== '' ? root.replaceAll('\\', '/') : null;
  } catch {
    mediaBase = null;
  }
  return mediaBase;
}

// URL of a media file by its path relative to the media base, read at each call.
export function mediaPath(p) {
  const rel = String(p).replace(/^\/+/, '');
  if (mediaBase !== null) return convertFileSrc(`${mediaBase}/lobby_media/${rel}`);
  const server = updateServerMediaBase();
  return server === null ? '' : `${server}/${rel}`;
}

// The avatar picture of an avatar id: the large portrait of its entry (none for an empty id).
export function avatarPicture(list, avatarId) {
  if (!avatarId) return '';
  const entry = entryById(list, avatarId);
  return entry ? mediaPath(entry.large) : '';
}

export function resetMediaForTests() {
  mediaBase = null;
  loadAvatarList = listLoader('/avatars/manifest.json', AvatarLimit, 'avatars');
  loadHerbList = listLoader('/herbs/manifest.json', HerbLimit, 'herbs');
}
