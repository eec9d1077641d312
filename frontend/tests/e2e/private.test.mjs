// Private messages against the built page: incoming letters and invitations with their
// toasts, opening and sending, accept and decline, read marks and the offline check, the
// upload, a peer's rename, the messages button and action, the window's place, scale, lock
// and list, the note, and hostile peer texts.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { SelfName, SelfPeer, eventually, openLobby, peer, player, room } from './support/lobby_world.mjs';
import { closeBrowser } from './support/page_fixture.mjs';

after(() => closeBrowser());

const T0 = new Date(2026, 5, 1, 12, 0, 0).getTime();
const me = { peer_id: SelfPeer, name: SelfName };
const online = [player(SelfName, 0), player('Ann', 2), player('Bob', 4), player('Troll', 7)];
const letter = (peerName, text, ts, over = {}) => ({
  peer: peerName,
  peer_id: peer(2),
  from_self: false,
  text,
  ts_ms: ts,
  peer_avatar_id: '',
  room_id: '',
  room_title: '',
  ...over,
});
// Echoes a send the way the native side answers it.
const SendEcho = {
  $fn: `(a) => ({ peer: a.toName, from_self: true, text: a.text.trim(), ts_ms: ${T0} + 500 + (window.__sent = (window.__sent || 0) + 1), peer_avatar_id: '', room_id: a.roomId || '', room_title: a.roomTitle || '' })`,
};

// Counts the notification sounds the page starts and the media elements it makes.
async function countSounds(page) {
  await page.addInitScript(() => {
    window.__sounds = 0;
    window.__mediaElements = 0;
    const Real = window.Audio;
    window.Audio = function (src) {
      window.__mediaElements++;
      return new Real(src);
    };
    const play = HTMLMediaElement.prototype.play;
    HTMLMediaElement.prototype.play = function () {
      if (!String(this.src).includes('notification')) return play.call(this);
      window.__sounds++;
      return Promise.resolve();
    };
  });
}

// The game hears of a conversation's letters once in this many ms at most, and a letter sounds
// after as long a spell without letters (LetterNoticeMs in src/dm/dm_store.js).
const LetterNoticeGap = 3000;

async function world({ answers = {}, storage, players = online, clock = true } = {}) {
  const w = await openLobby({
    players,
    storage,
    answers: {
      get_relations: { friends: ['Bob'], blacklist: ['Troll'] },
      game_chat_letter: null,
      get_private_history: [],
      lobby_send_private: SendEcho,
      get_note: '',
      put_note: null,
      ...answers,
    },
    beforeGoto: async (page) => {
      if (clock) await page.clock.install({ time: T0 });
      await countSounds(page);
      await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
    },
  });
  await eventually(async () => (await w.calls('get_relations')).length > 0, 'relations');
  const page = w.page;
  // The update step ends, so its overlay leaves.
  await w.emit('update:progress', { phase: 'done', current: 1, total: 1, file: '' });
  if (clock) await page.clock.runFor(500);
  await page.locator('.update-overlay').waitFor({ state: 'detached' });
  return Object.assign(w, {
    sounds: () => page.evaluate(() => window.__sounds),
    win: () => page.locator('.dm-window'),
    letterToast: () => page.locator('.dm-toast'),
    inviteToast: () => page.locator('.invite-toast'),
    badge: async () => ((await page.locator('.icon-badge').count()) ? w.text('.icon-badge') : null),
    tip: () => page.locator('.top-buttons .btn-icon').first().getAttribute('data-tip'),
    dialogs: () => w.texts('.dm-dialogs .dm-dialog-name'),
    msgs: () => w.texts('.dm-messages .dm-msg .dm-text'),
    input: () => page.getByRole('textbox', { name: 'Личный чат' }),
    typeAndSend: async (text) => {
      await page.getByRole('textbox', { name: 'Личный чат' }).fill(text);
      await page.getByRole('textbox', { name: 'Личный чат' }).press('Enter');
    },
    messagesButton: () => page.getByRole('button', { name: 'Личные сообщения' }),
    // A conversation's row by its pixel name.
    row: async (name) => {
      const i = (await w.texts('.dm-dialogs .dm-dialog-name')).indexOf(name);
      assert.ok(i >= 0, `no row ${name}`);
      return page.locator('.dm-dialog-row:has(.dm-dialog-name) .dm-dialog').nth(i);
    },
    panelBadge: async (name) => {
      const i = (await w.texts('.players-list .player-name')).indexOf(name);
      return page.locator('.players-list li .player-badge').nth(i);
    },
  });
}

