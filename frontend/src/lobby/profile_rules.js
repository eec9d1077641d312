// Rules of the profile editor and the flag drawing: stepping through values, the flag colour
// table, the difficulty names, and what a save sends.
import { entryById } from '../media.js';

const FlagColors = [
  [239, 43, 22],
  [45, 45, 233],
  [11, 126, 22],
  [0, 0, 0],
  [255, 255, 255],
  [226, 244, 46],
  [101, 3, 170],
  [76, 237, 255],
  [254, 135, 29],
  [106, 63, 25],
  [96, 250, 79],
  [247, 81, 233],
  [72, 126, 98],
  [113, 23, 5],
  [20, 5, 113],
  [97, 102, 24],
];

export const DifficultyNames = ['Начинающий', 'Опытный', 'Знающий', 'Эксперт', 'Мастер', 'Повелитель', 'Властелин'];

// v stepped by s within n, wrapping both ways; 0 for an empty range.
export function stepIndex(v, s, n) {
  if (n <= 0) return 0;
  return (((v + s) % n) + n) % n;
}

export function flagColor(index) {
  const [r, g, b] = FlagColors[stepIndex(Math.trunc(Number(index) || 0), 0, 16)];
  return `rgb(${r}, ${g}, ${b})`;
}

export function difficultyName(index) {
  return Number.isInteger(index) && index >= 0 && index < DifficultyNames.length ? DifficultyNames[index] : '';
}

// The editor's fields as a profile and avatar list give them.
export function editorFields(profile, avatars) {
  return {
    name: profile.name ?? '',
    landName: profile.landName ?? '',
    avatarId: avatars.length ? entryById(avatars, profile.avatarId).id : profile.avatarId,
    flagColor1: profile.flagColor1,
    flagColor2: profile.flagColor2,
    flagSign: profile.flagSign,
    difficulty: profile.difficulty,
  };
}

const FieldNames = ['name', 'landName', 'avatarId', 'flagColor1', 'flagColor2', 'flagSign', 'difficulty'];

export function profileChanged(fields, profile) {
  return FieldNames.some((k) => fields[k] !== profile[k]);
}

export function isRename(fields, profile) {
  return fields.name.trim().toLowerCase() !== String(profile.name ?? '').trim().toLowerCase();
}

export function canSave(fields, profile, saving) {
  return !saving && profileChanged(fields, profile) && fields.name.trim() !== '';
}

export function profilePatch(fields) {
  return {
    name: fields.name.trim(),
    landName: fields.landName.trim(),
    avatarId: fields.avatarId,
    flagColor1: fields.flagColor1,
    flagColor2: fields.flagColor2,
    flagSign: fields.flagSign,
    difficulty: fields.difficulty,
  };
}

// The avatar id after stepping by s through the list; the id stays with an empty list.
export function stepAvatar(avatars, id, s) {
  if (!avatars.length) return id;
  const at = Math.max(0, avatars.findIndex((a) => a.id === id));
  return avatars[stepIndex(at, s, avatars.length)].id;
}

// A rename refusal as the editor shows it: without a leading "Error:" and the blanks after it.
export function renameErrorText(err) {
  return String(err).replace(/^Error:\s*/u, '');
}

// lobby_update_self_profile's arguments for a saved profile.
export function selfProfileArgs(p) {
  return {
    profileName: p.name,
    avatarId: p.avatarId,
    flagColor1: p.flagColor1,
    flagColor2: p.flagColor2,
    flagSign: p.flagSign,
    landName: p.landName,
    difficulty: p.difficulty,
  };
}
