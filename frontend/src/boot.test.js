import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PollIntervalMs, attachFrame, startUpdateRun } from './boot.js';
import { gameStarted, handleVisibilityChange, isGameRunning, onGameStarted, onVisibilityChange } from './registries.js';
import { installScriptedBridge } from '../tests/support/scripted_bridge.js';
import { resetPageState } from '../tests/support/page_state.js';

const sink = () =>
  new Proxy({ getHotkey: () => ({ code: 'KeyM', ctrl: true }) }, { get: (t, k) => (k in t ? t[k] : (t[k] = vi.fn())) });

let script;
beforeEach(() => {
  vi.useFakeTimers();
  resetPageState();
  vi.stubGlobal('fetch', vi.fn(async () => ({ ok: true, status: 200, json: async () => [] })));
  script = installScriptedBridge({
    answers: {
      get_profile: {}, account_cached: null, get_install_info: { root: '', needs_choice: false },
      check_and_update: null, install_dir: '', lobby_stop: null,
      check_updates_available: { launcher: false, files: false, force: false },
    },
  });
});
afterEach(() => {
  resetPageState();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('availability poll and the game-running flag', () => {
  it('asks every 10 minutes, skips while a game started from the page runs, resumes once the page is visible', async () => {
    attachFrame(sink());
    startUpdateRun();
    const polls = () => script.calls('check_updates_available').length;
    await vi.advanceTimersByTimeAsync(PollIntervalMs - 1);
    expect(polls()).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(polls()).toBe(1);

    const heard = [];
    onGameStarted(() => heard.push('started'));
    onVisibilityChange((visible) => heard.push(`visible=${visible} running=${isGameRunning()}`));
    gameStarted();
    handleVisibilityChange(false);
    await vi.advanceTimersByTimeAsync(3 * PollIntervalMs);
    expect(polls()).toBe(1);

    handleVisibilityChange(true);
    await vi.advanceTimersByTimeAsync(PollIntervalMs);
    expect(polls()).toBe(2);
    // Listeners hear a visible page with the flag already cleared.
    expect(heard).toEqual(['started', 'visible=false running=true', 'visible=true running=false']);
  });

  it('starts the update run and its poll once, however often it is asked', async () => {
    attachFrame(sink());
    startUpdateRun();
    startUpdateRun();
    await vi.advanceTimersByTimeAsync(PollIntervalMs);
    expect(script.calls('check_and_update')).toHaveLength(1);
    expect(script.calls('check_updates_available')).toHaveLength(1);
  });
});

describe('update run at start-up', () => {
  // The sink renders nothing: the run must not wait for the application component's render.
  it.each([
    ['settles at once', { root: '/games', needs_choice: false }, ['get_install_info', 'check_and_update']],
    ['cannot be read', { $error: 'x' }, ['get_install_info', 'check_and_update']],
    ['needs the install-folder dialog', { root: '/games', needs_choice: true }, ['get_install_info', 'frontend_ready']],
  ])('when the install root %s, follows get_install_info by itself', async (_, info, expected) => {
    script = installScriptedBridge({
      answers: { get_profile: {}, account_cached: null, get_install_info: info, check_and_update: null, install_dir: '', frontend_ready: null },
    });
    attachFrame(sink());
    await vi.advanceTimersByTimeAsync(0);
    const names = script.calls().map((c) => c.name);
    expect(names.filter((n) => expected.includes(n) || n === 'check_and_update')).toEqual(expected);
  });
});