test('a letter, by who sends it and where the player is', async () => {
  const w = await world();
  try {
    await w.emit('lobby:rooms', [room('r1', 0, SelfName, [me], { title: 'Мой стол' })]);
    await w.page.keyboard.press('Escape'); // the room aside: the lobby columns show
    const steps = [
      { what: 'blacklisted sender', send: letter('Troll', 'x', T0 + 1), letters: 0, sounds: 0, toast: false, badge: null },
      { what: 'no conversation open', send: letter('Ann', 'привет', T0 + 2), letters: 1, sounds: 1, toast: true, badge: '1' },
      {
        what: 'the open conversation',
        before: async () => {
          await w.letterToast().click();
          await w.win().waitFor();
        },
        send: letter('Ann', 'ещё', T0 + 3),
        letters: 1,
        sounds: 1,
        toast: false,
        badge: null,
      },
      {
        what: 'the same peer in room mode',
        before: () => w.page.locator('.dm-dialog-row').first().locator('.dm-dialog').click(),
        send: letter('Ann', 'в комнате', T0 + 4),
        letters: 1,
        sounds: 1,
        toast: true,
        badge: '1',
      },
      { what: 'another conversation', before: async () => (await w.row('Ann')).click(), send: letter('Bob', 'эй', T0 + 5), letters: 1, sounds: 1, toast: true, badge: '1' },
      {
        what: 'an invitation',
        before: () => w.page.locator('.dm-toast').click(),
        send: letter('Ann', 'Приглашаю в свою игру!', T0 + 6, { room_id: 'r9', room_title: 'Их стол' }),
        letters: 1,
        sounds: 1,
        toast: false,
        invite: true,
        badge: '1',
      },
    ];
    for (const s of steps) {
      // The game hears of a conversation once in its notice gap at most: each step after it.
      await w.page.clock.runFor(LetterNoticeGap);
      if (s.before) await s.before();
      const letters = (await w.calls('game_chat_letter')).length;
      const sounds = await w.sounds();
      await w.emit('lobby:private', s.send);
      await eventually(async () => (await w.calls('game_chat_letter')).length >= letters + s.letters || s.letters === 0, s.what);
      await w.page.clock.runFor(50);
      const calls = await w.calls('game_chat_letter');
      assert.equal(calls.length - letters, s.letters, `${s.what}: game letter`);
      if (s.letters) assert.deepEqual(calls.at(-1).args, { fromName: s.send.peer }, s.what);
      assert.equal((await w.sounds()) - sounds, s.sounds, `${s.what}: sound`);
      assert.equal(await w.letterToast().count(), s.toast ? 1 : 0, `${s.what}: letter toast`);
      if (s.toast) assert.equal(await w.text('.dm-toast .dm-toast-body'), `${s.send.peer}написал вам в личку`, s.what);
      assert.equal(await w.inviteToast().count(), s.invite ? 1 : 0, `${s.what}: invitation toast`);
      assert.equal(await w.badge(), s.badge, `${s.what}: badge`);
    }
    // The invitation shows as a card in Ann's conversation, its room gone from the lobby.
    await (await w.row('Ann')).click();
    assert.equal(await w.text('.dm-invite .invite-toast-actions'), 'Игра уже недоступна');
    assert.equal(await w.text('.invite-toast .btn-pill:first-child'), 'Игра уже недоступна');
    assert.equal(await w.page.locator('.invite-toast .btn-pill').first().isDisabled(), true);
  } finally {
    await w.close();
  }
});

test('the letter toast lasts 8 s after the latest letter; the invitation toast 45 s', async () => {
  const w = await world();
  try {
    // Paused: only runFor moves the page's time, so a loaded machine cannot shift the bounds. The
    // pause lies a second ahead: a time already past when the page gets the call is refused.
    await w.page.clock.pauseAt((await w.page.evaluate(() => Date.now())) + 1000);
    await w.emit('lobby:private', letter('Ann', 'раз', T0 + 1));
    await w.page.clock.runFor(5000);
    await w.emit('lobby:private', letter('Ann', 'два', T0 + 2));
    assert.equal(await w.letterToast().count(), 1, 'replaced');
    await w.page.clock.runFor(7900);
    assert.equal(await w.letterToast().count(), 1, 'still there 12.9 s after the first');
    await w.page.clock.runFor(200);
    assert.equal(await w.letterToast().count(), 0);
    await w.emit('lobby:private', letter('Ann', 'зову', T0 + 3, { room_id: 'r1', room_title: 'Стол' }));
    await w.page.clock.runFor(44_900);
    assert.equal(await w.inviteToast().count(), 1);
    await w.page.clock.runFor(200);
    assert.equal(await w.inviteToast().count(), 0);
  } finally {
    await w.close();
  }
});

