import { StrictMode, act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import App from './App.jsx';
import { NoBridgeError, invoke, listen } from './bridge.js';
import { installScriptedBridge } from '../tests/support/scripted_bridge.js';
import { resetPageState } from '../tests/support/page_state.js';
import { readPixelText } from '../tests/support/pixel_text.js';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

// The lobby screen under the frame plays music; jsdom has no media playback.
for (const name of ['play', 'pause', 'load']) {
  Object.defineProperty(HTMLMediaElement.prototype, name, { configurable: true, value: () => Promise.resolve() });
}

const avatars = [{ id: 'lords/00', name: 'talisbern', large: 'avatars/lords/00_talisbern.png', small: 'avatars/lords_small/00_talisbern.png' }];
const profile = { id: 1, name: 'Игрок', landName: 'Лонзон', avatarId: 'lords/00', flagColor1: 0, flagColor2: 1, flagSign: 0, difficulty: 6, email: null, createdAt: 1, updatedAt: 1 };

function serveManifests() {
  vi.stubGlobal(
    'fetch',
    vi.fn(async (key) => ({ ok: true, status: 200, json: async () => (key.startsWith('/avatars') ? avatars : [{ id: 0 }]) })),
  );
}

async function settle() {
  for (let i = 0; i < 10; i++) await act(async () => {});
}

function mount({ strict = true } = {}) {
  const host = document.createElement('div');
  document.body.append(host);
  const root = createRoot(host);
  act(() =>
    root.render(
      strict ? (
        <StrictMode>
          <App />
        </StrictMode>
      ) : (
        <App />
      ),
    ),
  );
  return {
    host,
    unmount: () => {
      act(() => root.unmount());
      host.remove();
    },
  };
}

beforeEach(() => {
  resetPageState();
  localStorage.clear();
  serveManifests();
});
afterEach(() => {
  resetPageState();
  vi.unstubAllGlobals();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('boot under StrictMode', () => {
  it('calls each start-up command and subscribes each event once; lobby_stop only at the real unmount', async () => {
    const script = installScriptedBridge({
      answers: {
        get_profile: profile,
        account_cached: { account_id: 'a1', nick: 'Нейт' },
        get_install_info: { root: '/games', needs_choice: false },
        check_and_update: { $hold: true },
        lobby_start: profile,
        lobby_stop: null,
        frontend_ready: null,
      },
    });
    const page = mount();
    await settle();

    const count = (kind, name) => script.log.filter((e) => e.kind === kind && e.name === name).length;
    for (const name of ['get_profile', 'account_cached', 'get_install_info', 'check_and_update', 'lobby_start'])
      expect(count('invoke', name), name).toBe(1);
    for (const event of ['lobby:self', 'lobby:players', 'lobby:rooms', 'lobby:chat', 'lobby:private', 'lobby:net_status', 'lobby:hub_fatal', 'lobby:local_game_chat', 'lobby:room_started', 'update:progress'])
      expect(count('listen', event), event).toBe(1);
    // Made again for the new lobby name, the first one released.
    expect(count('listen', 'lobby:nick_changed')).toBe(2);
    expect(count('unlisten', 'lobby:nick_changed')).toBe(1);
    expect(script.calls('lobby_start')[0].args).toEqual({ nickname: 'Нейт', avatarIds: ['lords/00'] });
    expect(count('invoke', 'lobby_stop')).toBe(0);
    // The settings written back at every start.
    expect(['uiLang', 'soundOn', 'musicVolume', 'sfxVolume'].map((k) => localStorage.getItem(k))).toEqual(['ru', '1', '1', '1']);
    // Held update: the ready signal waits for a phase.
    expect(count('invoke', 'frontend_ready')).toBe(0);
    expect(page.host.querySelector('[data-frame-state]').dataset.frameState).toBe('connecting');

    act(() => script.emit('lobby:self', { peer_id: 'p1', name: 'Нейт' }));
    expect(page.host.querySelector('[data-frame-state]').dataset.frameState).toBe('lobby');

    page.unmount();
    await settle();
    expect(count('invoke', 'lobby_stop')).toBe(1);
    expect(script.log.filter((e) => e.kind === 'unlisten').length).toBe(12);
    for (const event of ['lobby:self', 'lobby:chat', 'lobby:nick_changed', 'update:progress']) expect(script.listenerCount(event), event).toBe(0);
  });

  it('drops an account check answered after the real unmount', async () => {
    const script = installScriptedBridge({
      answers: { get_profile: profile, account_cached: { $hold: true }, get_install_info: { $error: 'x' }, check_and_update: { $hold: true }, lobby_stop: null },
    });
    const page = mount();
    await settle();
    page.unmount();
    await settle();
    script.settle('account_cached', 0, { value: { account_id: 'a', nick: 'n' } });
    await settle();
    expect(script.calls('lobby_start')).toHaveLength(0);
  });

  it('still renders without the native bridge', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const page = mount();
    await settle();
    expect(page.host.querySelector('.loading-splash')).not.toBeNull();
    page.unmount();
    warn.mockRestore();
  });
});

// Development builds run every ref's clean-up and set-up once more on mount: the texts must
// come through it as they draw without it.
describe('pixel text under StrictMode', () => {
  it('draws every text of the login window and the lobby beneath it as it does without StrictMode', async () => {
    const texts = async (strict) => {
      resetPageState();
      installScriptedBridge({
        answers: {
          get_profile: profile,
          account_cached: null,
          get_install_info: { root: '/games', needs_choice: false },
          check_and_update: null,
          install_dir: '/games',
          frontend_ready: null,
          lobby_stop: null,
        },
      });
      const page = mount({ strict });
      await settle();
      expect(page.host.querySelector('[data-frame-state]').dataset.frameState).toBe('signed-out');
      const read = Array.from(page.host.querySelectorAll('.bitmap-text'), (el) => readPixelText(el));
      page.unmount();
      await settle();
      return read;
    };
    const plain = await texts(false);
    expect(plain.filter((t) => t !== '').length).toBeGreaterThan(20);
    expect(await texts(true)).toEqual(plain);
  });
});

describe('bridge without the native side', () => {
  it('rejects commands with one text and gives subscriptions a harmless unlisten', async () => {
    await expect(invoke('get_profile')).rejects.toBe(NoBridgeError);
    const unlisten = await listen('lobby:self', () => {});
    expect(() => unlisten()).not.toThrow();
  });
});
