import { describe, expect, it } from 'vitest';
import {
  cardState,
  historyGames,
  hoverCardPosition,
  ownPanelEntry,
  panelPlayers,
  relationStep,
  renameInList,
} from './players_rules.js';
import { avatarLookup, flagLookup, renameInCache, updateIdentityCache } from './peer_caches.js';
import { readPeerIdentityCache, writePeerIdentityCache } from '../storage.js';

const parseIdentityCache = (text) => {
  localStorage.setItem('peerIdentityCache', text);
  return readPeerIdentityCache();
};

const p = (name, peer_id = name) => ({ peer_id, name, avatar_id: '', flag_color1: 0, flag_color2: 1, flag_sign: 2 });

describe('players panel own entry', () => {
  // Names that sort before the own one, or are the own one in another case, and names nobody
  // may take: the own entry is still the own peer id's, first, and once.
  const players = [p(' Alfa', 'mal-1'), p('alfa', 'mal-2'), p('', 'mal-3'), p('  ', 'mal-4'), p('Al\u0000fa', 'mal-5'),
    p('Alfa', 'me'), p('Bob')];
  it('is chosen by the own peer id, and names no player could take are not listed', () => {
    const got = panelPlayers(players, { ownName: 'Alfa', selfPeerId: 'me', friends: [], search: '' });
    expect(got.shown.map((x) => x.peer_id)).toEqual(['me', 'Bob']);
    expect(got.count).toBe(2);
    expect(ownPanelEntry(players, { ownName: 'Alfa', selfPeerId: 'me' }).peer_id).toBe('me');
  });
});

describe('players panel list', () => {
  const players = [p('zed'), p('Ann'), p(' a N n ', 'dup'), p('Me'), p('Bob'), p('bob', 'dup2'), p('Cat')];
  const names = (opts) => panelPlayers(players, { ownName: 'Me', friends: ['Cat', 'Me'], search: '', ...opts });

  it('lists each name once, own first, friends next, then the rest, and counts before the search', () => {
    const got = names();
    expect(got.shown.map((x) => x.peer_id)).toEqual(['Me', 'Cat', 'zed', 'Ann', 'Bob']);
    expect(got.count).toBe(5);
  });

  it.each([
    ['  AN ', ['Ann']],
    ['e', ['Me', 'zed']],
    ['nobody', []],
  ])('search %j', (search, want) => {
    const got = names({ search });
    expect(got.shown.map((x) => x.name)).toEqual(want);
    expect(got.count).toBe(5);
  });
});

describe('hover card position', () => {
  const win = { width: 1000, height: 800 };
  it.each([
    ['room to spare', { x: 100, y: 100, top: 80 }, { left: 100, top: 100 }],
    ['left edge', { x: -20, y: 100, top: 80 }, { left: 8, top: 100 }],
    ['right edge', { x: 990, y: 100, top: 80 }, { left: 732, top: 100 }],
    ['bottom: above the name', { x: 100, y: 700, top: 680 }, { left: 100, top: 474 }],
    ['exactly fits at the bottom', { x: 100, y: 592, top: 570 }, { left: 100, top: 592 }],
    ['no room above either', { x: 100, y: 700, top: 100 }, { left: 100, top: 592 }],
  ])('%s', (_, anchor, want) => expect(hoverCardPosition(anchor, win)).toEqual(want));

  it('never goes above or left of 8 in a tiny window', () => {
    expect(hoverCardPosition({ x: 50, y: 50, top: 40 }, { width: 100, height: 100 })).toEqual({ left: 8, top: 8 });
  });
});

