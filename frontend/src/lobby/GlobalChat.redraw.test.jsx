import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import GlobalChat from './GlobalChat.jsx';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

// Every pixel text drawn, by its text: a line drawn again draws its texts again.
const drawnTexts = vi.hoisted(() => []);
// How many lines the chat looked at again (what each shows of the players online).
const looked = vi.hoisted(() => ({ count: 0 }));
vi.mock('./chat_rules.js', async (original) => {
  const actual = await original();
  return {
    ...actual,
    describeLine: (...args) => {
      looked.count += 1;
      return actual.describeLine(...args);
    },
  };
});
vi.mock('../components/BitmapText.jsx', () => ({
  default: ({ children }) => {
    drawnTexts.push(String(children));
    return <span>{children}</span>;
  },
}));

const peer = (n) => `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;
const now = Date.now();
const player = (n, name = `P${n}`) => ({ peer_id: peer(n), name, avatar_id: '' });
const chatLine = (n, text) => ({ from_peer_id: peer(n), from_name: `P${n}`, from_avatar_id: '', room_id: null, text, ts_ms: now - 1000 + n, lang: 'ru' });
// A busy lobby: 200 players, 30 lines, some of them naming players or someone not yet online.
const players = Array.from({ length: 200 }, (_, i) => player(i));
const messages = Array.from({ length: 30 }, (_, i) => chatLine(i, i % 5 === 0 ? `line ${i} @P${i + 1} @Newbie` : `line ${i}`));
const props = {
  selfName: 'Me',
  selfPeerId: peer(999),
  selfAvatarUrl: null,
  uiLang: 'ru',
  messages,
  players,
  resolveAvatarUrl: () => null,
  blacklist: [],
  friends: [],
  jumpTo: null,
  onJumpTaken: () => {},
  onSend: () => {},
  onOpenPlayer: () => {},
};

let root;
let host;
let measured;
beforeEach(() => {
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  measured = [];
  const rect = HTMLElement.prototype.getBoundingClientRect;
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function () {
    if (!this.classList.contains('msg')) return rect.call(this);
    measured.push(this.dataset.entryKey);
    return { x: 0, y: 0, top: 0, left: 0, right: 400, bottom: 24, width: 400, height: 24 };
  });
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.restoreAllMocks();
});

const draw = (more) => {
  drawnTexts.length = 0;
  measured.length = 0;
  looked.count = 0;
  act(() => root.render(<GlobalChat {...props} {...more} />));
};
// Which lines drew their text again.
const redrawnLines = () => drawnTexts.filter((t) => t.startsWith('line ')).map((t) => Number(t.split(' ')[1]));

describe('GlobalChat on a players change', () => {
  it('draws and measures again only the lines whose sender or mentions now show otherwise', () => {
    draw({});
    expect(new Set(redrawnLines()).size).toBe(30);
    expect(measured).toHaveLength(30);

    // A stranger comes and one who never spoke goes: only the lines with a mention sign are
    // looked at again.
    draw({ players: [...players.filter((p) => p.name !== 'P150'), player(300)] });
    expect(redrawnLines()).toEqual([]);
    expect(measured).toEqual([]);
    expect(looked.count).toBe(6);

    // A sender takes a new name; a player named in line 5 goes; someone a line named comes.
    const renamed = players.map((p) => (p.name === 'P7' ? player(7, 'Seven') : p)).filter((p) => p.name !== 'P6');
    draw({ players: renamed });
    expect(looked.count).toBe(8);
    expect(new Set(redrawnLines())).toEqual(new Set([5, 7]));
    expect(new Set(measured)).toEqual(new Set([messages[5], messages[7]].map((l) => `${l.ts_ms}-${l.from_peer_id}`)));
    draw({ players: [...renamed, player(400, 'Newbie')] });
    expect(new Set(redrawnLines())).toEqual(new Set([0, 5, 10, 15, 20, 25]));
  });
});

describe('GlobalChat on a line of the channel not shown', () => {
  const frame = () => act(() => new Promise((done) => requestAnimationFrame(() => done())));

  it('draws, measures and asks a frame for nothing', async () => {
    draw({});
    await frame();
    await frame();
    const frames = vi.spyOn(window, 'requestAnimationFrame');
    draw({ messages: [...messages, { ...chatLine(40, 'line 40'), lang: 'en' }] });
    expect(redrawnLines()).toEqual([]);
    expect(measured).toEqual([]);
    expect(looked.count).toBe(0);
    expect(frames).not.toHaveBeenCalled();

    // A line of the channel shown, for the contrast: it is drawn and the list goes to its end.
    draw({ messages: [...messages, chatLine(41, 'line 41')] });
    expect(redrawnLines()).toEqual([41]);
    expect(frames).toHaveBeenCalledTimes(1);
  });
});
