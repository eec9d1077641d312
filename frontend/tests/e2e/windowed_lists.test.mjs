// The lobby's windowed lists (the global chat, the players panel, the rooms list and the room chat) against the built page:
// a list scrolled up and then made taller or shorter by the window draws every entry in view
// before the frame is painted, and the chat's line boxes keep the heights their lines have at
// the list's present width, also after a width change made while the other language showed.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { SelfName, SelfPeer, closeBrowser, eventually, openLobby, peer, player, room } from './support/lobby_world.mjs';

const Small = { width: 1280, height: 720 };
const Large = { width: 2560, height: 1440 };
const Chat = '.chat-messages';
const Players = '.players-list';
const Rooms = '.games-list';
const RoomCount = 3000;

// A lobby that one peer flooded with rooms.
const floodRooms = Array.from({ length: RoomCount }, (_, i) => {
  const host = { peer_id: peer(1000 + i), name: `Хозяин ${i}` };
  return room(`r0000000-0000-4000-8000-${String(i).padStart(12, '0')}`, 1000 + i, host.name, [host], { title: `Комната ${i}` });
});

let w;
before(async () => {
  w = await openLobby({ players: [player(SelfName, 0), ...Array.from({ length: 150 }, (_, i) => player(`Игрок ${i + 1}`, i + 1))] });
  await w.page.setViewportSize(Small);
  // A full channel, 150 lines in Russian and 50 in English, of one to fifteen words, so that how many rows each takes depends on the width.
  const now = await w.page.evaluate(() => Date.now());
  await w.page.evaluate(
    ([t0, peers]) => {
      for (let i = 0; i < 200; i += 1)
        window.__vormuScript.emit('lobby:chat', {
          room_id: null,
          from_peer_id: peers[i % peers.length],
          from_name: `Игрок ${(i % peers.length) + 1}`,
          from_avatar_id: '',
          lang: i % 4 === 3 ? 'en' : 'ru',
          text: `${i} ` + 'слово '.repeat(1 + (i % 15)),
          ts_ms: t0 - 200_000 + i * 1000,
        });
    },
    [now, Array.from({ length: 7 }, (_, i) => peer(i + 1))],
  );
  await eventually(() => w.page.$$eval(`${Chat} .msg`, (els) => els.length === 150), 'the Russian lines');
  await w.emit('lobby:rooms', floodRooms);
  await eventually(() => w.page.$$eval(`${Rooms} > li`, (els, n) => els.length === n, RoomCount), 'the rooms');
});
after(async () => {
  await w?.close();
  await closeBrowser();
});

// The entries of a list that lie in its view, and how many of them are drawn without a glyph.
const ReadView = `(el) => {
  const box = el.getBoundingClientRect();
  const inView = Array.from(el.children).filter((c) => {
    if (!c.hasAttribute('data-entry-key')) return false;
    const r = c.getBoundingClientRect();
    return r.bottom > box.top && r.top < box.bottom;
  });
  return { height: el.clientHeight, inView: inView.length, blank: inView.filter((c) => !c.querySelector('.bitmap-char')).length };
}`;

// Scrolls a list to `top` (an expression of the list `el`) and resolves in a listener of the
// scroll's event, which runs after the list's own.
const scrollTo = (selector, top, page = w.page) =>
  page.$eval(
    selector,
    (el, t) =>
      new Promise((done) => {
        const to = Math.min(Math.round((0, eval)(`(el) => ${t}`)(el)), el.scrollHeight - el.clientHeight);
        if (el.scrollTop === to) return done();
        el.addEventListener('scroll', () => done(), { once: true });
        el.scrollTop = to;
      }),
    top,
  );

// Resizes the viewport and reads both lists in a size observer made after the page's own, so it
// sees them as the page's observers left them, before the frame is painted.
async function resizeAndRead(size) {
  const reading = w.page.evaluate(
    ([selectors, read]) =>
      new Promise((done) => {
        const els = selectors.map((s) => document.querySelector(s));
        const heights = els.map((el) => el.clientHeight);
        window.__observing = false;
        const watch = new ResizeObserver(() => {
          if (!window.__observing) return void (window.__observing = true);
          if (els.some((el, i) => el.clientHeight === heights[i])) return;
          watch.disconnect();
          done(els.map((el) => (0, eval)(read)(el)));
        });
        for (const el of els) watch.observe(el);
      }),
    [[Chat, Players, Rooms], ReadView],
  );
  await eventually(() => w.page.evaluate(() => window.__observing), 'the observer set up');
  await w.page.setViewportSize(size);
  return reading;
}

