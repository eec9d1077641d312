import { beforeEach, describe, expect, it } from 'vitest';
import * as s from './storage.js';

beforeEach(() => localStorage.clear());
const put = (entries) => {
  for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
};

describe('local storage rules', () => {
  it.each([
    ['uiLang "en"', { uiLang: 'en' }, s.readUiLang, 'en'],
    ['uiLang "EN"', { uiLang: 'EN' }, s.readUiLang, 'ru'],
    ['uiLang absent', {}, s.readUiLang, 'ru'],
    ['chatLang "en "', { chatLang: 'en ' }, s.readChatLang, 'ru'],
    ['soundOn absent', {}, s.readSoundOn, true],
    ['soundOn "0"', { soundOn: '0' }, s.readSoundOn, false],
    ['soundOn "false"', { soundOn: 'false' }, s.readSoundOn, true],
    ['musicVolume from soundVolume', { soundVolume: '0.4' }, s.readMusicVolume, 0.4],
    ['sfxVolume from soundVolume', { soundVolume: '0.4' }, s.readSfxVolume, 0.4],
    ['musicVolume over soundVolume', { musicVolume: '0.2', soundVolume: '0.4' }, s.readMusicVolume, 0.2],
    ['musicVolume "1.7"', { musicVolume: '1.7' }, s.readMusicVolume, 1],
    ['musicVolume "-2"', { musicVolume: '-2' }, s.readMusicVolume, 0],
    ['musicVolume "abc"', { musicVolume: 'abc', soundVolume: '0.3' }, s.readMusicVolume, 1],
    ['musicVolume ""', { musicVolume: '' }, s.readMusicVolume, 1],
    ['volumes absent', {}, s.readSfxVolume, 1],
    ['displayMode "1"', { displayMode: '1' }, s.readDisplayMode, 1],
    ['displayMode "3"', { displayMode: '3' }, s.readDisplayMode, 0],
    ['displayMode "x"', { displayMode: 'x' }, s.readDisplayMode, 0],
    ['hotkey absent', {}, s.readHotkeyMessages, s.DefaultHotkey],
    ['hotkey without a text code', { hotkeyMessages: '{"code":5,"ctrl":true}' }, s.readHotkeyMessages, s.DefaultHotkey],
    ['hotkey broken JSON', { hotkeyMessages: '{' }, s.readHotkeyMessages, s.DefaultHotkey],
    ['hotkey F5', { hotkeyMessages: '{"code":"F5"}' }, s.readHotkeyMessages, { code: 'F5', ctrl: false, shift: false, alt: false }],
    ['marble over defaults', { marbleSettings_v2: '{"variant":1,"blur":3}' }, s.readMarbleSettings, { enabled: true, variant: 1, mode: 'cover', scale: 1, opacity: 1, blur: 3, dark: 0 }],
    ['marble not an object', { marbleSettings_v2: '[1]' }, s.readMarbleSettings, { enabled: true, variant: 2, mode: 'cover', scale: 1, opacity: 1, blur: 0, dark: 0 }],
    ['turn clock without base', { turnClockCustom: '{"base":0,"turn":60}' }, s.readTurnClockCustom, null],
    ['turn clock', { turnClockCustom: '{"base":300,"turn":60,"battle":120}' }, s.readTurnClockCustom, { base: 300, turn: 60, battle: 120 }],
    ['dm window scale out of range', { dmWindowScale: '2' }, s.readDmWindowScale, 1],
    ['dm window scale kept', { dmWindowScale: '0.8' }, s.readDmWindowScale, 0.8],
    ['dm window scale absent', {}, s.readDmWindowScale, 1],
    ['dm window lock "1"', { dmWindowLock: '1' }, s.readDmWindowLock, false],
    ['dm window lock true', { dmWindowLock: 'true' }, s.readDmWindowLock, true],
    ['dm window pos', { dmWindowPos: '{"x":5,"y":"7"}' }, s.readDmWindowPos, null],
    ['room prefs', { 'roomPrefs:net': '{"fog":true}' }, () => s.readRoomPrefs('net'), { fog: true }],
    ['last login absent', {}, s.readLastLoginId, ''],
  ])('%s', (_, stored, read, want) => {
    put(stored);
    expect(read()).toEqual(want);
  });

  it('takes the stored borders index, else the room value, else 0', () => {
    expect(s.readMapBorders(3)).toBe(3);
    expect(s.readMapBorders(undefined)).toBe(0);
    put({ mapBorders: '2' });
    expect(s.readMapBorders(3)).toBe(2);
  });

  it('keeps any player name as a plain entry of the identity cache and writes its JSON back', () => {
    put({ peerIdentityCache: '{"__proto__":{"avatar_id":"lords/02"},"constructor":{"c1":1}}' });
    const cache = s.readPeerIdentityCache();
    expect(cache.get('__proto__')).toEqual({ avatar_id: 'lords/02' });
    expect(cache.get('toString')).toBeUndefined();
    cache.set('b', { c1: 3 });
    s.writePeerIdentityCache(cache);
    expect(JSON.parse(localStorage.getItem('peerIdentityCache'))).toEqual({
      ['__proto__']: { avatar_id: 'lords/02' },
      constructor: { c1: 1 },
      b: { c1: 3 },
    });
    expect(Object.keys(JSON.parse(localStorage.getItem('peerIdentityCache')))).toContain('__proto__');
  });

  it('names the private-message keys by the own name and the peer', () => {
    s.writeDmHidden('me', ['a']);
    s.writeDmNote('me', 'a', 'text');
    s.writeDmRead('me', new Map([['a', 5]]));
    expect(localStorage.getItem('dmHidden:me')).toBe('["a"]');
    expect(localStorage.getItem('dmNote:me:a')).toBe('text');
    expect(s.readDmRead('me').get('a')).toBe(5);
    expect(s.readDmRead('other')).toBeNull();
    expect(s.readDmHidden('other')).toEqual([]);
  });

  it('keeps the own peer ids of the latest sessions per own name', () => {
    for (let i = 0; i < s.OwnPeerIdLimit + 2; i += 1) s.rememberOwnPeerId('me', `id-${i}`);
    expect(s.rememberOwnPeerId('me', `id-${s.OwnPeerIdLimit + 1}`)).toHaveLength(s.OwnPeerIdLimit);
    const ids = s.readOwnPeerIds('me');
    expect(ids[0]).toBe('id-2');
    expect(ids.at(-1)).toBe(`id-${s.OwnPeerIdLimit + 1}`);
    expect(s.readOwnPeerIds('other')).toEqual([]);
    put({ 'ownPeerIds:odd': '{"a":1}' });
    expect(s.readOwnPeerIds('odd')).toEqual([]);
  });

  it('stores the last login id trimmed', () => {
    s.writeLastLoginId('  who@example.test ');
    expect(s.readLastLoginId()).toBe('who@example.test');
  });
});
