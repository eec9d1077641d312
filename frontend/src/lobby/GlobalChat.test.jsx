import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import GlobalChat from './GlobalChat.jsx';
import { readPixelText } from '../../tests/support/pixel_text.js';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

const peer = (n) => `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;
const now = Date.now();
const chatLine = (n, name, text) => ({ from_peer_id: peer(n), from_name: name, from_avatar_id: '', room_id: null, text, ts_ms: now - 1000 + n, lang: 'ru' });
const base = {
  selfName: 'Me',
  selfPeerId: peer(99),
  selfAvatarUrl: null,
  uiLang: 'ru',
  messages: [chatLine(1, 'Ann', 'hi @Bob'), chatLine(2, 'Bob', 'yo')],
  players: [{ peer_id: peer(2), name: 'Bob' }],
  resolveAvatarUrl: () => null,
  blacklist: [],
  friends: [],
  jumpTo: null,
  onJumpTaken: () => {},
  onSend: () => {},
  onOpenPlayer: () => {},
};

let mounted = [];
function mount(props) {
  const host = document.createElement('div');
  document.body.append(host);
  const root = createRoot(host);
  act(() => root.render(<GlobalChat {...base} {...props} />));
  mounted.push([root, host]);
  return { host, update: (more) => act(() => root.render(<GlobalChat {...base} {...props} {...more} />)) };
}
afterEach(() => {
  for (const [root, host] of mounted) {
    act(() => root.unmount());
    host.remove();
  }
  mounted = [];
});

const lines = (host) => Array.from(host.querySelectorAll('.msg'));
const nameColor = (line, i = 0) => getComputedStyle(line.querySelectorAll('.chat-name')[i].querySelector('.bitmap-char')).backgroundColor;

describe('GlobalChat lines drawn before a change', () => {
  it.each([
    ['a sender becomes a friend', { friends: ['Ann'] }, (h) => nameColor(lines(h)[0]), 'rgb(90, 138, 48)'],
    ['a mentioned name becomes a friend', { friends: ['Bob'] }, (h) => nameColor(lines(h)[0], 1), 'rgb(90, 138, 48)'],
    ['the sender is online under a new name', { players: [{ peer_id: peer(2), name: 'Robert' }] }, (h) => readPixelText(lines(h)[1].querySelector('.chat-name')), 'Robert:'],
    ['the own name changes to the sender\'s', { selfName: 'Bob', selfPeerId: peer(2) }, (h) => lines(h)[0].className, 'msg msg-mention'],
  ])('show it when %s', (_, change, read, expected) => {
    const chat = mount({});
    const before = read(chat.host);
    chat.update(change);
    expect(read(chat.host)).toBe(expected);
    expect(before).not.toBe(expected);
  });

  it('keep their text as lines come and go at the end of a full list', () => {
    const chat = mount({});
    const more = [...base.messages, chatLine(3, 'Cid', 'third')];
    chat.update({ messages: more });
    chat.update({ messages: more.slice(1) });
    expect(lines(chat.host).map((l) => readPixelText(l.querySelector('.chat-text')))).toEqual(['yo', 'third']);
  });

  it('leave no glyph boxes in a line that went out, as something may still hold its element', async () => {
    const chat = mount({});
    const [gone, kept] = lines(chat.host);
    chat.update({ messages: base.messages.slice(1) });
    expect(gone.isConnected).toBe(false);
    await Promise.resolve(); // the boxes go right after the commit that removed them
    expect(gone.querySelectorAll('.bitmap-char, .bitmap-space')).toHaveLength(0);
    expect(readPixelText(kept.querySelector('.chat-text'))).toBe('yo');
  });
});

describe('GlobalChat at its end', () => {
  it('asks for one frame to go to the bottom however many lines come while frames are held', () => {
    // A hidden window runs no frames: every line that came would otherwise wait with its own.
    const pending = new Map();
    let next = 1;
    const real = [globalThis.requestAnimationFrame, globalThis.cancelAnimationFrame];
    globalThis.requestAnimationFrame = (cb) => (pending.set(next, cb), next++);
    globalThis.cancelAnimationFrame = (id) => pending.delete(id);
    try {
      const chat = mount({});
      const lines = [...base.messages];
      for (let n = 3; n < 40; n += 1) {
        lines.push(chatLine(n, 'Cid', `line ${n}`));
        chat.update({ messages: [...lines] });
      }
      expect(pending.size).toBe(1);
      act(() => [...pending.values()].forEach((cb) => cb(0)));
      pending.clear();
      chat.update({ messages: [...lines, chatLine(41, 'Cid', 'one more')] });
      expect(pending.size).toBe(1);
    } finally {
      [globalThis.requestAnimationFrame, globalThis.cancelAnimationFrame] = real;
    }
  });
});