describe('player card state', () => {
  const self = 'me-peer';
  const member = (peer_id, name) => ({ peer_id, name });
  const net = (id, host, members, max = 2) => ({ room_id: id, host_id: host, max_players: max, members, title: id });
  const ctx = (over) => ({
    ownName: 'Me',
    selfPeerId: self,
    friends: ['Ann'],
    blacklist: ['Troll'],
    rooms: [],
    currentRoom: null,
    ...over,
  });
  const card = { name: 'Ann', peerId: 'ann-peer' };

  it.each([
    ['own name', { name: 'Me' }, {}, { own: true }],
    ['own peer id under another name', { name: 'Old', peerId: self }, {}, { own: true }],
    ['friend', card, {}, { friend: true }],
    ['blacklisted', { name: 'Troll' }, {}, { blacklisted: true }],
    ['joinable room', card, { rooms: [net('r1', 'ann-peer', [member('ann-peer', 'Ann')])] }, { joinableRoom: 'r1' }],
    ['found by name when not online', { name: 'Ann' }, { rooms: [net('r1', 'x', [member('x', 'Ann')])] }, { joinableRoom: 'r1' }],
    ['full room', card, { rooms: [net('r1', 'x', [member('x', 'X'), member('ann-peer', 'Ann')])] }, {}],
    ['we are in it already', card, { rooms: [net('r1', self, [member(self, 'Me'), member('ann-peer', 'Ann')], 3)] }, {}],
    [
      'our hosted network room invites',
      card,
      { currentRoom: net('mine', self, [member(self, 'Me')]) },
      { invitationRoom: 'mine' },
    ],
    ['our full room', card, { currentRoom: net('mine', self, [member(self, 'Me'), member('b', 'B')]) }, {}],
    [
      'player already in our room',
      card,
      { currentRoom: net('mine', self, [member(self, 'Me'), member('ann-peer', 'Ann')], 3) },
      {},
    ],
    ['a room somebody else hosts', card, { currentRoom: net('theirs', 'b', [member('b', 'B'), member(self, 'Me')], 3) }, {}],
    ['solo room never invites', card, { currentRoom: net('solo-game', self, [member(self, 'Me')], 4) }, {}],
    ['local test never invites', card, { currentRoom: net('local-test', self, [member(self, 'Me')]) }, {}],
  ])('%s', (_, c, over, want) => {
    const got = cardState(c, ctx(over));
    expect({
      own: got.own,
      friend: got.friend,
      blacklisted: got.blacklisted,
      joinableRoom: got.joinableRoom?.room_id ?? null,
      invitationRoom: got.invitationRoom?.room_id ?? null,
    }).toEqual({
      own: false,
      friend: c.name === 'Ann',
      blacklisted: false,
      joinableRoom: null,
      invitationRoom: null,
      ...want,
    });
  });
});

describe('relation toggle, local steps', () => {
  const base = { lobbyName: 'Me', friends: ['Ann'], blacklist: ['Troll'], cardName: 'Ann', count: 3 };
  it.each([
    ['friend on, card open', 'Bob', 'friend', true, { cardName: 'Bob' }, [['Ann', 'Bob'], ['Troll'], 4]],
    ['friend on twice keeps one entry', 'Ann', 'friend', true, {}, [['Ann'], ['Troll'], 4]],
    ['friend off', 'Ann', 'friend', false, {}, [[], ['Troll'], 2]],
    ['friend off never below 0', 'Ann', 'friend', false, { count: 0 }, [[], ['Troll'], 0]],
    ['friend on takes the name off the blacklist', 'Troll', 'friend', true, { cardName: 'Troll' }, [['Ann', 'Troll'], [], 4]],
    ['blacklisting a friend lowers the count', 'Ann', 'black', true, {}, [[], ['Troll', 'Ann'], 2]],
    ['blacklisting a stranger leaves the count', 'Bob', 'black', true, { cardName: 'Bob' }, [['Ann'], ['Troll', 'Bob'], 3]],
    ['unblacklist', 'Troll', 'black', false, { cardName: 'Troll' }, [['Ann'], [], 3]],
    ['no count yet stays none', 'Ann', 'friend', false, { count: null }, [[], ['Troll'], null]],
    ['another card open: its count stays', 'Bob', 'friend', true, {}, [['Ann', 'Bob'], ['Troll'], 3]],
  ])('%s', (_, name, kind, on, over, [friends, blacklist, count]) => {
    const got = relationStep({ ...base, ...over }, name, kind, on);
    expect({ friends: got.friends, blacklist: got.blacklist, count: got.count }).toEqual({ friends, blacklist, count });
  });

  it('clears the other kind when turning one on, and refuses the own name or no lobby name', () => {
    expect(relationStep(base, 'Bob', 'black', true).calls).toEqual([
      { owner: 'Me', peer: 'Bob', kind: 'black', on: true },
      { owner: 'Me', peer: 'Bob', kind: 'friend', on: false },
    ]);
    expect(relationStep(base, 'Ann', 'friend', false).calls).toEqual([{ owner: 'Me', peer: 'Ann', kind: 'friend', on: false }]);
    expect(relationStep(base, 'Me', 'friend', true)).toBeNull();
    expect(relationStep({ ...base, lobbyName: null }, 'Bob', 'friend', true)).toBeNull();
  });

  it('moves a changed nick without doubling it', () => {
    expect(renameInList(['a', 'old', 'new'], 'old', 'new')).toEqual(['a', 'new']);
    const list = ['x'];
    expect(renameInList(list, 'old', 'new')).toBe(list);
  });
});

