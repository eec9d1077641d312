import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installScriptedBridge } from '../../tests/support/scripted_bridge.js';
import { resetPageState } from '../../tests/support/page_state.js';
import { quit } from '../frame.js';
import { lobbyStore } from '../lobby_store.js';
import { IdentityWriteMs, flushPeerIdentities, learnIdentities, loadRelations, peopleStore, registerIdentityNames } from './people.js';

const player = (name, avatar_id = `av-${name}`) => ({ peer_id: `id-${name}`, name, avatar_id, flag_color1: 1, flag_color2: 2, flag_sign: 3 });
const line = (from_name, ts_ms) => ({ from_peer_id: `id-${from_name}`, from_name, from_avatar_id: '', room_id: null, text: 'hi', ts_ms, lang: 'ru' });
const stored = () => JSON.parse(localStorage.getItem('peerIdentityCache') ?? '{}');

describe('peer identity cache', () => {
  let writes;
  let releaseNames;
  beforeEach(async () => {
    vi.useFakeTimers();
    localStorage.clear();
    peopleStore.reset();
    lobbyStore.dispatch({ type: 'reset' });
    installScriptedBridge({ answers: { get_relations: { friends: ['Friend'], blacklist: [] } } });
    const setItem = Storage.prototype.setItem;
    writes = 0;
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(function (key, value) {
      if (key === 'peerIdentityCache') writes += 1;
      return setItem.call(this, key, value);
    });
    releaseNames = registerIdentityNames(() => ['Letter']);
  });
  afterEach(() => {
    flushPeerIdentities();
    releaseNames();
    vi.restoreAllMocks();
    vi.useRealTimers();
    resetPageState();
  });

  it('keeps friends, conversations and senders of held lines, and drops strangers once the relations are known', async () => {
    // An old cache from a long evening: a stranger who has gone, and a friend offline now.
    localStorage.setItem('peerIdentityCache', JSON.stringify({ Gone: { avatar_id: 'g' }, Friend: { avatar_id: 'f' } }));
    peopleStore.set({ identities: new Map(Object.entries(stored())) });
    lobbyStore.dispatch({ type: 'chat', payload: line('Talker', 1) });
    const online = [player('Talker'), player('Letter'), player('Stranger')];

    // Before the relation lists come a friend's entry cannot be told from a stranger's: none go.
    learnIdentities(online);
    vi.advanceTimersByTime(IdentityWriteMs);
    expect(Object.keys(stored()).sort()).toEqual(['Friend', 'Gone', 'Letter', 'Talker']);

    await loadRelations('Me');
    learnIdentities([...online, player('Other')]);
    vi.advanceTimersByTime(IdentityWriteMs);
    expect(Object.keys(stored()).sort()).toEqual(['Friend', 'Letter', 'Talker']);
    expect(peopleStore.get().identities.has('Stranger')).toBe(false);
  });

  it('writes at most once every few seconds, and at once when the page is hidden or goes', () => {
    lobbyStore.dispatch({ type: 'chat', payload: line('A', 1) });
    lobbyStore.dispatch({ type: 'chat', payload: line('B', 2) });
    for (let i = 0; i < 20; i++) learnIdentities([player('A', `a${i}`), player('B', `b${i}`)]);
    expect(writes).toBe(0);
    vi.advanceTimersByTime(IdentityWriteMs);
    expect(writes).toBe(1);
    expect(stored().A.avatar_id).toBe('a19');

    learnIdentities([player('A', 'later')]);
    window.dispatchEvent(new Event('pagehide'));
    expect(writes).toBe(2);
    expect(stored().A.avatar_id).toBe('later');
    vi.advanceTimersByTime(IdentityWriteMs);
    expect(writes).toBe(2);

    learnIdentities([player('B', 'hidden')]);
    vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
    document.dispatchEvent(new Event('visibilitychange'));
    expect(stored().B.avatar_id).toBe('hidden');
  });

  it('is written before the menu\'s quit reaches the native side', async () => {
    lobbyStore.dispatch({ type: 'chat', payload: line('A', 1) });
    learnIdentities([player('A', 'before')]);
    vi.advanceTimersByTime(IdentityWriteMs);
    learnIdentities([player('A', 'just before quitting')]);
    let atQuit = null;
    installScriptedBridge({ answers: { quit_app: () => ((atQuit = stored().A?.avatar_id), null) } });
    await quit();
    expect(atQuit).toBe('just before quitting');
  });
});
