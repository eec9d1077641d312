import { StrictMode, act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import App from './App.jsx';
import { NoBridgeError, invoke, listen } from './bridge.js';
import { resetReadyForTests } from './ready.js';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

function mount() {
  const host = document.createElement('div');
  document.body.append(host);
  const root = createRoot(host);
  act(() =>
    root.render(
      <StrictMode>
        <App />
      </StrictMode>,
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

describe('stage page', () => {
  beforeEach(() => resetReadyForTests());
  afterEach(() => {
    delete window.vormu;
    vi.restoreAllMocks();
  });

  it('shows the product name and says ready once, however often it mounts', async () => {
    window.vormu = { invoke: vi.fn(() => Promise.resolve(null)), listen: vi.fn() };
    const first = mount();
    expect(first.host.querySelector('h1').textContent).toBe('Vormu Talisbern - Lobby');
    first.unmount();
    mount().unmount(); // a remount in the same page must not repeat it

    expect(window.vormu.invoke).toHaveBeenCalledTimes(1);
    expect(window.vormu.invoke).toHaveBeenCalledWith('frontend_ready', {});
  });

  it('still renders without the native bridge, and a failed ready call is only logged', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const page = mount();
    expect(page.host.textContent).toContain('Vormu Talisbern - Lobby');
    await vi.waitFor(() => expect(warn).toHaveBeenCalledWith('[ready] frontend_ready:', NoBridgeError));
    page.unmount();
  });
});

describe('bridge without the native side', () => {
  it('rejects commands with one text and gives subscriptions a harmless unlisten', async () => {
    await expect(invoke('get_profile')).rejects.toBe(NoBridgeError);
    const unlisten = await listen('lobby:self', () => {});
    expect(() => unlisten()).not.toThrow();
  });

  it('passes commands and their error texts through unchanged', async () => {
    window.vormu = {
      invoke: vi.fn((name) => (name === 'bad' ? Promise.reject('Command bad not found') : Promise.resolve({ ok: 1 }))),
    };
    await expect(invoke('good', { a: 1 })).resolves.toEqual({ ok: 1 });
    await expect(invoke('bad')).rejects.toBe('Command bad not found');
    expect(window.vormu.invoke).toHaveBeenCalledWith('good', { a: 1 });
    delete window.vormu;
  });
});