// Scrolls a chat list up half a view at a time, to its top: at each step every line in view is
// drawn and the first of them is where it was before the lines that came near were drawn.
async function scrollBackToTop(list, page = w.page) {
  for (let step = 0; ; step += 1) {
    const at = await page.$eval(
      list,
      (el, read) =>
        new Promise((done) => {
          el.scrollTop -= el.clientHeight / 2;
          const top = el.scrollTop;
          const first = Array.from(el.children).find((c) => c.offsetTop + c.offsetHeight > top);
          const offset = first.offsetTop - top;
          el.addEventListener(
            'scroll',
            () => {
              const again = Array.from(el.children).find((c) => c === first);
              done({ top: el.scrollTop, moved: again.offsetTop - el.scrollTop - offset, ...(0, eval)(read)(el) });
            },
            { once: true },
          );
        }),
      ReadView,
    );
    const where = `step ${step}: ${JSON.stringify(at)}`;
    assert.deepEqual([at.moved, at.blank], [0, 0], where);
    if (at.top === 0) break;
    assert.ok(step < 400, where);
  }
}

test('a list scrolled up and made taller or shorter by the window draws every entry in view', async () => {
  const top = '0';
  const third = 'el.scrollHeight / 3';
  for (const [where, at, size] of [
    ['at the top', top, Large],
    ['a third down', third, Small],
    ['a third down', third, Large],
    ['at the top', top, Small],
  ]) {
    for (const list of [Chat, Players, Rooms]) await scrollTo(list, at);
    const [chat, players, rooms] = await resizeAndRead(size);
    const what = `${where}, made ${size.width}x${size.height}: ${JSON.stringify({ chat, players, rooms })}`;
    assert.ok(chat.inView > 2 && players.inView > 2 && rooms.inView > 2, what);
    assert.deepEqual([chat.blank, players.blank, rooms.blank], [0, 0, 0], what);
  }
  // Drawing from the observers changes no observed size, so no notification is left over.
  assert.deepEqual(w.consoleLines.filter((l) => l.includes('ResizeObserver')), []);
});

test('the rooms list draws the rows near its view alone, each row in view, at a row’s height each', async () => {
  await w.page.setViewportSize(Small);
  for (const at of ['el.scrollHeight / 2', 'el.scrollHeight', '0']) {
    await scrollTo(Rooms, at);
    const seen = await w.page.$eval(
      Rooms,
      (el, read) => {
        const drawn = Array.from(el.children).filter((c) => c.querySelector('.bitmap-char'));
        const row = drawn[0].getBoundingClientRect().height;
        return { ...(0, eval)(read)(el), drawn: drawn.length, rows: el.scrollHeight / row, perView: el.clientHeight / row };
      },
      ReadView,
    );
    const what = `${at}: ${JSON.stringify(seen)}`;
    assert.equal(seen.blank, 0, what);
    assert.equal(Math.round(seen.rows), RoomCount, what);
    // The view and one view above and below it, and the rows at their edges.
    assert.ok(seen.drawn <= 3 * Math.ceil(seen.perView) + 3, what);
  }
});

test('a first row holding something taller stands at the height of the others, and so does every box', async () => {
  await w.page.setViewportSize(Small);
  for (const list of [Players, Rooms]) {
    await scrollTo(list, '0');
    // What the list measures its rows by grows: the lists must not take it for every row's height.
    await w.page.$eval(list, (el) => {
      const tall = document.createElement('div');
      tall.className = 'probe-tall';
      tall.style.height = '120px';
      el.querySelector('li[data-entry-key]').append(tall);
    });
    await scrollTo(list, 'el.clientHeight / 2');
    const seen = await w.page.$eval(
      list,
      (el, read) => {
        const heights = new Set(Array.from(el.children, (c) => c.getBoundingClientRect().height));
        const rows = el.children.length;
        el.querySelector('.probe-tall').remove();
        return { ...(0, eval)(read)(el), heights: [...heights], rows, scrollHeight: el.scrollHeight };
      },
      ReadView,
    );
    const what = `${list}: ${JSON.stringify(seen)}`;
    assert.equal(seen.heights.length, 1, what);
    assert.equal(seen.scrollHeight, seen.rows * seen.heights[0], what);
    assert.equal(seen.blank, 0, what);
  }
});

