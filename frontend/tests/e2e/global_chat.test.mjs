// The global chat against the built page: what it shows, whose line is whose, mentions and
// their toast, completion and sending. The page's clock is Playwright's, so the 12-hour
// window and the toast's 8 s are stepped, not waited for.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { SelfName, SelfPeer, closeBrowser, eventually, openLobby, peer, player } from './support/lobby_world.mjs';

const T0 = new Date(2026, 5, 1, 12, 0, 0).getTime();
const Hour = 3600_000;
const Mallory = player('Mallory', 5);
const EarlierSelf = peer(98);  // the own peer id of an earlier session
const players = [
  player(SelfName, 0),
  player('Ann', 1),
  player('Anna', 2),
  player('a.b*(c)', 3),
  player('Troll', 4),
  Mallory,
  player('Annet', 6),
  player('Zann', 7),
  player('Hannah', 8),
  player('Dan', 9),
  player('q'.repeat(40), 10),
];

let w;
let ts = T0 - Hour;
const nextTs = () => (ts += 1000);
before(async () => {
  w = await openLobby({
    players,
    answers: { get_relations: { friends: ['Ann'], blacklist: ['Troll'] } },
    storage: { [`ownPeerIds:${SelfName}`]: JSON.stringify([EarlierSelf]) },
    beforeGoto: (page) => page.clock.install({ time: T0 }),
  });
});
after(async () => {
  await w?.close();
  await closeBrowser();
});

const input = () => w.page.getByRole('textbox', { name: 'Сообщение в чат' });
const lines = () => w.texts('.chat-messages .msg');
const lineOf = (text) => w.byText('.chat-messages .msg', text, { exact: false });
async function say(line) {
  const ts_ms = line.ts_ms ?? nextTs();
  await w.chat({ from_peer_id: peer(1), from_name: 'Ann', ts_ms, ...line });
  return ts_ms;
}
const shownText = async (text) => (await lines()).find((l) => l.includes(text));

test('own lines go by peer id; a spoofed name from another online player stays theirs', async () => {
  const cases = [
    { what: 'own peer id', line: { from_peer_id: SelfPeer, from_name: SelfName, text: 'own @Борис' }, name: SelfName, mention: false },
    { what: 'own peer id of an earlier session', line: { from_peer_id: EarlierSelf, from_name: SelfName, text: 'replayed @Борис' }, name: SelfName, mention: false },
    { what: 'own name from an id that is not ours', line: { from_peer_id: peer(99), from_name: SelfName, text: 'posing @Борис' }, name: '?', mention: true },
    { what: 'an online name from another id', line: { from_peer_id: peer(97), from_name: 'ann', text: 'posing as Ann' }, name: '?', mention: false },
    { what: 'a line the launcher marks as sent by itself', line: { from_peer_id: peer(96), from_name: SelfName, own: true, text: 'mine @Борис' }, name: SelfName, mention: false },
    { what: 'spoofed own name', line: { from_peer_id: Mallory.peer_id, from_name: SelfName, text: 'spoof @Борис' }, name: 'Mallory', mention: true },
    { what: 'renamed online player', line: { from_peer_id: peer(1), from_name: 'Old', text: 'renamed' }, name: 'Ann', mention: false },
  ];
  for (const c of cases) {
    await say(c.line);
    const text = await eventually(() => shownText(c.line.text), c.what);
    assert.ok(text.slice(5).startsWith(`${c.name}:`), `${c.what}: ${text}`);
    assert.equal((await (await lineOf(c.line.text)).getAttribute('class')).includes('msg-mention'), c.mention, c.what);
  }
  // The spoofed line raised the toast under the sender's own name.
  assert.ok((await w.text('.mention-toast')).startsWith('Mallory'));
});

// Every player saw the ids of the player's earlier sessions, and a client picks its own: a peer
// online under one of them is that peer, in its lines and in the history lines under that id.
test('an earlier own id that a player online holds draws that player’s lines under its name', async () => {
  await w.emit('lobby:players', [...players, player('Жулик', 98)]);
  await say({ from_peer_id: EarlierSelf, from_name: 'Жулик', text: 'я жулик @Борис' });
  await say({ from_peer_id: EarlierSelf, from_name: SelfName, text: 'история @Борис' });
  for (const text of ['я жулик', 'история']) {
    const shown = await eventually(() => shownText(text), text);
    assert.ok(shown.slice(5).startsWith('Жулик:'), shown);
    assert.ok((await (await lineOf(text)).getAttribute('class')).includes('msg-mention'), text);
  }
  await w.emit('lobby:players', players);
});