test('accepting joins and turns every card of the room plain; declining answers one conversation', async () => {
  const w = await world({
    answers: { lobby_join_room: null, list_private_dialogs: [{ peer: 'Bob', last_ts_ms: T0 + 9 }, { peer: 'Ann', last_ts_ms: T0 + 1 }] },
  });
  try {
    const live = room('r1', 2, 'Ann', [{ peer_id: peer(2), name: 'Ann' }], { title: 'Стол Ann' });
    await w.emit('lobby:rooms', [live]);
    const invite = (from, ts) => letter(from, 'Приглашаю в свою игру!', ts, { room_id: 'r1', room_title: 'Стол Ann' });
    await w.emit('lobby:private', invite('Ann', T0 + 1));
    await w.emit('lobby:private', invite('Bob', T0 + 2));
    assert.equal(await w.text('.invite-toast .btn-pill:first-child'), 'Принять');
    // Decline from Bob's card: the text goes without room keys, only Bob's card turns plain.
    await w.page.locator('.invite-toast .btn-pill').nth(1).click();
    await eventually(async () => (await w.calls('lobby_send_private')).length === 1, 'decline sent');
    assert.deepEqual((await w.calls('lobby_send_private'))[0].args, { toName: 'Bob', text: 'Отклонил(а) приглашение в игру.' });
    assert.equal(await w.inviteToast().count(), 0);
    await w.messagesButton().click(); // the first conversation with unread letters
    await w.win().waitFor();
    assert.equal(await w.text('.dm-title-plaque'), 'Bob');
    assert.deepEqual(await w.msgs(), ['Приглашаю в свою игру!', 'Отклонил(а) приглашение в игру.']);
    await (await w.row('Ann')).click();
    assert.equal(await w.page.locator('.dm-invite').count(), 1, "Ann's card stays");
    // Accept from Ann's card in the window.
    await w.page.locator('.dm-invite .btn-pill').first().click();
    await eventually(async () => (await w.calls('lobby_join_room')).length === 1, 'joined');
    assert.deepEqual((await w.calls('lobby_join_room'))[0].args, { roomId: 'r1' });
    assert.equal(await w.page.locator('.dm-invite').count(), 0);
    assert.deepEqual(await w.msgs(), ['Приглашаю в свою игру!']);
  } finally {
    await w.close();
  }
});

test('opening a conversation: history merged once, list reloaded, sends and their failures', async () => {
  const history = [
    { from_self: false, text: 'зову', ts_ms: T0 + 10 },
    { from_self: true, text: 'иду', ts_ms: T0 + 20 },
  ];
  const w = await world({ answers: { get_private_history: { $hold: true }, list_private_dialogs: [{ peer: 'Ann', last_ts_ms: T0 + 30 }] } });
  try {
    await w.emit('lobby:rooms', [room('r1', 2, 'Ann', [{ peer_id: peer(2), name: 'Ann' }])]);
    await w.emit('lobby:private', letter('Ann', 'зову', T0 + 10, { room_id: 'r1', room_title: 'Стол' }));
    await w.emit('lobby:private', letter('Ann', 'позже', T0 + 40));
    const dialogsBefore = (await w.calls('list_private_dialogs')).length;
    const badgeOf = await w.panelBadge('Ann');
    await badgeOf.click();
    await w.win().waitFor();
    await eventually(async () => (await w.pending('get_private_history')) === 1, 'history asked');
    const asked = await w.calls('get_private_history');
    assert.deepEqual(asked.at(-1).args, { owner: SelfName, peer: 'Ann' });
    await w.settle('get_private_history', 0, { value: history });
    await eventually(async () => (await w.msgs()).length === 2, 'merged');
    assert.deepEqual(await w.msgs(), ['иду', 'позже'], 'the invitation keeps its room: a card, then the rest');
    assert.equal(await w.page.locator('.dm-invite').count(), 1);
    assert.equal(await w.badge(), null);
    // Again: the list reloads, the history does not.
    await w.page.locator('.dm-close').click();
    await badgeOf.click();
    await eventually(async () => (await w.calls('list_private_dialogs')).length === dialogsBefore + 2, 'list twice');
    assert.equal((await w.calls('get_private_history')).length, asked.length);
    // Sends: trimmed, spaces only send nothing, a refusal shows the error and puts the text back.
    await w.typeAndSend('   ');
    assert.equal(await w.input().inputValue(), '   ');
    await w.typeAndSend('  здравствуй  ');
    await eventually(async () => (await w.calls('lobby_send_private')).length === 1, 'sent');
    assert.deepEqual((await w.calls('lobby_send_private'))[0].args, { toName: 'Ann', text: 'здравствуй' });
    assert.equal(await w.input().inputValue(), '');
    await eventually(async () => (await w.msgs()).at(-1) === 'здравствуй', 'own line shown');
    await w.setAnswer('lobby_send_private', { $error: 'message must be 1..=600 bytes' });
    const long = 'ж'.repeat(301);
    await w.input().fill(long);
    assert.equal(await w.input().inputValue(), 'ж'.repeat(300), '600 bytes of Cyrillic');
    await w.input().press('Enter');
    await w.page.locator('.error-modal').waitFor();
    assert.equal(await w.text('.error-modal-body'), 'message must be 1..=600 bytes');
    assert.equal(await w.input().inputValue(), 'ж'.repeat(300), 'the text comes back');
  } finally {
    await w.close();
  }
});