test('after a width change, in the language shown or the other, the line boxes stand at their lines heights', async () => {
  const wider = '.main { grid-template-columns: 1fr 760px 280px !important; }';
  const tab = (name) => w.page.getByRole('tab', { name });
  // Scrolls the chat from its bottom to its top half a view at a time: the list's length at
  // each step, read once the lines that came near have been drawn.
  const lengthsUpwards = async () => {
    await scrollTo(Chat, 'el.scrollHeight');
    const lengths = [];
    for (;;) {
      const at = await w.page.$eval(Chat, (el) => ({ top: el.scrollTop, length: el.scrollHeight }));
      lengths.push(at.length);
      if (at.top === 0) return lengths;
      await scrollTo(Chat, 'el.scrollTop - el.clientHeight / 2');
    }
  };
  const width = () => w.page.$eval(Chat, (el) => el.clientWidth);
  const atBottom = () =>
    eventually(() => w.page.$eval(Chat, (el) => el.scrollTop > 0 && el.scrollHeight - el.scrollTop - el.clientHeight < 2), 'the bottom');
  await w.page.setViewportSize(Small);
  const narrow = await width();

  for (const [what, change] of [
    ['in the language shown', async () => w.page.addStyleTag({ content: wider })],
    [
      'while the other language showed',
      async () => {
        await tab('EN').click();
        await atBottom();
        await w.page.evaluate(() => document.querySelectorAll('style').forEach((s) => s.textContent.includes('760px') && s.remove()));
        await eventually(async () => (await width()) === narrow, 'narrow again');
        await tab('RU').click();
        await atBottom();
      },
    ],
  ]) {
    const before = await width();
    await change();
    await eventually(async () => (await width()) !== before, `${what}: the width changed`);
    // The lines far from the view are measured at the new width a few at a time, once the
    // width has stood still.
    await settled();
    const lengths = await lengthsUpwards();
    assert.ok(lengths.length > 10, `${what}: ${lengths.length} steps`);
    assert.deepEqual([...new Set(lengths)], [lengths[0]], `${what}: the list's length while scrolling up`);
  }
});

// What the chat draws in full right now: its lines with glyphs.
const drawnLines = `(el) => el.querySelectorAll(':scope > .msg:not(.msg-far)').length`;
const atEnd = () => w.page.$eval(Chat, (el) => el.scrollHeight - el.scrollTop - el.clientHeight);
const frames = (n = 2, page = w.page) =>
  page.evaluate((k) => new Promise((done) => {
    const step = (i) => (i === 0 ? done() : requestAnimationFrame(() => step(i - 1)));
    step(k);
  }), n);
// Waits until the chat's length has stood still for a few frames: the lines measured later
// after a width change are all in.
const settled = (list = Chat, page = w.page) =>
  eventually(async () => {
    const a = await page.$eval(list, (el) => el.scrollHeight);
    await frames(6, page);
    return a === (await page.$eval(list, (el) => el.scrollHeight));
  }, 'the chat settled');

test('a chat at its end stays there through changes of its size, and the next line scrolls in', async () => {
  await w.page.setViewportSize({ width: 1920, height: 1080 });
  await frames();
  await scrollTo(Chat, 'el.scrollHeight');
  const column = (px) => w.page.addStyleTag({ content: `.main { grid-template-columns: 1fr ${px}px 280px !important; }` });
  let n = 0;
  for (const [what, change] of [
    ['1920x800', () => w.page.setViewportSize({ width: 1920, height: 800 })],
    ['1280x720', () => w.page.setViewportSize({ width: 1280, height: 720 })],
    ['the column at 420 px', () => column(420)],
    ['the column at 520 px', () => column(520)],
  ]) {
    await change();
    await frames();
    await settled();
    assert.ok((await atEnd()) < 2, `${what}: ${await atEnd()} px above the end`);
    n += 1;
    const text = `новая строка ${n} ` + 'слово '.repeat(12);
    await w.emit('lobby:chat', { room_id: null, from_peer_id: peer(3), from_name: 'Игрок 3', from_avatar_id: '', lang: 'ru', text, ts_ms: Date.now() + n });
    await eventually(async () => (await atEnd()) < 2 && (await w.page.$eval(Chat, (el) => {
      const last = el.lastElementChild.getBoundingClientRect();
      const box = el.getBoundingClientRect();
      return last.bottom <= box.bottom + 1 && last.top >= box.top && !!el.lastElementChild.querySelector('.bitmap-char');
    })), `${what}: the next line in view`);
  }
  await w.page.evaluate(() => document.querySelectorAll('style').forEach((s) => s.textContent.includes('grid-template-columns') && s.remove()));
  await w.page.setViewportSize(Small);
  await frames();
});

