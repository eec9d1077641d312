import { describe, expect, it } from 'vitest';
import { UiTexts, formatUiDate, hotkeyLabel, matchesHotkey, monthName, uiText } from './texts.js';
import { DefaultHotkey } from './storage.js';

describe('interface texts', () => {
  it('holds 109 keys in 17 families, each with both texts', () => {
    const keys = Object.keys(UiTexts);
    expect(keys).toHaveLength(109);
    const families = {};
    for (const k of keys) {
      expect(k).toMatch(/^[a-z]+\.[a-z_]+$/);
      families[k.split('.')[0]] = (families[k.split('.')[0]] ?? 0) + 1;
      expect(UiTexts[k]).toHaveLength(2);
      UiTexts[k].forEach((t) => expect(t).not.toBe(''));
    }
    expect(families).toEqual({
      topbar: 6, menu: 9, actions: 3, resume: 1, games: 4, players: 2, chat: 2, settings: 8, common: 3,
      room: 3, update: 4, install: 4, load: 28, opponent: 11, private: 17, mention: 2, history: 2,
    });
  });

  it('looks a key up by language and falls back to the key itself', () => {
    expect(uiText('update.forced', 'ru')).toBe('Обязательное обновление. Перезапуск через');
    expect(uiText('update.forced', 'en')).toBe('Mandatory update. Restarting in');
    expect(uiText('no.such_key', 'ru')).toBe('no.such_key');
    expect(uiText('common.close', 'de')).toBe('common.close');
    expect(uiText('toString', 'ru')).toBe('toString');
    // The preset-title rule strips exactly these words.
    expect([uiText('load.preset_continue', 'en'), uiText('load.preset_load', 'en')]).toEqual(['Continue', 'Load']);
  });
});

describe('dates', () => {
  it('writes day, month name, year and time in local time; nothing for 0', () => {
    const t = new Date(2026, 11, 14, 16, 21).getTime() / 1000;
    expect(formatUiDate(t, 'ru')).toBe('14 декабря 2026, 16:21');
    expect(formatUiDate(t, 'en')).toBe('14 December 2026, 16:21');
    expect(formatUiDate(new Date(2026, 0, 5, 7, 3).getTime() / 1000, 'ru')).toBe('5 января 2026, 07:03');
    expect(formatUiDate(0, 'ru')).toBe('');
    expect(formatUiDate(undefined, 'ru')).toBe('');
    expect([monthName(12, 'ru'), monthName(0, 'de'), monthName(4, 'en')]).toEqual(['', '', 'May']);
  });
});

describe('messages hotkey', () => {
  it.each([
    [DefaultHotkey, 'Ctrl+M'],
    [{ code: 'Digit5', alt: true, shift: true }, 'Alt+Shift+5'],
    [{ code: 'ArrowUp', ctrl: true, alt: true }, 'Ctrl+Alt+Up'],
    [{ code: 'F5' }, 'F5'],
    [{ code: 'Space', shift: true }, 'Shift+Space'],
  ])('%j reads %s', (hk, label) => expect(hotkeyLabel(hk)).toBe(label));

  it('matches code and the three modifiers, never Meta', () => {
    const ev = (code, mods = {}) => ({ code, ctrlKey: false, shiftKey: false, altKey: false, metaKey: false, ...mods });
    expect(matchesHotkey(ev('KeyM', { ctrlKey: true }), DefaultHotkey)).toBe(true);
    expect(matchesHotkey(ev('KeyM', { ctrlKey: true, metaKey: true }), DefaultHotkey)).toBe(true);
    expect(matchesHotkey(ev('KeyM', { ctrlKey: true, shiftKey: true }), DefaultHotkey)).toBe(false);
    expect(matchesHotkey(ev('KeyM'), DefaultHotkey)).toBe(false);
    expect(matchesHotkey(ev('KeyN', { ctrlKey: true }), DefaultHotkey)).toBe(false);
  });
});
