// Rules of the players panel and the player card: the list, the hover card's place, the
// card's plaques, and the local steps of a relation change. Pure functions.

// Names that differ only in case or blanks are one player.
export function nameKey(name) {
  return String(name ?? '').trim().toLowerCase().replace(/\s+/gu, '');
}

const ControlCharacter = /[\u0000-\u001f\u007f-\u009f]/u;

// The panel's own entry: the one under the own peer id; before the lobby has said which id is
// ours, the one under the own name.
export function ownPanelEntry(players, { ownName, selfPeerId }) {
  if (selfPeerId) return players.find((p) => p.peer_id === selfPeerId) ?? null;
  return players.find((p) => p.name === ownName) ?? null;
}

// The panel's list: the own entry first, then one entry per name key (the first stays; none
// under the own entry's key, nor under a name no player could take: blank, or with a control
// character), friends next, then the rest, each in `players` order; `count` ignores the search.
export function panelPlayers(players, { ownName, selfPeerId, friends, search }) {
  const own = ownPanelEntry(players, { ownName, selfPeerId });
  const seen = new Set(own ? [nameKey(own.name)] : []);
  const unique = [];
  for (const p of players) {
    const key = nameKey(p.name);
    if (p === own || key === '' || ControlCharacter.test(String(p.name)) || seen.has(key)) continue;
    seen.add(key);
    unique.push(p);
  }
  const friendSet = new Set(friends);
  const fr = unique.filter((p) => friendSet.has(p.name));
  const rest = unique.filter((p) => !friendSet.has(p.name));
  const ordered = [...(own ? [own] : []), ...fr, ...rest];
  const q = String(search ?? '').trim().toLowerCase();
  const shown = q ? ordered.filter((p) => String(p.name).toLowerCase().includes(q)) : ordered;
  return { shown, count: ordered.length };
}

export const HoverCard = { width: 260, height: 200 };

// Where the hover card stands for an anchor {x, y, top} in a window of the given size.
export function hoverCardPosition({ x, y, top }, { width, height }) {
  const left = Math.max(8, Math.min(x, width - 268));
  let placeTop = y;
  if (y + HoverCard.height > height - 8) {
    placeTop = top - 206 >= 8 ? top - 206 : Math.max(8, height - 208);
  }
  return { left, top: placeTop };
}

export const LocalRoomIds = ['solo-game', 'local-test'];

export function isLocalRoom(room) {
  return Boolean(room) && LocalRoomIds.includes(room.room_id);
}

const hasMember = (room, peerId, name) =>
  room.members.some((m) => (peerId && m.peer_id === peerId) || m.name === name);

// What the card of {name, peerId} offers. The invitation room is a network room the player
// hosts: a room that lives only in this page cannot be joined by anyone else.
export function cardState(card, { ownName, selfPeerId, friends, blacklist, rooms, currentRoom }) {
  const own = card.name === ownName || (Boolean(selfPeerId) && card.peerId === selfPeerId);
  const withPlayer = rooms.find((r) => hasMember(r, card.peerId, card.name));
  const joinable =
    withPlayer &&
    withPlayer.members.length < withPlayer.max_players &&
    !withPlayer.members.some((m) => m.peer_id === selfPeerId)
      ? withPlayer
      : null;
  const invitation =
    currentRoom &&
    !isLocalRoom(currentRoom) &&
    Boolean(selfPeerId) &&
    currentRoom.host_id === selfPeerId &&
    currentRoom.members.length < currentRoom.max_players &&
    !hasMember(currentRoom, card.peerId, card.name)
      ? currentRoom
      : null;
  return {
    own,
    friend: friends.includes(card.name),
    blacklisted: blacklist.includes(card.name),
    joinableRoom: joinable,
    invitationRoom: invitation,
  };
}

// The local part of a relation change: new lists and the open card's count, plus the
// set_relation calls to make. Null when nothing is to change.
export function relationStep({ lobbyName, friends, blacklist, cardName, count }, name, kind, on) {
  if (!lobbyName || name === lobbyName) return null;
  let f = friends;
  let b = blacklist;
  let c = count;
  const shown = cardName === name && typeof c === 'number';
  const add = (list) => (list.includes(name) ? list : [...list, name]);
  const drop = (list) => list.filter((n) => n !== name);
  if (kind === 'friend') {
    f = on ? add(f) : drop(f);
    if (on) b = drop(b);
    if (shown) c = Math.max(0, c + (on ? 1 : -1));
  } else {
    const wasFriend = f.includes(name);
    b = on ? add(b) : drop(b);
    if (on) f = drop(f);
    if (on && shown && wasFriend) c = Math.max(0, c - 1);
  }
  const calls = [{ owner: lobbyName, peer: name, kind, on }];
  if (on) calls.push({ owner: lobbyName, peer: name, kind: kind === 'friend' ? 'black' : 'friend', on: false });
  return { friends: f, blacklist: b, count: c, calls };
}

// Replaces a changed nick in a relation list, keeping no name twice.
export function renameInList(list, oldName, newName) {
  if (!list.includes(oldName)) return list;
  const out = [];
  for (const n of list) {
    const v = n === oldName ? newName : n;
    if (!out.includes(v)) out.push(v);
  }
  return out;
}

// Match history: games with a slot named exactly as the player, newest first.
export function historyGames(entries, name) {
  return entries
    .filter((e) => (e.players ?? []).some((s) => s.name === name))
    .sort((a, b) => (b.updated_unix ?? 0) - (a.updated_unix ?? 0));
}

// The rooms list's members cell.
export function filledLabel(room) {
  return `${room.members.length}/${room.max_players}`;
}