test('read marks: the first start stores them, a later one counts the letters that came meanwhile', async () => {
  const dialogs = [
    { peer: 'Ann', last_ts_ms: T0 + 300 },
    { peer: 'Bob', last_ts_ms: T0 + 100 },
    { peer: SelfName, last_ts_ms: T0 + 50 },
  ];
  const first = await world({ answers: { list_private_dialogs: dialogs } });
  try {
    await eventually(
      () => first.page.evaluate((k) => localStorage.getItem(k), `dmRead:${SelfName}`),
      'marks stored',
    );
    const stored = JSON.parse(await first.page.evaluate((k) => localStorage.getItem(k), `dmRead:${SelfName}`));
    assert.deepEqual(stored, { Ann: T0 + 300, Bob: T0 + 100, [SelfName]: T0 + 50 });
    assert.equal((await first.calls('get_private_history')).length, 0);
    assert.equal(await first.badge(), null);
  } finally {
    await first.close();
  }
  const later = await world({
    storage: {
      [`dmRead:${SelfName}`]: JSON.stringify({ Ann: T0 + 100, Bob: T0 + 100 }),
      [`dmHidden:${SelfName}`]: JSON.stringify(['Ann']),
    },
    answers: {
      list_private_dialogs: dialogs,
      get_private_history: {
        $fn: `(a) => a.peer === 'Ann' ? [{from_self: false, text: 'a', ts_ms: ${T0 + 100}}, {from_self: false, text: 'b', ts_ms: ${T0 + 200}}, {from_self: true, text: 'c', ts_ms: ${T0 + 250}}, {from_self: false, text: 'd', ts_ms: ${T0 + 300}}] : []`,
      },
      sync_private_to_server: 0,
    },
  });
  try {
    await eventually(async () => (await later.badge()) === '2', 'two letters while away');
    assert.deepEqual((await later.calls('get_private_history')).map((c) => c.args), [{ owner: SelfName, peer: 'Ann' }]);
    assert.ok(later.consoleLines.includes(`info: [dm] письма без нас: Ann 2 шт. (отметка ${T0 + 100})`), later.consoleLines.join('\n'));
    assert.equal(await later.page.evaluate((k) => localStorage.getItem(k), `dmHidden:${SelfName}`), '[]', 'unhidden');
    // Reading the conversation raises its mark.
    await later.messagesButton().click();
    await later.win().waitFor();
    await eventually(
      async () => JSON.parse(await later.page.evaluate((k) => localStorage.getItem(k), `dmRead:${SelfName}`)).Ann === T0 + 300,
      'mark raised',
    );
  } finally {
    await later.close();
  }
});

test('an upload above 0 reloads the list and loads histories anew', async () => {
  const w = await world({
    answers: { sync_private_to_server: { $hold: true }, list_private_dialogs: [{ peer: 'Ann', last_ts_ms: T0 }] },
  });
  try {
    await w.messagesButton().click();
    await w.win().waitFor();
    await eventually(async () => (await w.calls('get_private_history')).length === 1, 'history');
    await w.page.locator('.dm-close').click();
    const lists = (await w.calls('list_private_dialogs')).length;
    await w.settle('sync_private_to_server', 0, { value: 3 });
    await eventually(async () => (await w.calls('list_private_dialogs')).length === lists + 1, 'reloaded');
    assert.ok(w.consoleLines.includes('info: [lobby] private cache backfilled to server: 3 msgs'));
    await w.messagesButton().click();
    await eventually(async () => (await w.calls('get_private_history')).length === 2, 'history again');
  } finally {
    await w.close();
  }
});

