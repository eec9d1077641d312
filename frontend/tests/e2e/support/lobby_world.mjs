// A signed-in player in the lobby of the built page: the scripted bridge answers the frame's
// start-up, the lobby entry succeeds, and "lobby:self" arrives. Helpers read pixel text back
// and feed the lobby events.
import { eventually, startup } from './frame_world.mjs';
import { closeBrowser, openPage } from './page_fixture.mjs';
import { readPixelText } from '../../support/pixel_text.js';

export { closeBrowser, eventually };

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

// The frame's quiet start-up with a stored account, and the lobby's commands answered.
export function lobbyAnswers(over = {}) {
  return startup({
    account_cached: { account_id: 'acc-1', nick: SelfName },
    get_profile: profile,
    lobby_start: profile,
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
    ...over,
  }).answers;
}

// Glyph boxes read back; plain text where an element draws none.
const ReadText = `(el) => (el.querySelector('.bitmap-char, .bitmap-space') ? (${readPixelText})(el) : el.textContent)`;

// Opens the page and brings the player into the lobby; `connecting(w)` runs while the lobby is
// connected to, under the splash.
export async function openLobby({ answers = {}, storage, beforeGoto, connecting, players = [player(SelfName, 0)] } = {}) {
  const w = await openPage({ answers: lobbyAnswers(answers) }, { storage, beforeGoto });
  try {
    await eventually(async () => (await w.frameState()) === 'connecting', 'connecting');
    if (connecting) await connecting(w);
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
    // The texts under each element a locator finds.
    read: (locator) => locator.evaluateAll((els, src) => els.map((el) => (0, eval)(src)(el)), ReadText),
    // The element of a selector whose text is `text` (or contains it, with exact false).
    byText: async (selector, text, { exact = true } = {}) => {
      const found = await eventually(async () => {
        const all = await page.$$eval(selector, (els, src) => els.map((el) => (0, eval)(src)(el)), ReadText);
        const i = all.findIndex((t) => (exact ? t === text : t.includes(text)));
        return i < 0 ? null : { i };
      }, `${selector} with ${text}`);
      return page.locator(selector).nth(found.i);
    },
    setAnswer: (name, answer) => page.evaluate(([n, a]) => window.__vormuScript.setAnswer(n, a), [name, answer]),
    pending: (name) => page.evaluate((n) => window.__vormuScript.pending(n), name),
    // Puts the current room's screen aside (it shows once the rooms event lists us).
    putAside: async () => {
      await eventually(async () => (await page.locator('.main.main-with-room').count()) === 1, 'room screen');
      await page.keyboard.press('Escape');
      await eventually(async () => (await page.locator('.main.main-with-room').count()) === 0, 'put aside');
    },
    chat: (line) => w.emit('lobby:chat', { room_id: null, from_avatar_id: '', lang: 'ru', ...line }),
  });
}