// What one event does to the page once the lists are settled: every change made to the
// document until two frames after it (what, in which element), the frames asked for
// meanwhile, how often the chat read its lines' keys, and how often it read a line's place
// (its offsetTop or offsetHeight).
async function whatAnEventDoes(event, payload) {
  await frames();
  await settled();
  return w.page.evaluate(
    ([e, p]) =>
      new Promise((done) => {
        const changes = [];
        const name = (n) => (n.nodeType === 1 ? `${n.localName}.${n.className}` : n.nodeName);
        const watch = new MutationObserver((records) => {
          for (const r of records) changes.push(`${r.type} ${r.attributeName ?? ''} in ${name(r.target)}`);
        });
        watch.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
        const ask = window.requestAnimationFrame;
        let asked = 0;
        window.requestAnimationFrame = (fn) => {
          asked += 1;
          return ask.call(window, fn);
        };
        // The chat's walks over its lines read each line's key: a chat that draws again reads them.
        const read = Element.prototype.getAttribute;
        let chatReads = 0;
        Element.prototype.getAttribute = function (attr) {
          if (attr === 'data-entry-key' && this.parentElement?.classList.contains('chat-messages')) chatReads += 1;
          return read.call(this, attr);
        };
        const inChat = (el) => el.parentElement?.classList.contains('chat-messages');
        let placeReads = 0;
        const places = ['offsetTop', 'offsetHeight'].map((prop) => {
          const own = Object.getOwnPropertyDescriptor(HTMLElement.prototype, prop);
          Object.defineProperty(HTMLElement.prototype, prop, {
            ...own,
            get() {
              if (inChat(this)) placeReads += 1;
              return own.get.call(this);
            },
          });
          return [prop, own];
        });
        window.__vormuScript.emit(e, p);
        // The chat feed holds what follows a line for a frame; then two frames to draw it.
        setTimeout(() => {
          window.requestAnimationFrame = ask;
          ask(() =>
            ask(() => {
              watch.disconnect();
              Element.prototype.getAttribute = read;
              for (const [prop, own] of places) Object.defineProperty(HTMLElement.prototype, prop, own);
              done({ changes, asked, chatReads, placeReads });
            }),
          );
        }, 50);
      }),
    [event, payload],
  );
}
const chatLine = (line) => ({ room_id: null, from_peer_id: peer(3), from_name: 'Игрок 3', from_avatar_id: '', ts_ms: Date.now(), ...line });

test('a line of the channel not shown changes nothing in the page and asks for no frame', async () => {
  await scrollTo(Chat, 'el.scrollHeight');
  const did = await whatAnEventDoes('lobby:chat', chatLine({ lang: 'en', text: 'not shown here' }));
  assert.deepEqual(did, { changes: [], asked: 0, chatReads: 0, placeReads: 0 });
});

test('a room that opens or closes leaves the chat alone', async () => {
  await scrollTo(Chat, 'el.scrollHeight');
  const host = { peer_id: peer(900), name: 'Хозяин' };
  const opened = room('r1000000-0000-4000-8000-000000000001', 900, host.name, [host], { title: 'Вечерняя' });
  for (const [what, list] of [
    ['opened', [opened, ...floodRooms]],
    ['closed', floodRooms],
  ]) {
    const did = await whatAnEventDoes('lobby:rooms', list);
    assert.deepEqual({ chat: did.changes.filter((c) => c.includes('chat')), chatReads: did.chatReads }, { chat: [], chatReads: 0 }, what);
  }
});

test('a player who comes or goes, also just after a shown line, changes the players list and its count alone', async () => {
  await scrollTo(Chat, 'el.scrollHeight');
  // The chat has drawn and measured the line; a newcomer after it must not draw it again.
  await w.emit('lobby:chat', chatLine({ lang: 'ru', text: 'строка перед новичком' }));
  const crowd = [player(SelfName, 0), ...Array.from({ length: 150 }, (_, i) => player(`Игрок ${i + 1}`, i + 1))];
  for (const [what, list] of [
    ['a newcomer', [...crowd, player('Новичок', 500)]],
    ['the newcomer gone', crowd],
  ]) {
    const did = await whatAnEventDoes('lobby:players', list);
    const outside = did.changes.filter((c) => !/ in (ul\.players-list|li\.|span\.(player-name|bitmap)|div\.players-header)/.test(c));
    assert.deepEqual(outside, [], what);
  }
});