test('mention test and splitter', async () => {
  const cases = [
    ['@БОРИС, привет', true, ['@БОРИС']],
    ['в конце @борис', true, ['@борис']],
    ['x@Борис тут', true, ['@Борис']],
    ['@Борисa latin', false, []],
    ['@Борисы кириллица', false, []],
    ['@Борис7 цифра', false, []],
    ['@Борис_ черта', false, []],
    ['@a.b*(c) и @axb', false, ['@a.b*(c)']],
    ['@Anna и @Ann и @annet', false, ['@Anna', '@Ann', '@annet']],
  ];
  for (const [text, mention, segments] of cases) {
    await say({ text });
    await eventually(() => shownText(text), text);
    const line = await lineOf(text);
    assert.equal((await line.getAttribute('class')).includes('msg-mention'), mention, text);
    assert.deepEqual(await w.read(line.locator('.chat-text .chat-name')), segments, text);
  }
});

test('the filter: language, the 12-hour window on the minute tick, blacklist, repeats', async () => {
  const edge = await say({ text: 'edge line', ts_ms: T0 - 12 * Hour + 30_000 });
  await say({ text: 'later line', ts_ms: T0 - 12 * Hour + 150_000 });
  await say({ text: 'english line', lang: 'en' });
  await say({ text: 'troll line', from_peer_id: peer(4), from_name: 'Troll' });
  await say({ text: 'repeat with new text', ts_ms: edge });
  const shown = await lines();
  assert.ok(shown.some((l) => l.includes('edge line')) && shown.some((l) => l.includes('later line')));
  for (const hidden of ['english line', 'troll line', 'repeat with new text'])
    assert.ok(!shown.some((l) => l.includes(hidden)), hidden);

  await w.page.getByRole('tab', { name: 'EN' }).click();
  await eventually(async () => (await lines()).some((l) => l.includes('english line')), 'EN');
  assert.ok(!(await lines()).some((l) => l.includes('later line')));
  assert.equal(await w.page.evaluate(() => localStorage.getItem('chatLang')), 'en');
  await w.page.getByRole('tab', { name: 'RU' }).click();

  await w.page.clock.fastForward(60_000);
  await eventually(async () => !(await lines()).some((l) => l.includes('edge line')), 'edge line ages out');
  assert.ok((await lines()).some((l) => l.includes('later line')));

  // Off the blacklist through the card, the line shows; back on, it hides again.
  await (await w.byText('.players-list li', 'Troll')).click();
  const plaque = (name) => w.page.getByRole('button', { name, exact: true });
  await plaque('Убрать из чёрного списка').click();
  await eventually(async () => (await lines()).some((l) => l.includes('troll line')), 'unblacklisted');
  await plaque('В чёрный список').click();
  await eventually(async () => !(await lines()).some((l) => l.includes('troll line')), 'blacklisted');
  await w.page.keyboard.press('Escape');
});

test('completion: six names in order, wrap, Tab and Enter, 32 vs 33, never after a letter', async () => {
  const field = input();
  const popup = w.page.getByRole('listbox', { name: '@' });
  const options = () => w.texts('.mention-item');
  await field.fill('');
  await field.pressSequentially('hi @an');
  await popup.waitFor();
  assert.deepEqual(await options(), ['@Ann', '@Anna', '@Annet', '@Zann', '@Hannah', '@Dan']);
  await field.press('ArrowUp');
  assert.equal(await w.text('.mention-item.active'), '@Dan');
  await field.press('ArrowDown');
  assert.equal(await w.text('.mention-item.active'), '@Ann');
  await field.press('ArrowDown');
  await field.press('Tab');
  assert.equal(await field.inputValue(), 'hi @Anna ');
  await popup.waitFor({ state: 'detached' });
  await field.pressSequentially('@ha');
  await field.press('Enter');
  assert.equal(await field.inputValue(), 'hi @Anna @Hannah ');
  assert.equal((await w.calls('lobby_send_chat')).length, 0);

  const q = 'q'.repeat(32);
  for (const [typed, shows] of [
    [`@${q}`, true],
    [`@${q}q`, false],
    ['x@an', false],
    ['@', false],
  ]) {
    await field.fill('');
    await field.pressSequentially(typed);
    assert.equal(await popup.isVisible(), shows, typed);
  }

  // A completion that would pass 300 characters is cut there, and the caret stays inside.
  await field.fill('');
  await field.fill('z'.repeat(290) + ' @qq');
  await field.press('End');
  await field.pressSequentially('q');
  await popup.waitFor();
  await field.press('Enter');
  const value = await field.inputValue();
  assert.equal(value.length, 300);
  assert.ok(value.endsWith('@' + 'q'.repeat(8)));
  await eventually(async () => (await field.evaluate((el) => el.selectionStart)) === 300, 'caret');
  await field.fill('');
});