describe('match history', () => {
  it('keeps games with a slot named exactly as the player, newest first', () => {
    const g = (id, t, names) => ({ game_id: id, updated_unix: t, players: names.map((name, slot) => ({ slot, name })) });
    const got = historyGames([g('a', 1, ['Ann']), g('b', 3, ['ann']), g('c', 5, ['Me', 'Ann']), g('d', 2, [])], 'Ann');
    expect(got.map((x) => x.game_id)).toEqual(['c', 'a']);
  });
});

describe('peer caches', () => {
  it('reads and writes "__proto__" and "constructor" as plain names', () => {
    const text = '{"__proto__":{"avatar_id":"lords/01","c1":1,"c2":2,"sign":3},"constructor":{"avatar_id":"x","c1":0,"c2":0,"sign":0}}';
    const cache = parseIdentityCache(text);
    expect([...cache.keys()]).toEqual(['__proto__', 'constructor']);
    expect(cache.get('__proto__').avatar_id).toBe('lords/01');
    writePeerIdentityCache(cache);
    expect(JSON.parse(localStorage.getItem('peerIdentityCache'))).toEqual(JSON.parse(text));
    expect(Object.getPrototypeOf({})).toBe(Object.prototype);
  });

  it('changes only for players with a name and an avatar whose entry differs', () => {
    const cache = parseIdentityCache('{"Ann":{"avatar_id":"a","c1":0,"c2":1,"sign":2}}');
    const same = updateIdentityCache(cache, [{ ...p('Ann'), avatar_id: 'a' }, p('NoAvatar'), { ...p(''), avatar_id: 'z' }]);
    expect(same).toBe(cache);
    const next = updateIdentityCache(cache, [{ ...p('Ann'), avatar_id: 'a', flag_sign: 9 }, { ...p('__proto__'), avatar_id: 'q' }]);
    expect(next).not.toBe(cache);
    expect(next.get('Ann').sign).toBe(9);
    expect(next.get('__proto__').avatar_id).toBe('q');
    expect(cache.get('Ann').sign).toBe(2);
  });

  it('moves an entry to a new nick', () => {
    const cache = new Map([['old', { avatar_id: 'a' }]]);
    const next = renameInCache(cache, 'old', 'new');
    expect([...next.keys()]).toEqual(['new']);
  });

  it('looks pictures and flags up: own, online, peer profile, identity cache', () => {
    const pictureOf = (id) => (id ? `pic:${id}` : null);
    const env = {
      ownName: 'Me',
      ownPicture: 'pic:mine',
      players: [{ ...p('Ann', 'ann'), avatar_id: 'on' }, p('Blank', 'blank')],
      profiles: new Map([
        ['Blank', { avatarId: 'prof', flagColor1: 5, flagColor2: 6, flagSign: 7 }],
        ['Gone', null],
      ]),
      identities: new Map([
        ['Gone', { avatar_id: 'idc', c1: 8, c2: 9, sign: 10 }],
        ['Blank', { avatar_id: 'never' }],
      ]),
      pictureOf,
    };
    expect(avatarLookup({ name: 'Me' }, env)).toBe('pic:mine');
    expect(avatarLookup({ name: 'x', peerId: 'ann' }, env)).toBe('pic:on');
    expect(avatarLookup({ name: 'Blank', peerId: 'blank' }, env)).toBe('pic:prof');
    expect(avatarLookup({ name: 'Gone' }, env)).toBe('pic:idc');
    expect(avatarLookup({ name: '__proto__' }, env)).toBeNull();
    expect(flagLookup('Ann', env)).toEqual({ c1: 0, c2: 1, sign: 2 });
    expect(flagLookup('Gone', env)).toEqual({ c1: 8, c2: 9, sign: 10 });
    expect(flagLookup('constructor', env)).toBeNull();
  });
});