test('a shown line at the end of a full channel reads the places of the lines near the view, not of every line', async () => {
  await scrollTo(Chat, 'el.scrollHeight');
  const lines = await w.page.$$eval(`${Chat} .msg`, (els) => els.length);
  const did = await whatAnEventDoes('lobby:chat', chatLine({ lang: 'ru', text: 'новая строка в конце' }));
  assert.ok(did.changes.length > 0, 'the line is drawn');
  // A line asks for several looks at what is near the view; a walk over the whole channel reads
  // every line's place at least once.
  assert.ok(did.placeReads < 2 * lines, `${did.placeReads} places read for one line among ${lines}`);
  assert.ok((await atEnd()) < 2, 'the new line in view');
});

test('a width change draws the lines near the view, measures the rest a few at a time, and keeps the view', async () => {
  // As in an engine without scroll anchoring of its own: the list keeps its view itself.
  await w.page.addStyleTag({ content: '.chat-messages { overflow-anchor: none; }' });
  await settled();
  await scrollTo(Chat, 'el.scrollHeight / 3');
  const before = await w.page.$eval(Chat, (el, drawn) => (0, eval)(drawn)(el), drawnLines);
  // A mutation observer counts the lines drawn in full (a line element put in the list) in
  // each task, and the first line in view with its offset is read right after the change and
  // once all is measured.
  await w.page.$eval(
    Chat,
    (el) => {
      const s = (window.__widthSeen = { most: 0, total: 0, tasks: 0 });
      new MutationObserver((records) => {
        let drawn = 0;
        for (const r of records) for (const n of r.addedNodes) if (n.matches?.('.msg:not(.msg-far)')) drawn += 1;
        s.tasks += 1;
        s.total += drawn;
        s.most = Math.max(s.most, drawn);
      }).observe(el, { childList: true });
    },
  );
  const anchor = () =>
    w.page.$eval(Chat, (el) => {
      const first = Array.from(el.children).find((c) => c.offsetTop + c.offsetHeight > el.scrollTop);
      return { key: first.getAttribute('data-entry-key'), offset: first.offsetTop - el.scrollTop };
    });
  // Forty steps of 2 px, one a frame, as a page zoom or a scroll bar coming and going makes them.
  await w.page.evaluate(() => new Promise((done) => {
    const style = document.createElement('style');
    document.head.append(style);
    let step = 0;
    const next = () => {
      step += 1;
      style.textContent = `.main { grid-template-columns: 1fr ${480 - 2 * step}px 280px !important; }`;
      if (step < 40) requestAnimationFrame(next);
      else requestAnimationFrame(() => done());
    };
    requestAnimationFrame(next);
  }));
  const first = await anchor();
  await settled();
  const seen = await w.page.evaluate(() => window.__widthSeen);
  const after = await w.page.$eval(Chat, (el, drawn) => (0, eval)(drawn)(el), drawnLines);
  const what = JSON.stringify({ seen, before, after });
  // In one task: the lines that came near, or one slice being measured (12 lines), never the
  // channel's 150; over the forty steps and the measuring after them, about each line once.
  assert.ok(seen.tasks > 0 && seen.most <= Math.max(before, 12), what);
  assert.ok(seen.total <= 2 * 150, what);
  assert.deepEqual(await anchor(), first);
  // Every box stands at its line's height at the new width: the list keeps its length while scrolled.
  const length = await w.page.$eval(Chat, (el) => el.scrollHeight);
  await scrollTo(Chat, '0');
  await scrollTo(Chat, 'el.scrollHeight');
  assert.equal(await w.page.$eval(Chat, (el) => el.scrollHeight), length);
  await w.page.evaluate(() => document.querySelectorAll('style').forEach((s) => s.textContent.includes('grid-template-columns') && s.remove()));
});

// Counts, in window[name], the lines the list at `selector` puts in drawn in full: in all
// (`total`) and the most in one task (`most`).
async function countDrawnLines(selector, name) {
  await w.page.$eval(
    selector,
    (el, key) => {
      const s = (window[key] = { most: 0, total: 0 });
      new MutationObserver((records) => {
        let drawn = 0;
        for (const r of records) for (const n of r.addedNodes) if (n.matches?.('.msg:not(.msg-far)')) drawn += 1;
        s.total += drawn;
        s.most = Math.max(s.most, drawn);
      }).observe(el, { childList: true });
    },
    name,
  );
}