test('sending: trimmed, never blank, to the global channel, and back in the field on failure', async () => {
  const field = input();
  await field.fill('   ');
  await field.press('Enter');
  assert.equal(await field.inputValue(), '   ');
  assert.equal((await w.calls('lobby_send_chat')).length, 0);

  await field.fill('  привет всем  ');
  await field.press('Enter');
  await eventually(async () => (await w.calls('lobby_send_chat')).length === 1, 'sent');
  assert.deepEqual((await w.calls('lobby_send_chat'))[0].args, { text: 'привет всем', roomId: null, lang: 'ru' });
  assert.equal(await field.inputValue(), '');

  await w.setAnswer('lobby_send_chat', { $error: 'net service not running — call lobby_start first' });
  await field.fill('не потеряется');
  await field.press('Enter');
  await eventually(async () => (await field.inputValue()) === 'не потеряется', 'text back');
  assert.ok(w.consoleLines.some((l) => l.includes('[lobby] chat send failed:')));
  await w.setAnswer('lobby_send_chat', null);
  await field.fill('');
});

test('the mention toast: one per line, not for the blacklist, 8 s, and the jump with its flash', async () => {
  const toast = w.page.locator('.mention-toast');
  await w.page.clock.fastForward(9000);
  await toast.waitFor({ state: 'detached' });

  await say({ from_peer_id: peer(4), from_name: 'Troll', text: 'troll @Борис' });
  await w.page.waitForTimeout(100);
  assert.equal(await toast.count(), 0, 'blacklisted sender');

  await say({ from_peer_id: peer(2), from_name: 'Anna', text: 'english @борис', lang: 'en' });
  await toast.waitFor();
  assert.equal(await w.text('.mention-toast'), 'Anna упомянул вас в чатеК сообщению');
  await say({ from_peer_id: peer(6), from_name: 'Annet', text: 'second @Борис' });
  await eventually(async () => (await w.text('.mention-toast')).startsWith('Annet'), 'replaced');
  await w.page.clock.fastForward(7000);
  assert.equal(await toast.count(), 1);
  await w.page.clock.fastForward(1100);
  await toast.waitFor({ state: 'detached' });

  await say({ from_peer_id: peer(2), from_name: 'Anna', text: 'jump to me @Борис', lang: 'en' });
  await toast.click();
  const flashed = w.page.locator('.chat-messages .msg.msg-flash');
  await flashed.waitFor();
  assert.ok((await w.text('.chat-messages .msg.msg-flash')).includes('jump to me'));
  assert.equal(await w.page.getByRole('tab', { name: 'EN' }).getAttribute('aria-selected'), 'true');
  await w.page.clock.fastForward(2300);
  await flashed.waitFor({ state: 'detached' });
  await w.page.getByRole('tab', { name: 'RU' }).click();
});

