// The two rooms that live only in the page: the solo room and the developers' local-test room,
// with the own member record and the test opponent they hold. Pure builders.
import { PageDefaults, clamp, readPrefsOver } from './settings_model.js';

export const SoloRoomId = 'solo-game';
export const LocalTestRoomId = 'local-test';
export const LocalSelfId = 'local-self';
export const LocalOpponentId = 'local-opponent';

const nonNegative = (v, fallback) => (Number.isInteger(v) ? Math.max(0, v) : fallback);

export function avatarIndexOf(avatarId) {
  const m = /^lords\/(\d+)$/.exec(String(avatarId ?? ''));
  return m ? Number(m[1]) : 0;
}

export function ownMember({ profile, lobbyName, selfPeerId }) {
  const avatarId = profile?.avatarId || 'lords/0';
  return {
    peer_id: selfPeerId || LocalSelfId,
    name: String(lobbyName || profile?.name || 'Игрок').trim(),
    avatar_id: avatarId,
    ip: '127.0.0.1',
    flag_color1: nonNegative(profile?.flagColor1, 1),
    flag_color2: nonNegative(profile?.flagColor2, 3),
    flag_sign: nonNegative(profile?.flagSign, 0),
    land_name: profile?.landName || 'Удел',
    avatar_index: avatarIndexOf(avatarId),
    difficulty: clamp(Number.isInteger(profile?.difficulty) ? profile.difficulty : 2, 0, 6),
  };
}

export const LocalOpponent = Object.freeze({
  peer_id: LocalOpponentId,
  name: 'Тест',
  avatar_id: 'lords/1',
  ip: '127.0.0.1',
  flag_color1: 0,
  flag_color2: 1,
  flag_sign: 0,
  land_name: 'Полигон',
  avatar_index: 1,
  difficulty: 2,
});

function localRoom(id, title, me, members, settings) {
  return { room_id: id, host_id: me.peer_id, host_name: me.name, title, max_players: settings.max_players, members, settings };
}

export function soloRoom(me, { templateIds, stored } = {}) {
  const base = { ...PageDefaults, solo: true, ai_players: 1, ally_race: 0, solo_bot: 0, max_players: 2 };
  const settings = readPrefsOver('solo', base, { templateIds, ...(stored !== undefined ? { stored } : {}) });
  return localRoom(SoloRoomId, 'Одиночная игра', me, [me], settings);
}

// A solo room continuing a saved game: the load step gives its title and settings.
export const loadedSoloRoom = (me, title, settings) => localRoom(SoloRoomId, title, me, [me], settings);

export function localTestRoom(me) {
  const settings = { ...PageDefaults, map_size_index: 0, max_players: 2, test_mode: true };
  return localRoom(LocalTestRoomId, 'Локальный тест', me, [me, LocalOpponent], settings);
}

// The game-start arguments that name the own player (member 0 of a local room).
export const selfArgs = (m) => ({
  selfName: m.name,
  selfLand: m.land_name,
  selfC1: m.flag_color1,
  selfC2: m.flag_color2,
  selfSign: m.flag_sign,
  selfAvatar: m.avatar_index,
});

// A game's chat line in the local room: "host" is member 0, any other role member 1.
export function localGameLine(room, { role, text, ts_ms }) {
  const host = role === 'host';
  const member = room.members[host ? 0 : 1];
  return {
    from_peer_id: host ? LocalSelfId : LocalOpponentId,
    from_name: member?.name || (host ? room.host_name : 'Тест'),
    from_avatar_id: member?.avatar_id || '',
    room_id: room.room_id,
    text: String(text ?? ''),
    ts_ms,
    lang: 'ru',
  };
}

export function ownLocalLine(room, text, now = Date.now()) {
  return {
    from_peer_id: room.host_id,
    from_name: room.host_name,
    from_avatar_id: room.members[0]?.avatar_id || '',
    room_id: room.room_id,
    text,
    ts_ms: now,
    lang: 'ru',
  };
}
