// The page's keyboard and pointer rules: the messages hotkey, Escape through the Escape
// order, the focus guard on mouse presses and the blocked context menu.
import { isEscapeRowOpen, runEscape, runMessagesAction } from './registries.js';
import { isFunctionKeyCode, matchesHotkey } from './texts.js';

const TextFields = 'input, textarea, select';

// A focused element that takes typed text.
export function isTextTarget(el) {
  if (!el || el.nodeType !== 1) return false;
  if (el.isContentEditable) return true;
  const tag = el.tagName;
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  if (tag !== 'INPUT') return false;
  const type = (el.getAttribute('type') || 'text').toLowerCase();
  return !['button', 'submit', 'reset', 'checkbox', 'radio', 'range', 'color', 'file', 'image'].includes(type);
}

// What the capture-phase key handler does with one key press:
// 'hotkey' (runs the messages action), 'left' (left to the focused field or to the element
// that handles its own Escape), 'escape' (the Escape order), or 'pass'.
export function decideKey(event, hotkey, { settingsOpen, focused, escOwnPresent }) {
  if (matchesHotkey(event, hotkey) && !settingsOpen) {
    const typed = !hotkey.ctrl && !hotkey.alt && !isFunctionKeyCode(hotkey.code);
    return typed && isTextTarget(focused) ? 'left' : 'hotkey';
  }
  if (event.key === 'Escape') return escOwnPresent ? 'left' : 'escape';
  return 'pass';
}

export function onKeyDown(event, hotkey) {
  const decision = decideKey(event, hotkey, {
    settingsOpen: isEscapeRowOpen('settings'),
    focused: document.activeElement,
    escOwnPresent: document.querySelector('[data-esc-own]') !== null,
  });
  if (decision === 'hotkey') {
    event.preventDefault();
    event.stopPropagation();
    runMessagesAction();
  } else if (decision === 'escape') {
    event.preventDefault();
    event.stopPropagation();
    runEscape();
    const el = document.activeElement;
    if (el && el !== document.body && typeof el.blur === 'function') el.blur();
  }
}

// Buttons and other focusable controls never take the focus from where it is (a chat field
// keeps its caret while its buttons are clicked).
export function onMouseDownGuard(event) {
  const target = event.target;
  if (!(target instanceof Element)) return;
  if (target.closest(TextFields)) return;
  if (target.closest('button, [role="button"], [tabindex]')) event.preventDefault();
}

const noContextMenu = (event) => event.preventDefault();

// Installs the handlers for the page's life; returns their removal.
export function installKeyHandlers(getHotkey) {
  const keydown = (e) => onKeyDown(e, getHotkey());
  window.addEventListener('keydown', keydown, true);
  document.addEventListener('mousedown', onMouseDownGuard, true);
  window.addEventListener('contextmenu', noContextMenu);
  return () => {
    window.removeEventListener('keydown', keydown, true);
    document.removeEventListener('mousedown', onMouseDownGuard, true);
    window.removeEventListener('contextmenu', noContextMenu);
  };
}