test('a rename merges conversation, unread count, read mark and hidden list; panel and card follow', async () => {
  const w = await world({
    storage: {
      [`dmRead:${SelfName}`]: JSON.stringify({ Old: T0 + 500, New: T0 + 100 }),
      [`dmHidden:${SelfName}`]: JSON.stringify(['Zed', 'Yan']),
    },
    answers: {
      list_private_dialogs: { $fn: `() => window.__renamed ? [{ peer: 'New', last_ts_ms: ${T0 + 20} }] : []` },
      get_relations: { $fn: `() => ({ friends: [window.__renamed ? 'New' : 'Old'], blacklist: [] })` },
    },
    players: [player(SelfName, 0), player('Old', 2)],
  });
  try {
    await w.emit('lobby:private', letter('Old', 'старое', T0 + 10));
    await w.emit('lobby:private', letter('New', 'новое', T0 + 20));
    await w.emit('lobby:private', letter('Old', 'ещё', T0 + 30));
    // Letters close together are taken together once the gathering wait is over.
    await eventually(async () => (await w.badge()) === '3', 'three unread');
    await w.page.evaluate(() => {
      window.__renamed = true;
    });
    await w.emit('lobby:players', [player(SelfName, 0), player('New', 2)]);
    await w.emit('lobby:nick_changed', { old_name: 'Old', new_name: 'New' });
    assert.equal(await w.badge(), '3');
    assert.equal(await w.tip(), 'Новые письма от: New');
    const marks = JSON.parse(await w.page.evaluate((k) => localStorage.getItem(k), `dmRead:${SelfName}`));
    assert.deepEqual(marks, { New: T0 + 500 });
    await w.messagesButton().click();
    await w.win().waitFor();
    assert.equal(await w.text('.dm-title-plaque'), 'New');
    assert.deepEqual(await w.msgs(), ['старое', 'новое', 'ещё']);
    await eventually(async () => JSON.stringify(await w.dialogs()) === '["New"]', 'one entry');
    // The friends list followed: the panel colours the new name, the card opens under it.
    await w.page.locator('.dm-plate-avatar-btn').click();
    await w.page.getByRole('dialog', { name: 'Об игроке' }).waitFor();
    assert.equal(await w.page.locator('.opp-plaque').nth(2).getAttribute('aria-label'), 'Убрать из друзей');
    // A hidden name renamed onto another hidden one stays once; equal names change nothing.
    const lists = (await w.calls('list_private_dialogs')).length;
    await w.emit('lobby:nick_changed', { old_name: 'Zed', new_name: 'Yan' });
    assert.deepEqual(JSON.parse(await w.page.evaluate((k) => localStorage.getItem(k), `dmHidden:${SelfName}`)), ['Yan']);
    await w.emit('lobby:nick_changed', { old_name: 'Yan', new_name: 'Yan' });
    await eventually(async () => (await w.calls('list_private_dialogs')).length === lists + 1, 'one reload');
  } finally {
    await w.close();
  }
});

test('89 letters at once from many peers: one sound, one toast, the conversations drawn twice at most', async () => {
  const w = await world({ clock: false, answers: { list_private_dialogs: [{ peer: 'Bob', last_ts_ms: T0 }] } });
  const { page } = w;
  try {
    await w.emit('lobby:private', letter('Bob', 'открой', T0));
    await w.letterToast().click();
    await w.win().waitFor();
    await eventually(async () => (await w.dialogs()).length === 1, 'the conversation with Bob');
    await eventually(async () => (await w.sounds()) === 1, 'the first letter sounds');
    // A quiet spell, so that the burst sounds as a burst of its own.
    await new Promise((quiet) => setTimeout(quiet, LetterNoticeGap + 100));
    const elements = await page.evaluate(() => window.__mediaElements);
    // Each letter in a task of its own, as the native side's events come; every change drawn
    // into the conversations counted.
    const draws = await page.evaluate(
      ([t0, peers]) =>
        new Promise((done) => {
          let draws = 0;
          const list = document.querySelector('.dm-dialogs');
          new MutationObserver(() => (draws += 1)).observe(list, { subtree: true, childList: true, characterData: true });
          const channel = new MessageChannel();
          let i = 0;
          channel.port1.onmessage = () => {
            const name = `Гость ${i % 30}`;
            window.__vormuScript.emit('lobby:private', { peer: name, peer_id: peers[i % 30], from_self: false, text: `${i}`, ts_ms: t0 + 1 + i, peer_avatar_id: '', room_id: '', room_title: '' });
            if (++i < 89) channel.port2.postMessage(0);
            else setTimeout(() => done(draws), 1000);
          };
          channel.port2.postMessage(0);
        }),
      [T0, Array.from({ length: 30 }, (_, i) => peer(100 + i))],
    );
    assert.equal(await w.badge(), '89');
    assert.equal((await w.dialogs()).length, 31);
    // The first letter at once, the others together: two commits, each with its glyphs after it.
    assert.ok(draws <= 4, `the conversations changed in ${draws} steps`);
    assert.equal(await w.sounds(), 2, 'one sound for the burst');
    assert.equal(await w.letterToast().count(), 1);
    assert.equal(await page.evaluate(() => window.__mediaElements), elements, 'no media element made for a sound');
  } finally {
    await w.close();
  }
});

