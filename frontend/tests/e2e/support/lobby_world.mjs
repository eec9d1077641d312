// A signed-in player in the lobby of the built page: the scripted bridge answers the frame's
// start-up, the lobby entry succeeds, and "lobby:self" arrives. Helpers read pixel text back
// and feed the lobby events.
import { eventually, updateDone } from './frame_world.mjs';
import { openPage } from './page_fixture.mjs';
import { readPixelText } from '../../support/pixel_text.js';

export { eventually };

export const SelfPeer = 'a0000000-0000-4000-8000-000000000001';
export const SelfName = 'Борис';
export const peer = (n) => `b0000000-0000-4000-8000-${String(n).padStart(12, '0')}`;
export const profile = {
  id: 1,
  name: SelfName,
  landName: 'Удел',
  avatarId: 'lords/03',
  flagColor1: 0,
  flagColor2: 1,
  flagSign: 2,
  difficulty: 6,
  email: null,
  createdAt: 1,
  updatedAt: 1,
};

export const player = (name, n, over = {}) => ({
  peer_id: n === 0 ? SelfPeer : peer(n),
  name,
  avatar_id: 'lords/01',
  flag_color1: 1,
  flag_color2: 2,
  flag_sign: 3,
  ...over,
});

export const room = (id, hostN, hostName, members, over = {}) => ({
  room_id: id,
  host_id: hostN === 0 ? SelfPeer : peer(hostN),
  host_name: hostName,
  title: `Room ${id}`,
  max_players: 2,
  members,
  settings: {},
  ...over,
});

export function lobbyAnswers(over = {}) {
  return {
    get_profile: profile,
    account_cached: { account_id: 'acc-1', nick: SelfName },
    get_install_info: { root: '/games', needs_choice: false },
    check_and_update: updateDone,
    install_dir: '/games',
    frontend_ready: null,
    lobby_start: profile,
    lobby_stop: null,
    get_relations: { friends: [], blacklist: [] },
    list_private_dialogs: [],
    sync_private_to_server: 0,
    get_friend_count: 3,
    get_peer_profile: null,
    lobby_send_chat: null,
    lobby_join_room: null,
    set_relation: null,
    list_autosaves: [],
    lobby_update_self_profile: null,
    account_logout: null,
    quit_app: null,
    'window.startDrag': null,
    ...over,
  };
}

// Glyph boxes read back; plain text where an element draws none.
const ReadText = `(el) => (el.querySelector('.bitmap-char, .bitmap-space') ? (${readPixelText})(el) : el.textContent)`;


// Opens the page and brings the player into the lobby.
export async function openLobby({ answers = {}, storage, beforeGoto, players = [player(SelfName, 0)] } = {}) {
  const w = await openPage({ answers: lobbyAnswers(answers) }, { storage, beforeGoto });
  try {
    await eventually(async () => (await w.frameState()) === 'connecting', 'connecting');
    await w.emit('lobby:self', { peer_id: SelfPeer, name: SelfName });
    await eventually(async () => (await w.frameState()) === 'lobby', 'lobby');
    await w.page.locator('.update-overlay').waitFor({ state: 'detached' });
    if (players) await w.emit('lobby:players', players);
  } catch (err) {
    await w.close();
    throw err;
  }
  const { page } = w;
  return Object.assign(w, {
    // Pixel text under each element of a selector, in document order.
    texts: (selector) => page.$$eval(selector, (els, src) => els.map((el) => (0, eval)(src)(el)), ReadText),
    text: (selector) => page.$eval(selector, (el, src) => (0, eval)(src)(el), ReadText),
    setAnswer: (name, answer) => page.evaluate(([n, a]) => window.__vormuScript.setAnswer(n, a), [name, answer]),
    pending: (name) => page.evaluate((n) => window.__vormuScript.pending(n), name),
    chat: (line) => w.emit('lobby:chat', { room_id: null, from_avatar_id: '', lang: 'ru', ...line }),
  });
}