// `count` lines of Игрок 2 at once, into the global chat (roomId null) or a room's, line i
// "поток i" and then 1 to `longest` words; they are stamped from the page's clock on, which
// is returned.
async function floodChat({ count, roomId, longest }) {
  const t0 = await w.page.evaluate(() => Date.now());
  await w.page.evaluate(
    ([t, n, from, room, words]) => {
      for (let i = 0; i < n; i += 1)
        window.__vormuScript.emit('lobby:chat', {
          room_id: room,
          from_peer_id: from,
          from_name: 'Игрок 2',
          from_avatar_id: '',
          lang: 'ru',
          text: `поток ${i} ` + 'слово '.repeat(1 + (i % words)),
          ts_ms: t + i,
        });
    },
    [t0, count, peer(2), roomId, longest],
  );
  return t0;
}

test('lines that come far from the view are not drawn: a flood at the end draws a window’s worth, and scrolling back shows every line where it was', async () => {
  await w.page.setViewportSize(Small);
  await w.page.addStyleTag({ content: '.chat-messages { overflow-anchor: none; }' });
  await settled();
  await scrollTo(Chat, 'el.scrollHeight');
  await countDrawnLines(Chat, '__floodSeen');
  const Count = 5000;
  const t0 = await floodChat({ count: Count, roomId: null, longest: 15 });
  const key = (i) => `${t0 + i}-${peer(2)}`;
  // The newest line is in view at the end, drawn.
  await eventually(
    () =>
      w.page.$eval(Chat, (el, k) => {
        const last = el.lastElementChild;
        const box = el.getBoundingClientRect();
        const r = last.getBoundingClientRect();
        const drawn = last.getAttribute('data-entry-key') === k && !!last.querySelector('.bitmap-char');
        return drawn && r.bottom <= box.bottom + 1 && r.top >= box.top;
      }, key(Count - 1)),
    'the newest line in view',
  );
  await settled();
  const seen = await w.page.evaluate(() => window.__floodSeen);
  // How many lines of one row a view holds.
  const view = await w.page.$eval(
    Chat,
    (el, read) => ({ ...(0, eval)(read)(el), lines: el.children.length, perView: Math.ceil(el.clientHeight / 26) }),
    ReadView,
  );
  const what = JSON.stringify({ seen, view });
  assert.equal(view.lines, 200, what);
  assert.equal(view.blank, 0, what);
  // The lines near the view where it stood (it, a view above and a view below) and the two
  // views' worth at the end that a list following its end draws at once; then those near the
  // end: never the 200 lines the flood leaves.
  assert.ok(seen.most <= 5 * view.perView, what);
  assert.ok(seen.total <= 6 * view.perView, what);

  // Half a view up at a time, to the top: every line in view drawn, the first of them where it
  // was before the lines that came near were drawn, and the oldest line drawn at the top.
  await scrollBackToTop(Chat);
  const first = await w.page.$eval(Chat, (el) => {
    const top = el.firstElementChild;
    return { key: top.getAttribute('data-entry-key'), drawn: !!top.querySelector('.bitmap-char') };
  });
  assert.deepEqual(first, { key: key(Count - 200), drawn: true });
});

// The glyph boxes the chat has made, counted from before the page's scripts run: each glyph
// added under the chat's list once, also one taken out again in the task that added it. And
// the lobby kept out of the layout while the splash covers it, its lists without a size until
// it shows: the chat's lines come before its list has been laid out.
const underTheSplash = () => {
  const made = new WeakSet();
  window.__chatGlyphs = 0;
  const count = (n, inChat) => {
    if (n.nodeType !== 1) return;
    for (const g of [n, ...n.querySelectorAll('.bitmap-char')])
      if (g.classList.contains('bitmap-char') && !made.has(g) && (inChat || g.closest('.chat-messages'))) {
        made.add(g);
        window.__chatGlyphs += 1;
      }
  };
  new MutationObserver((records) => {
    for (const r of records) {
      const inChat = !!r.target.closest?.('.chat-messages');
      for (const n of r.addedNodes) count(n, inChat);
      for (const n of r.removedNodes) if (inChat) count(n, true);
    }
  }).observe(document, { childList: true, subtree: true });
  document.addEventListener('DOMContentLoaded', () => {
    const style = document.createElement('style');
    style.textContent = '[data-frame-state]:not([data-frame-state="lobby"]) .lobby { display: none; }';
    document.head.append(style);
  });
};

