import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as media from './media.js';
import { installScriptedBridge, removeScriptedBridge } from '../tests/support/scripted_bridge.js';

let script;
beforeEach(() => {
  media.resetMediaForTests();
  script = installScriptedBridge({ serverHost: 'updates.test:8443', answers: { install_dir: 'C:\\Games\\Root' } });
});
afterEach(() => {
  removeScriptedBridge();
  vi.unstubAllGlobals();
});

describe('media path', () => {
  it('points at the update server until the media base is loaded, then at the install root', async () => {
    expect(media.mediaPath('audio/click.ogg')).toBe('https://updates.test:8443/updates/files/lobby_media/audio/click.ogg');
    expect(media.mediaPath('///audio/click.ogg')).toBe(media.mediaPath('audio/click.ogg'));
    await media.loadMediaBase();
    expect(media.getMediaBase()).toBe('C:/Games/Root');
    expect(media.mediaPath('/audio/click.ogg')).toBe(
      'vormu-media://localhost/' + encodeURIComponent('C:/Games/Root/lobby_media/audio/click.ogg'),
    );
  });

  it.each([
    ['an empty answer', ''],
    ['a failure', { $error: 'boom' }],
  ])('leaves the update server after %s', async (_, answer) => {
    script.setAnswer('install_dir', answer);
    await media.loadMediaBase();
    expect(media.getMediaBase()).toBeNull();
    expect(media.mediaPath('x.png')).toBe('https://updates.test:8443/updates/files/lobby_media/x.png');
  });
});

describe('media path without a server host', () => {
  it('names nothing until the install root is known', async () => {
    removeScriptedBridge();
    installScriptedBridge({ serverHost: '', answers: { install_dir: 'C:\\Games\\Root' } });
    expect(media.mediaPath('x.png')).toBe('');
    await media.loadMediaBase();
    expect(media.mediaPath('x.png')).toBe(
      'vormu-media://localhost/' + encodeURIComponent('C:/Games/Root/lobby_media/x.png'),
    );
  });
});

describe('manifest loaders', () => {
  const serve = (status, body) => {
    const fetch = vi.fn(async () => ({ ok: status >= 200 && status < 300, status, json: async () => body }));
    vi.stubGlobal('fetch', fetch);
    return fetch;
  };

  it('keep the first 82 or 116 entries and load once after a success', async () => {
    const big = Array.from({ length: 130 }, (_, i) => ({ id: i }));
    const fetch = serve(200, big);
    expect(await media.loadAvatarList()).toHaveLength(82);
    expect(await media.loadHerbList()).toHaveLength(116);
    await media.loadAvatarList();
    expect(fetch.mock.calls.map((c) => c[0])).toEqual(['/avatars/manifest.json', '/herbs/manifest.json']);
  });

  it('fail with the HTTP status and keep nothing, so a later call fetches again', async () => {
    serve(404, null);
    await expect(media.loadAvatarList()).rejects.toBe('avatars manifest: HTTP 404');
    await expect(media.loadHerbList()).rejects.toBe('herbs manifest: HTTP 404');
    const fetch = serve(200, [{ id: 'lords/00' }]);
    expect(await media.loadAvatarList()).toEqual([{ id: 'lords/00' }]);
    expect(fetch).toHaveBeenCalledTimes(1);
  });

  it('find an entry by id, else the first', () => {
    const list = [{ id: 'lords/00' }, { id: 'lords/07', large: 'avatars/lords/07_x.png' }];
    expect(media.entryById(list, 'lords/07')).toBe(list[1]);
    expect(media.entryById(list, 'lords/99')).toBe(list[0]);
    expect(media.avatarPicture(list, '')).toBe('');
    expect(media.avatarPicture(list, 'lords/07')).toBe('https://updates.test:8443/updates/files/lobby_media/avatars/lords/07_x.png');
  });
});