test('a full channel keeps the newest 200 lines', async () => {
  const base = T0 + Hour; // newer than every line so far
  await w.page.evaluate(
    ([b, p]) => {
      for (let i = 0; i < 201; i += 1)
        window.__vormuScript.emit('lobby:chat', { room_id: null, from_peer_id: p, from_name: 'Dan', from_avatar_id: '', lang: 'ru', text: `bulk ${i}`, ts_ms: b + i });
    },
    [base, peer(9)],
  );
  await eventually(async () => (await lines()).some((l) => l.includes('bulk 200')), 'bulk');
  const keys = await w.page.$$eval('.chat-messages .msg', (els) => els.map((el) => el.dataset.entryKey));
  assert.equal(keys.length, 200);
  assert.deepEqual([keys[0], keys.at(-1)], [`${base + 1}-${peer(9)}`, `${base + 200}-${peer(9)}`]);

  // Only the lines near the view are drawn; the others keep their height, so the list is as
  // long as before wherever it is scrolled, and every line in view reads as it should.
  const squash = (l) => l.replace(/\s+/g, '');
  const list = w.page.locator('.chat-messages');
  const state = () =>
    list.evaluate((el) => {
      const box = el.getBoundingClientRect();
      const lines = Array.from(el.querySelectorAll('.msg'));
      const inView = lines.filter((l) => {
        const r = l.getBoundingClientRect();
        return r.bottom > box.top && r.top < box.bottom;
      });
      return {
        height: el.scrollHeight,
        drawn: lines.filter((l) => l.querySelector('.bitmap-char')).length,
        inViewBlank: inView.filter((l) => !l.querySelector('.bitmap-char')).length,
        firstInView: inView[0] && inView[0].dataset.entryKey,
      };
    });
  const atBottom = await state();
  assert.ok(atBottom.drawn > 0 && atBottom.drawn < 100, `${atBottom.drawn} lines drawn`);
  // The lines are drawn by the list's own scroll handler, before the frame is painted; this
  // listener comes after it. (Frame callbacks run on the test's clock, not with the frames.)
  const scrollTo = (top) =>
    list.evaluate((el, t) => new Promise((done) => {
      el.addEventListener('scroll', () => done(), { once: true });
      el.scrollTop = t;
    }), top);
  for (const top of [0, atBottom.height / 2, atBottom.height]) {
    await scrollTo(top);
    const now = await state();
    assert.deepEqual([now.height, now.inViewBlank], [atBottom.height, 0], `scrolled to ${top}`);
    assert.ok(now.drawn < 100, `${now.drawn} lines drawn at ${top}`);
  }
  await scrollTo(0);
  const first = await w.text(`.chat-messages .msg[data-entry-key="${keys[0]}"]`);
  assert.ok(squash(first).endsWith('Dan:bulk1'), first);
  await scrollTo(atBottom.height);
});

test('a line drawn again at another height than its box keeps the view where it was', async () => {
  // As in an engine without scroll anchoring of its own: the list keeps its view itself.
  await w.page.addStyleTag({ content: '.chat-messages { overflow-anchor: none; }' });
  const list = w.page.locator('.chat-messages');
  await list.evaluate((el) => new Promise((done) => {
    el.addEventListener('scroll', () => done(), { once: true });
    el.scrollTop = el.scrollHeight / 2;
  }));
  // A name long enough to wrap each of Dan's lines; the lines far from the view keep their
  // boxes, one row high, until they come near.
  const long = 'Dan' + 'n'.repeat(36);
  await w.emit('lobby:players', players.map((p) => (p.name === 'Dan' ? { ...p, name: long } : p)));
  await eventually(async () => (await lines()).some((l) => l.includes(long)), 'the new name');
  const step = await list.evaluate((el) => new Promise((done) => {
    const height = el.scrollHeight;
    el.scrollTop -= el.clientHeight / 2;
    const top = el.scrollTop;
    const first = Array.from(el.children).find((l) => l.offsetTop + l.offsetHeight > top);
    const offset = first.offsetTop - top;
    el.addEventListener('scroll', () => {
      const again = Array.from(el.children).find((l) => l.dataset.entryKey === first.dataset.entryKey);
      done({ grew: el.scrollHeight - height, moved: again.offsetTop - el.scrollTop - offset });
    }, { once: true });
  }));
  assert.ok(step.grew > 0, `the list grew by ${step.grew}`);
  assert.equal(step.moved, 0);
  await w.emit('lobby:players', players);
  await list.evaluate((el) => (el.scrollTop = el.scrollHeight));
});