test('a full channel of lines at the text limit, at a start under the splash or back from a room, draws its newest lines alone, and then shows its end and every line above it', async () => {
  const Count = 200;
  const RoomId = '21111111-2222-4333-8444-555555555555';
  let t0 = 0;
  let underSplash = null;
  const s = await openLobby({
    beforeGoto: (page) => page.addInitScript(underTheSplash),
    // The stored lines come in one wake-up while the lobby is being connected to.
    connecting: async (c) => {
      t0 = await c.page.evaluate(() => Date.now() - 1_000_000);
      const lines = Array.from({ length: Count }, (_, i) => ({
        room_id: null,
        from_peer_id: peer(2),
        from_name: 'Игрок 2',
        from_avatar_id: '',
        lang: 'ru',
        text: (`${i} ` + 'длинное слово '.repeat(30)).slice(0, 300),
        ts_ms: t0 + i,
      }));
      await c.emit('lobby:chat', lines);
      await eventually(() => c.page.$$eval(`${Chat} > .msg`, (els, n) => els.length === n, Count), 'the stored lines');
      await c.page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      underSplash = await c.page.$eval(Chat, (el) => ({ glyphs: window.__chatGlyphs, height: el.clientHeight }));
    },
  });
  try {
    const key = (i) => `${t0 + i}-${peer(2)}`;
    const endDrawn = () =>
      s.page.$eval(Chat, (el) => {
        const box = el.getBoundingClientRect();
        const r = el.lastElementChild.getBoundingClientRect();
        return el.scrollHeight - el.scrollTop - el.clientHeight < 2 && r.bottom <= box.bottom + 1 && !!el.lastElementChild.querySelector('.bitmap-char');
      });
    // The end in view with no blank line, and every line drawn from the top back to it.
    const endThenTop = async (what) => {
      await eventually(endDrawn, `${what}: the end in view`);
      await settled(Chat, s.page);
      const view = await s.page.$eval(Chat, (el, read) => ({ ...(0, eval)(read)(el), glyphs: window.__chatGlyphs }), ReadView);
      assert.ok(view.inView > 0, `${what}: ${JSON.stringify(view)}`);
      assert.equal(view.blank, 0, `${what}: ${JSON.stringify(view)}`);
      assert.equal(await s.page.$eval(Chat, (el) => el.lastElementChild.getAttribute('data-entry-key')), key(Count - 1));
      await scrollBackToTop(Chat, s.page);
      const first = await s.page.$eval(Chat, (el) => ({ key: el.firstElementChild.getAttribute('data-entry-key'), drawn: !!el.firstElementChild.querySelector('.bitmap-char') }));
      assert.deepEqual(first, { key: key(0), drawn: true }, what);
      await scrollTo(Chat, 'el.scrollHeight', s.page);
      await eventually(endDrawn, `${what}: the end in view again`);
      const back = await s.page.$eval(Chat, (el, read) => (0, eval)(read)(el), ReadView);
      assert.equal(back.blank, 0, `${what}: ${JSON.stringify(back)}`);
      return view;
    };

    // Not the 200 lines' 53,800 glyphs: the newest lines that can fill a view as high as the
    // window (at most some 45 lines of one row each), and once the lobby shows, a few views' worth.
    const started = await endThenTop('the start');
    const what = JSON.stringify({ underSplash, started });
    assert.equal(underSplash.height, 0, what);
    assert.ok(underSplash.glyphs <= 12_000, what);
    assert.ok(started.glyphs <= 20_000, what);

    // A room's screen and back: the chat comes anew on the lines it had.
    await s.emit('lobby:rooms', [room(RoomId, 0, SelfName, [player(SelfName, 0)], { title: 'Крепость' })]);
    await eventually(async () => (await s.page.locator('.room-screen').count()) === 1, 'the room screen');
    await s.page.evaluate(() => (window.__chatGlyphs = 0));
    await s.emit('lobby:rooms', []);
    const back = await endThenTop('back from the room');
    assert.ok(back.glyphs <= 20_000, JSON.stringify(back));
  } finally {
    await s.close();
  }
});