test('the badge: 99+, blacklisted letters left out, the tooltip names who wrote', async () => {
  const w = await world({ clock: false });
  try {
    assert.equal(await w.tip(), 'Личные сообщения (Ctrl+M)');
    // Letters that follow one another closely are taken in together: the count shows once they are.
    for (let i = 0; i < 99; i++) await w.emit('lobby:private', letter('Ann', `${i}`, T0 + i));
    await eventually(async () => (await w.badge()) === '99', 'the badge at 99');
    await w.emit('lobby:private', letter('Troll', 'спам', T0 + 200));
    assert.equal(await w.badge(), '99');
    await w.emit('lobby:private', letter('Bob', 'эй', T0 + 300));
    await eventually(async () => (await w.badge()) === '99+', 'the badge at 99+');
    assert.equal(await w.tip(), 'Новые письма от: Ann, Bob');
    assert.equal(await w.page.locator('.btn-icon-unread').count(), 1);
  } finally {
    await w.close();
  }
});

test('the messages action: close, first unread, first entry, room mode, nothing; and the hotkey', async () => {
  const w = await world({
    answers: {
      list_private_dialogs: { $fn: `() => window.__dialogs || []` },
    },
  });
  const setDialogs = (d) => w.page.evaluate((x) => (window.__dialogs = x), d);
  try {
    await w.messagesButton().click();
    assert.equal(await w.win().count(), 0, 'nothing: no conversations, no room');
    await w.emit('lobby:rooms', [room('r1', 0, SelfName, [me], { title: 'Мой стол' })]);
    await w.page.keyboard.press('Control+m');
    await w.win().waitFor();
    assert.equal(await w.text('.dm-title-plaque'), 'Мой стол', 'room mode');
    await w.page.keyboard.press('Control+m');
    assert.equal(await w.win().count(), 0, 'closed');
    await setDialogs([{ peer: SelfName, last_ts_ms: 9 }, { peer: 'Ann', last_ts_ms: 8 }, { peer: 'Bob', last_ts_ms: 7 }]);
    await w.emit('lobby:private', letter('Bob', 'эй', T0 + 1)); // Bob on top, unread
    await w.emit('lobby:private', letter('Ann', 'привет', T0 + 2)); // Ann on top, unread
    await w.page.locator('.dm-toast').click(); // Ann read; the list now comes from the server
    await w.win().waitFor();
    await eventually(async () => JSON.stringify(await w.dialogs()) === '["Ann","Bob"]', 'server list');
    await w.messagesButton().click();
    assert.equal(await w.win().count(), 0);
    await w.messagesButton().click();
    assert.equal(await w.text('.dm-title-plaque'), 'Bob', 'the first with unread letters');
    await w.page.keyboard.press('Escape');
    await w.messagesButton().click();
    assert.equal(await w.text('.dm-title-plaque'), 'Ann', 'else the first entry');
  } finally {
    await w.close();
  }
});

