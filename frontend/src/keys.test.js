import { afterEach, describe, expect, it, vi } from 'vitest';
import { decideKey, onKeyDown, onMouseDownGuard } from './keys.js';
import { EscapeOrder, registerEscapeRow, registerMenuOpener, registerMessagesAction, resetRegistriesForTests, runEscape } from './registries.js';
import { DefaultHotkey } from './storage.js';

afterEach(() => {
  resetRegistriesForTests();
  document.body.innerHTML = '';
});

const key = (code, mods = {}) => ({ code, key: code === 'Escape' ? 'Escape' : code, ctrlKey: false, shiftKey: false, altKey: false, ...mods });
const field = () => Object.assign(document.createElement('input'), { type: 'text' });

describe('the messages hotkey', () => {
  it.each([
    ['Ctrl+M in a text field', key('KeyM', { ctrlKey: true }), DefaultHotkey, { focused: field() }, 'hotkey'],
    ['plain M in a text field', key('KeyM'), { code: 'KeyM' }, { focused: field() }, 'left'],
    ['plain M elsewhere', key('KeyM'), { code: 'KeyM' }, { focused: document.body }, 'hotkey'],
    ['F2 in a text field', key('F2'), { code: 'F2' }, { focused: field() }, 'hotkey'],
    ['Shift+M in an editable element', key('KeyM', { shiftKey: true }), { code: 'KeyM', shift: true }, { focused: Object.assign(document.createElement('div'), { contentEditable: 'true' }) }, 'hotkey'],
    ['Ctrl+M with the settings dialog open', key('KeyM', { ctrlKey: true }), DefaultHotkey, { settingsOpen: true }, 'pass'],
    ['Escape', key('Escape'), DefaultHotkey, {}, 'escape'],
    ['Escape with an element handling its own', key('Escape'), DefaultHotkey, { escOwnPresent: true }, 'left'],
    ['any other key', key('KeyA'), DefaultHotkey, {}, 'pass'],
  ])('%s', (_, ev, hk, ctx, want) => {
    const el = ctx.focused;
    // isContentEditable needs the element in a document.
    if (el && el !== document.body) document.body.append(el);
    expect(decideKey(ev, hk, { settingsOpen: false, focused: null, escOwnPresent: false, ...ctx })).toBe(want);
  });

  it('runs the registered action and stops the key', () => {
    const action = vi.fn();
    registerMessagesAction(action);
    const ev = new KeyboardEvent('keydown', { code: 'KeyM', ctrlKey: true, cancelable: true });
    onKeyDown(ev, DefaultHotkey);
    expect(action).toHaveBeenCalledOnce();
    expect(ev.defaultPrevented).toBe(true);
  });
});

describe('Escape order', () => {
  it('closes the first open row only, and opens the menu with nothing open', () => {
    const open = new Set(['player_card', 'error_window', 'match_history']);
    const closed = [];
    for (const row of EscapeOrder.slice(0, -1))
      registerEscapeRow(row, () => open.has(row), () => {
        open.delete(row);
        closed.push(row);
      });
    const menu = vi.fn(() => open.add('menu'));
    registerMenuOpener(menu);
    expect([runEscape(), runEscape(), runEscape()]).toEqual(['error_window', 'match_history', 'player_card']);
    expect(runEscape()).toBe('open_menu');
    expect(runEscape()).toBe('menu');
    expect(closed).toEqual(['error_window', 'match_history', 'player_card', 'menu']);
  });

  it('puts a shown room aside before it would open the menu', () => {
    let roomShown = true;
    registerEscapeRow('room_screen', () => roomShown, () => (roomShown = false));
    const menu = vi.fn();
    registerMenuOpener(menu);
    expect(runEscape()).toBe('room_screen');
    expect(runEscape()).toBe('open_menu');
    expect(menu).toHaveBeenCalledOnce();
  });

  it('blurs the focused element afterwards', () => {
    const input = field();
    document.body.append(input);
    input.focus();
    onKeyDown(new KeyboardEvent('keydown', { key: 'Escape', cancelable: true }), DefaultHotkey);
    expect(document.activeElement).toBe(document.body);
  });

  it('refuses a row that is not in the order', () => {
    expect(() => registerEscapeRow('login', () => true, () => {})).toThrow();
  });
});

describe('focus guard', () => {
  it('keeps buttons from taking the focus but lets fields take it', () => {
    document.body.innerHTML = '<button id="b"><span id="s">x</span></button><div tabindex="0" id="t"></div><label><input id="i"></label>';
    const press = (id) => {
      const ev = new MouseEvent('mousedown', { bubbles: true, cancelable: true });
      Object.defineProperty(ev, 'target', { value: document.getElementById(id) });
      onMouseDownGuard(ev);
      return ev.defaultPrevented;
    };
    expect([press('s'), press('t'), press('i')]).toEqual([true, true, false]);
  });
});
