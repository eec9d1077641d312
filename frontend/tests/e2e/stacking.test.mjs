// What floats over what, against the built page: a letter or an invitation that arrives while
// the settings dialog or the turn sound editor is open lies above it and takes its own click.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { SelfName, openLobby, peer, player, room } from './support/lobby_world.mjs';
import { closeBrowser } from './support/page_fixture.mjs';
import { eventually, openSettingsWorld } from './support/settings_world.mjs';

after(() => closeBrowser());

const letter = (over = {}) => ({
  peer: 'Ann',
  peer_id: peer(2),
  from_self: false,
  text: 'привет',
  ts_ms: Date.now(),
  peer_avatar_id: '',
  room_id: '',
  room_title: '',
  ...over,
});

// Whether the element at the centre of `selector`'s first match lies inside it.
const onTop = (page, selector) =>
  page.$eval(selector, (el) => {
    const r = el.getBoundingClientRect();
    return el.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
  });

test('a toast over the settings dialog and the turn sound editor is on top and takes its click', async () => {
  const under = [
    { what: 'settings dialog', open: (w) => w.openSettings() },
    { what: 'turn sound editor', open: (w) => w.openEditor() },
  ];
  const toasts = [
    {
      what: 'letter toast',
      send: letter(),
      target: '.dm-toast',
      // The conversation opens.
      done: async (w) => {
        await w.page.locator('.dm-window').waitFor();
        assert.deepEqual(await w.texts('.dm-window .dm-title-plaque'), ['Ann (не в сети)']);
      },
    },
    {
      what: 'invitation toast',
      send: letter({ text: 'Приглашаю в свою игру!', room_id: 'r7', room_title: 'Их стол' }),
      target: '.invite-toast .btn-pill:first-child:not([disabled])',
      // Its accept button joins the room.
      done: (w) => eventually(async () => (await w.calls('lobby_join_room')).length === 1, 'join'),
    },
  ];
  for (const u of under)
    for (const t of toasts) {
      const what = `${t.what} over the ${u.what}`;
      const w = await openSettingsWorld({
        answers: { game_chat_letter: null, get_private_history: [], get_note: '' },
      });
      try {
        await w.emit('lobby:rooms', [room('r7', 2, 'Ann', [{ peer_id: peer(2), name: 'Ann' }])]);
        await u.open(w);
        await w.emit('lobby:private', t.send);
        await w.page.locator(t.target).waitFor();
        assert.equal(await onTop(w.page, t.target), true, what);
        await w.page.locator(t.target).click();
        await t.done(w);
        assert.equal(await w.dialog.count(), 1, `${what}: the settings dialog stays open`);
      } finally {
        await w.close();
      }
    }
});

test('the hover card of a chat name lies above the private window', async () => {
  const w = await openLobby({
    players: [player(SelfName, 0), player('Ann', 2)],
    answers: { game_chat_letter: null, get_private_history: [], get_note: '' },
  });
  try {
    for (let i = 0; i < 5; i += 1) await w.chat({ from_peer_id: peer(2), from_name: 'Ann', text: `line ${i}`, ts_ms: Date.now() - 1000 + i });
    const name = w.page.locator('.chat-messages .msg > .chat-name').last();
    await name.waitFor();
    // The window's top edge just under the name, where the card hangs.
    const at = await name.boundingBox();
    await w.page.evaluate((pos) => localStorage.setItem('dmWindowPos', JSON.stringify(pos)), {
      x: Math.round(at.x - 200),
      y: Math.round(at.y + at.height + 40),
    });
    await w.emit('lobby:private', letter());
    await w.page.locator('.dm-toast').click();
    await w.page.locator('.dm-window').waitFor();
    await name.hover();
    await w.page.locator('.opp-mini').waitFor();
    const card = await w.page.locator('.opp-mini').boundingBox();
    const win = await w.page.locator('.dm-window').boundingBox();
    const point = [card.x + card.width / 2, card.y + card.height - 10];
    assert.ok(point[0] > win.x && point[1] > win.y && point[0] < win.x + win.width, 'the card reaches over the window');
    // The card lets the pointer through; were it solid, it would be what lies at a point it
    // shares with the window.
    const top = await w.page.evaluate(
      ([x, y]) => {
        const mini = document.querySelector('.opp-mini');
        mini.style.pointerEvents = 'auto';
        return mini.contains(document.elementFromPoint(x, y));
      },
      point,
    );
    assert.equal(top, true);
  } finally {
    await w.close();
  }
});