test('room-chat mode: its lines are cut as the room screen cuts them, and it ends with its room', async () => {
  const w = await world();
  const ann = { peer_id: peer(2), name: 'Ann' };
  const ends = [
    { what: 'the room closes', rooms: [] },
    { what: 'the player leaves it', rooms: [room('r1', 2, 'Ann', [ann])] },
  ];
  try {
    for (const end of ends) {
      await w.emit('lobby:rooms', [room('r1', 2, 'Ann', [ann, me], { title: 'Их стол' })]);
      await w.page.keyboard.press('Control+m');
      await w.win().waitFor();
      assert.equal(await w.text('.dm-title-plaque'), 'Их стол', end.what);
      const sent = (await w.calls('lobby_send_chat')).length;
      // 600 bytes, the private input's limit: 597 characters once trimmed.
      await w.typeAndSend(`  ${'x'.repeat(299)}ё${'y'.repeat(297)}`);
      await eventually(async () => (await w.calls('lobby_send_chat')).length === sent + 1, 'room line sent');
      assert.deepEqual((await w.calls('lobby_send_chat')).at(-1).args, { text: `${'x'.repeat(299)}ё`, roomId: 'r1', lang: 'ru' }, end.what);

      await w.emit('lobby:rooms', end.rooms);
      await w.win().waitFor({ state: 'detached' });
      // The next room the player is in shows its screen, and the window stays shut.
      await w.emit('lobby:rooms', [...end.rooms, room('r2', 0, SelfName, [me], { title: 'Мой стол' })]);
      await w.page.locator('.main.main-with-room').waitFor();
      await w.page.clock.runFor(100);
      assert.equal(await w.win().count(), 0, `${end.what}: the window stays shut`);
      await w.emit('lobby:rooms', []);
    }
  } finally {
    await w.close();
  }
});

test('the window: default place, stored scale ignored, scale steps, drag limits, lock, off-screen place', async () => {
  const w = await world({ storage: { dmWindowScale: '2' }, answers: { list_private_dialogs: [{ peer: 'Ann', last_ts_ms: T0 }] } });
  const box = async () => w.page.evaluate(() => {
    const r = document.querySelector('.dm-window').getBoundingClientRect();
    return { x: r.x, y: r.y, w: r.width, h: r.height };
  });
  const stored = (k) => w.page.evaluate((key) => localStorage.getItem(key), k);
  try {
    await w.messagesButton().click();
    await w.win().waitFor();
    assert.deepEqual(await box(), { x: 450, y: 524, w: 1020, h: 436 });
    const ctl = (name) => w.page.locator(`.dm-win-ctl[aria-label="${name}"]`);
    for (let i = 0; i < 8; i++) await ctl('+').click();
    assert.equal(await stored('dmWindowScale'), '1.3');
    assert.deepEqual(await box(), { x: 450, y: 524, w: Math.round(1700 * 0.78), h: Math.round(726.48 * 0.78) }, 'place kept');
    for (let i = 0; i < 14; i++) await ctl('-').click();
    assert.equal(await stored('dmWindowScale'), '0.75');
    const { w: width } = await box();
    // Drags from the handle: right, left and up stop at the limits.
    const dragBy = async (dx, dy) => {
      const b = await box();
      const gx = b.x + 20 >= 0 ? b.x + 20 : b.x + b.w - 20;
      await w.page.mouse.move(gx, b.y + 6);
      await w.page.mouse.down();
      await w.page.mouse.move(gx + dx, b.y + 6 + dy, { steps: 4 });
      await w.page.mouse.up();
    };
    for (const [dx, dy, want] of [
      [5000, 0, { x: 1920 - 140 }],
      [-9000, 0, { x: -width + 140 }],
      [0, -5000, { y: 0 }],
      [0, 5000, { y: 1080 - 60 }],
    ]) {
      await dragBy(dx, dy);
      const b = await box();
      for (const [k, v] of Object.entries(want)) assert.equal(b[k], v, `${dx},${dy}`);
      assert.deepEqual(JSON.parse(await stored('dmWindowPos')), { x: b.x, y: b.y });
    }
    await dragBy(0, -5000);
    await w.page.getByRole('button', { name: 'Зафиксировать окно' }).click();
    assert.equal(await stored('dmWindowLock'), 'true');
    assert.equal(await w.page.locator('.dm-window.dm-locked').count(), 1);
    const before = await box();
    await dragBy(300, 300);
    assert.deepEqual(await box(), before, 'locked');
  } finally {
    await w.close();
  }
  const far = await world({ storage: { dmWindowPos: JSON.stringify({ x: 5000, y: 3000 }) }, answers: { list_private_dialogs: [{ peer: 'Ann', last_ts_ms: T0 }] } });
  try {
    await far.messagesButton().click();
    await far.win().waitFor();
    const r = await far.page.evaluate(() => document.querySelector('.dm-window').getBoundingClientRect().toJSON());
    assert.deepEqual([r.x, r.y], [1920 - 140, 1080 - 60], 'brought within reach');
  } finally {
    await far.close();
  }
});