test('a jump from the room screen: to a line 100 lines up, once, with the language stored', async () => {
  await w.emit('lobby:rooms', [{ room_id: 'r1', host_id: peer(1), host_name: 'Ann', title: 'Стол', max_players: 4, members: [{ peer_id: peer(1), name: 'Ann' }, { peer_id: SelfPeer, name: SelfName }], settings: {} }]);
  await w.page.locator('.main.main-with-room').waitFor();
  assert.equal(await w.page.evaluate(() => localStorage.getItem('chatLang')), 'ru');
  const base = T0 + 2 * Hour;
  const target = `${base}-${peer(2)}`;
  await say({ from_peer_id: peer(2), from_name: 'Anna', text: 'far up @Борис', lang: 'en', ts_ms: base });
  await w.page.evaluate(
    ([b, p]) => {
      for (let i = 1; i <= 100; i += 1)
        window.__vormuScript.emit('lobby:chat', { room_id: null, from_peer_id: p, from_name: 'Dan', from_avatar_id: '', lang: 'en', text: `after ${i}`, ts_ms: b + i });
    },
    [base, peer(9)],
  );
  await w.page.locator('.mention-toast').click();
  const line = w.page.locator(`.chat-messages .msg[data-entry-key="${target}"]`);
  await line.waitFor();
  // The list's smooth scroll ends with the line inside the list's box.
  await eventually(
    () =>
      line.evaluate((el) => {
        const box = el.getBoundingClientRect();
        const list = el.closest('.chat-messages').getBoundingClientRect();
        return box.top >= list.top && box.bottom <= list.bottom;
      }),
    'the line in view',
  );
  assert.equal(await w.page.evaluate(() => localStorage.getItem('chatLang')), 'en');

  // Back to the room and aside again: the chat keeps the language the player chose since.
  await w.page.getByRole('tab', { name: 'RU' }).click();
  await w.page.getByRole('button', { name: 'Вернуться в комнату' }).click();
  await w.putAside();
  await w.page.locator('.chat-messages .msg').first().waitFor();
  await w.page.waitForTimeout(200);
  assert.equal(await w.page.getByRole('tab', { name: 'RU' }).getAttribute('aria-selected'), 'true');
  assert.equal(await w.page.locator('.chat-messages .msg-flash').count(), 0);
  assert.equal(await w.page.evaluate(() => localStorage.getItem('chatLang')), 'ru');
  await w.emit('lobby:rooms', []);
});

test('a jump to a line that has left the buffer shows the bottom of its language', async () => {
  const base = T0 + 3 * Hour;
  await say({ from_peer_id: peer(2), from_name: 'Anna', text: 'gone soon @Борис', lang: 'en', ts_ms: base });
  await w.page.locator('.mention-toast').waitFor();
  // 200 newer lines push it out of the channel's buffer (the Russian ones too).
  await w.page.evaluate(
    ([b, p]) => {
      for (let i = 1; i <= 200; i += 1)
        window.__vormuScript.emit('lobby:chat', { room_id: null, from_peer_id: p, from_name: 'Dan', from_avatar_id: '', lang: 'en', text: `later ${i}`, ts_ms: b + i });
    },
    [base, peer(9)],
  );
  await w.page.locator('.mention-toast').click();
  await eventually(async () => (await lines()).some((l) => l.includes('later 200')), 'the English lines');
  await eventually(
    () => w.page.$eval('.chat-messages', (el) => el.scrollTop > 0 && el.scrollHeight - el.scrollTop - el.clientHeight < 2),
    'the list at its bottom',
    3000,
  );
  assert.equal(await w.page.locator('.chat-messages .msg-flash').count(), 0);
  await w.page.getByRole('tab', { name: 'RU' }).click();
});

// A glyph box with a style of its own is an entry of its own in WebKit's style cache, kept a
// minute after the box has gone: the lobby's boxes share their rules, and still draw their glyphs.
test('the lobby’s glyph boxes carry no style of their own and share the rules of their glyph', async () => {
  // Newer than the 200 Russian lines of the tests before, which the channel keeps.
  await say({ text: 'ж'.repeat(40) + ' общие правила', ts_ms: T0 + 2 * Hour });
  await eventually(() => shownText('общие правила'), 'the line');
  const boxes = await w.page.evaluate(() => {
    const all = Array.from(document.querySelectorAll('.bitmap-char, .bitmap-space'));
    const line = Array.from(document.querySelectorAll('.chat-messages .msg')).at(-1);
    const zh = Array.from(line.querySelectorAll('.chat-text .bitmap-char')).slice(0, 40);
    return {
      all: all.length,
      styled: all.filter((el) => el.hasAttribute('style')).length,
      zhLooks: new Set(zh.map((el) => el.className)).size,
      zhWidth: getComputedStyle(zh[0]).width,
    };
  });
  assert.ok(boxes.all > 100, JSON.stringify(boxes));
  assert.equal(boxes.styled, 0, JSON.stringify(boxes));
  assert.equal(boxes.zhLooks, 1, JSON.stringify(boxes));
  assert.notEqual(boxes.zhWidth, 'auto');
});