test('the room chat draws the lines near its view alone: a flood draws a window’s worth, scrolling back shows every line where it was, an own line goes to the end', async () => {
  const RoomId = '11111111-2222-4333-8444-555555555555';
  const RoomChat = '.room-chat .chat-messages';
  await w.page.setViewportSize(Small);
  await w.emit('lobby:rooms', [room(RoomId, 0, SelfName, [player(SelfName, 0), player('Игрок 2', 2)], { title: 'Крепость' })]);
  await eventually(async () => (await w.page.locator('.room-screen').count()) === 1, 'the room screen');
  assert.equal(await w.text('.room-chat-empty'), '...');
  // The list stands in the panel's flow, above the input's row.
  const place = await w.page.$eval(RoomChat, (el) => {
    const list = el.getBoundingClientRect();
    const panel = el.parentElement.getBoundingClientRect();
    const input = el.parentElement.querySelector('.room-chat-input').getBoundingClientRect();
    return { left: list.left - panel.left - parseFloat(getComputedStyle(el.parentElement).paddingLeft), gap: input.top - list.bottom };
  });
  assert.deepEqual(place, { left: 0, gap: 0 });
  await countDrawnLines(RoomChat, '__roomSeen');
  // A flood of one member's lines, of one word to the chat's limit, 200 of which the room keeps.
  const Count = 2000;
  const t0 = await floodChat({ count: Count, roomId: RoomId, longest: 48 });
  // The last line is drawn in view at the list's end, and its text begins with `text`.
  const lastInView = async (text) =>
    (await w.page.$eval(RoomChat, (el) => {
      const box = el.getBoundingClientRect();
      const r = el.lastElementChild.getBoundingClientRect();
      const drawn = !!el.lastElementChild.querySelector('.bitmap-char');
      return drawn && r.bottom <= box.bottom + 1 && r.top >= box.top && el.scrollHeight - el.scrollTop - el.clientHeight < 2;
    })) && (await w.text(`${RoomChat} > :last-child .chat-text`)).startsWith(text);
  await eventually(() => lastInView(`поток ${Count - 1} `), 'the newest line in view');
  await settled(RoomChat);
  const seen = await w.page.$eval(
    RoomChat,
    (el, read) => {
      const drawn = Array.from(el.querySelectorAll(':scope > .msg:not(.msg-far)'));
      return {
        ...(0, eval)(read)(el),
        lines: el.querySelectorAll(':scope > .msg').length,
        drawn: drawn.length,
        drawnHeight: Math.round(drawn.reduce((h, c) => h + c.getBoundingClientRect().height, 0)),
        tallest: Math.round(Math.max(...drawn.map((c) => c.getBoundingClientRect().height))),
        glyphs: el.querySelectorAll('.bitmap-char').length,
        total: window.__roomSeen.total,
      };
    },
    ReadView,
  );
  const what = JSON.stringify(seen);
  assert.equal(seen.lines, 200, what);
  assert.equal(seen.blank, 0, what);
  // The view and the view above it (and the lines at their edges), and over the flood the lines
  // near the view where it stood and the two views' worth at the end that a list following its
  // end draws at once, as in the global chat: never the 200 lines the flood leaves, of some
  // 29,000 glyphs.
  assert.ok(seen.drawnHeight <= 2 * seen.height + 2 * seen.tallest, what);
  assert.ok(seen.glyphs <= 4000, what);
  assert.ok(seen.total <= 6 * Math.ceil(seen.height / 26), what);

  await scrollBackToTop(RoomChat);
  assert.match(await w.text(`${RoomChat} > :first-child .chat-text`), new RegExp(`^поток ${Count - 200} `));

  // A name drawn after the scroll still shows the hover card and opens the player card.
  const name = w.page.locator(`${RoomChat} > .msg:not(.msg-far) .chat-name`).first();
  await name.hover();
  await w.page.locator('.opp-mini').waitFor();
  assert.equal((await w.texts('.opp-mini-label'))[0], 'Игрок 2');
  await w.page.mouse.move(5, 5);
  await name.click();
  const card = w.page.getByRole('dialog', { name: 'Об игроке' });
  await card.waitFor();
  await w.page.keyboard.press('Escape');
  await card.waitFor({ state: 'detached' });

  // Scrolled up, an own line takes the list to its end; at the end a member's line follows.
  const ownLine = { room_id: RoomId, from_peer_id: SelfPeer, from_name: SelfName, from_avatar_id: '', lang: 'ru', text: 'моя строка', ts_ms: t0 + Count };
  await w.emit('lobby:chat', ownLine);
  await eventually(() => lastInView('моя строка'), 'the own line at the end');
  await w.emit('lobby:chat', { ...ownLine, from_peer_id: peer(2), from_name: 'Игрок 2', text: 'ответ '.repeat(40), ts_ms: t0 + Count + 1 });
  await eventually(() => lastInView('ответ'), 'the member’s line at the end');
  await w.emit('lobby:rooms', []);
  await eventually(async () => (await w.page.locator('.room-screen').count()) === 0, 'the room screen gone');
});