test('the conversation list pages and moves its thumb', async () => {
  const many = Array.from({ length: 40 }, (_, i) => ({ peer: `P${String(i).padStart(2, '0')}`, last_ts_ms: T0 - i }));
  const w = await world({ answers: { list_private_dialogs: many }, clock: false });
  try {
    await w.messagesButton().click();
    await w.win().waitFor();
    const thumbTop = () => w.page.evaluate(() => parseFloat(document.querySelector('.dm-thumb').style.top));
    assert.equal(await thumbTop(), Math.round(163 * 0.6));
    const list = w.page.locator('.dm-dialogs');
    const visible = await list.evaluate((el) => el.clientHeight);
    await w.page.getByRole('button', { name: 'В конец списка' }).click();
    await eventually(async () => (await list.evaluate((el) => el.scrollTop)) === visible - 24, 'one page down');
    // Three presses in a row, faster than the smooth scroll: each still moves a whole page.
    await w.page.getByRole('button', { name: 'В конец списка' }).click({ clickCount: 3 });
    const end = await list.evaluate((el) => el.scrollHeight - el.clientHeight);
    const settles = (top, thumb, what) =>
      eventually(async () => (await list.evaluate((el) => el.scrollTop)) === top && (await thumbTop()) === thumb, what);
    await settles(end, Math.round((163 + 401) * 0.6), 'at the end');
    await w.page.getByRole('button', { name: 'В начало списка' }).click();
    const up = end - (visible - 24);
    await settles(up, Math.round((163 + (401 * up) / end) * 0.6), 'one page up');
  } finally {
    await w.close();
  }
});

test('the note: the local text at once, the server text only when non-empty and nothing typed', async () => {
  const w = await world({
    storage: { [`dmNote:${SelfName}:Ann`]: 'моё' },
    answers: { list_private_dialogs: [{ peer: 'Ann', last_ts_ms: T0 }, { peer: 'Bob', last_ts_ms: T0 - 1 }], get_note: { $hold: true } },
  });
  const note = () => w.page.getByRole('textbox', { name: 'Заметка' });
  const toggle = () => w.page.locator('.dm-note-toggle');
  try {
    await w.messagesButton().click();
    await w.win().waitFor();
    await toggle().click();
    assert.equal(await note().inputValue(), 'моё');
    await w.settle('get_note', 0, { value: 'с сервера' });
    await eventually(async () => (await note().inputValue()) === 'с сервера', 'server text');
    await toggle().click();
    await toggle().click();
    await note().fill('печатаю');
    await w.settle('get_note', 1, { value: 'поздно' });
    await w.page.waitForTimeout(100);
    assert.equal(await note().inputValue(), 'печатаю', 'typed text wins');
    assert.deepEqual((await w.calls('put_note')).at(-1).args, { owner: SelfName, peer: 'Ann', text: 'печатаю' });
    assert.equal(await w.page.evaluate((k) => localStorage.getItem(k), `dmNote:${SelfName}:Ann`), 'печатаю');
    await toggle().click();
    await toggle().click();
    await w.settle('get_note', 2, { value: '' });
    await w.page.waitForTimeout(100);
    assert.equal(await note().inputValue(), 'печатаю', 'an empty answer changes nothing');
    await w.page.locator('.dm-messages').click({ position: { x: 5, y: 5 } });
    assert.equal(await note().count(), 0, 'a press outside closes it');
  } finally {
    await w.close();
  }
});

test('hostile names and texts stay text', async () => {
  const evil = '<b>x</b><img src=x onerror=alert(1)>';
  const w = await world({
    answers: { list_private_dialogs: [{ peer: '__proto__', last_ts_ms: T0 }], get_note: evil },
    clock: false,
  });
  try {
    await w.emit('lobby:rooms', [room('r1', 2, 'Ann', [{ peer_id: peer(2), name: 'Ann' }], { title: evil })]);
    await w.emit('lobby:private', letter('__proto__', evil, T0 + 1));
    await w.emit('lobby:private', letter('constructor', evil, T0 + 2, { room_id: 'r1', room_title: evil }));
    await eventually(async () => (await w.badge()) === '2', 'both letters taken in');
    await w.page.locator('.dm-toast').dispatchEvent('click'); // beneath the invitation toast
    await w.win().waitFor();
    assert.equal(await w.text('.dm-title-plaque'), '__proto__ (не в сети)');
    assert.deepEqual(await w.msgs(), [evil]);
    await w.page.locator('.dm-note-toggle').click();
    await eventually(async () => (await w.page.getByRole('textbox', { name: 'Заметка' }).inputValue()) === evil, 'note');
    assert.equal(await w.page.locator('.dm-window b, .dm-window img[src="x"], .invite-toast b').count(), 0);
  } finally {
    await w.close();
  }
});
