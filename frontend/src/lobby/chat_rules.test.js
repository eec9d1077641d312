import { describe, expect, it } from 'vitest';
import {
  applySuggestion,
  chatTimeLabel,
  cutUnits,
  describeLine,
  examineMentions,
  mentionQuery,
  mentionSuggestions,
  mentions,
  mentionNames,
  moveActive,
  outgoingText,
  resolveMention,
  splitMentions,
  visibleLines,
} from './chat_rules.js';

const Me = 'peer-me';
const players = [
  { peer_id: 'peer-ann', name: 'Ann' },
  { peer_id: Me, name: 'Борис' },
  { peer_id: 'peer-x', name: 'Mallory' },
];
const ctx = { selfName: 'Борис', selfPeerId: Me, ownPeerIds: ['peer-me-yesterday', Me], players };
const line = (over) => ({ from_peer_id: 'p', from_name: 'n', text: '', ts_ms: 1, lang: 'ru', ...over });

describe('own lines, shown names and mention marks', () => {
  it.each([
    ['own peer id', { from_peer_id: Me, from_name: 'whatever' }, true, 'Борис'],
    ['own id of an earlier session', { from_peer_id: 'peer-me-yesterday', from_name: 'Борис' }, true, 'Борис'],
    ['own name from an id that is not ours', { from_peer_id: 'old', from_name: 'Борис' }, false, '?'],
    ['another online player spoofing our name', { from_peer_id: 'peer-x', from_name: 'Борис' }, false, 'Mallory'],
    ['a player who is not online', { from_peer_id: 'gone', from_name: 'Eve' }, false, 'Eve'],
    ['an online player under an old name', { from_peer_id: 'peer-ann', from_name: 'Annie' }, false, 'Ann'],
  ])('%s', (_, over, own, shownName) => {
    const got = describeLine(line({ ...over, text: '@борис hi' }), ctx);
    expect(got).toEqual({ own, shownName, mention: !own });
  });
});

describe('lines the player did not write', () => {
  // Mallory came online under an id of one of our earlier sessions, which every player saw.
  const taken = { ...ctx, players: [...players, { peer_id: 'peer-me-yesterday', name: 'Mallory2' }] };
  it.each([
    ['an earlier own id now held by a player online', { from_peer_id: 'peer-me-yesterday', from_name: 'Борис' }, false, 'Mallory2'],
    ['a line the launcher marks as sent by itself', { from_peer_id: 'peer-me-lastyear', from_name: 'Борис', own: true }, true, 'Борис'],
    ['a foreign id under our name in another case', { from_peer_id: 'old', from_name: ' борис ' }, false, '?'],
    ['a foreign id under an online player’s name', { from_peer_id: 'gone', from_name: 'ann' }, false, '?'],
  ])('%s', (_, over, own, shownName) => {
    const got = describeLine(line({ ...over, text: '@борис hi' }), taken);
    expect(got).toEqual({ own, shownName, mention: !own });
  });
});

describe('mention test', () => {
  it.each([
    ['@Борис', true],
    ['hi @БОРИС, look', true],
    ['x@борис', true],
    ['@Бориса', false],
    ['@борисB', false],
    ['@борис7', false],
    ['@борис_', false],
    ['@борис-x', true],
    ['@бори', false],
    ['@борисы and then @борис', true],
    ['борис', false],
    ['@@борис', true],
  ])('%j', (text, want) => expect(mentions(text, 'Борис')).toBe(want));

  it('takes a name with pattern characters literally and never mentions an empty name', () => {
    expect(mentions('@a.b*(c)', 'a.b*(c)')).toBe(true);
    expect(mentions('@axb', 'a.b')).toBe(false);
    expect(mentions('@ anything', '')).toBe(false);
  });
});

describe('mention splitter', () => {
  const seg = (parts) => parts.map(([text, mention]) => ({ text, mention: Boolean(mention) }));
  it.each([
    ['no names', 'hi @Ann', [], seg([['hi @Ann']])],
    ['no mention sign', 'hi Ann', ['Ann'], seg([['hi Ann']])],
    ['case kept as typed', 'hi @aNN!', ['Ann'], seg([['hi '], ['@aNN', 1], ['!']])],
    ['longest first', '@Anna and @Ann', ['Ann', 'Anna'], seg([['@Anna', 1], [' and '], ['@Ann', 1]])],
    ['a further letter is no mention', '@Annx @Ann', ['Ann'], seg([['@Annx '], ['@Ann', 1]])],
    ['Cyrillic letter after', '@Annя', ['Ann'], seg([['@Annя']])],
    ['after a letter', 'x@Ann', ['Ann'], seg([['x'], ['@Ann', 1]])],
    ['pattern characters', 'a @[.*]+ b', ['[.*]+'], seg([['a '], ['@[.*]+', 1], [' b']])],
    ['unmatched sign passed over', '@@Ann', ['Ann'], seg([['@'], ['@Ann', 1]])],
    ['a longer name than the text holds', 'hi @An', ['Anna', '', 'An'], seg([['hi '], ['@An', 1]])],
  ])('%s', (_, text, names, want) => {
    expect(splitMentions(text, names)).toEqual(want);
    // The names made once for a players change split alike.
    expect(splitMentions(text, mentionNames(names))).toEqual(want);
  });

  it('resolves a segment to the online name, the own name, or the text as typed', () => {
    expect(resolveMention('@aNN', ctx).name).toBe('Ann');
    expect(resolveMention('@БОРИС', ctx).name).toBe('Борис');
    expect(resolveMention('@Nobody', ctx)).toEqual({ name: 'Nobody' });
  });
});

describe('completion', () => {
  it.each([
    ['start of text', '@an', 3, { at: 0, query: 'an' }],
    ['after a blank', 'hi @an', 6, { at: 3, query: 'an' }],
    ['after another sign', 'hi @@an', 7, { at: 4, query: 'an' }],
    ['after a letter', 'hi@an', 5, null],
    ['no sign', 'hello', 5, null],
    ['caret before the sign', 'hi @an', 2, null],
    ['32 characters', '@' + 'a'.repeat(32), 33, { at: 0, query: 'a'.repeat(32) }],
    ['33 characters', '@' + 'a'.repeat(33), 34, null],
  ])('query: %s', (_, text, caret, want) => expect(mentionQuery(text, caret)).toEqual(want));

  it('suggests starts-with names first, then contains, in players order, at most six, never the own name', () => {
    const many = ['Zan', 'Anna', 'Борис', 'Dan', 'ann2', 'Ann', '', 'Xann', 'Annet', 'Hannah'].map((name, i) => ({
      peer_id: String(i),
      name,
    }));
    expect(mentionSuggestions('an', many, 'Борис')).toEqual(['Anna', 'ann2', 'Ann', 'Annet', 'Zan', 'Dan']);
    expect(mentionSuggestions('', many, 'Борис')).toEqual([]);
    expect(mentionSuggestions('бор', many, 'Борис')).toEqual([]);
  });

  it('moves the active suggestion with wrap-around', () => {
    expect([moveActive(0, -1, 3), moveActive(2, 1, 3), moveActive(1, 1, 3), moveActive(0, 1, 0)]).toEqual([2, 0, 2, 0]);
  });

  it('takes a suggestion with a space and puts the caret after it, cut at 300', () => {
    expect(applySuggestion('hi @an tail', 3, 6, 'Anna')).toEqual({ text: 'hi @Anna  tail', caret: 9 });
    const long = 'x'.repeat(290) + ' @a';
    const got = applySuggestion(long, 291, 293, 'Abcdefghijkl');
    expect(got.text.length).toBe(300);
    expect(got.caret).toBe(300);
  });
});

describe('cut to 300 and sending', () => {
  const face = '\u{1F600}';
  it.each([
    ['short', 'abc', 'abc'],
    ['exactly 300', 'a'.repeat(300), 'a'.repeat(300)],
    ['301 units', 'a'.repeat(301), 'a'.repeat(300)],
    ['pair across the limit', 'a'.repeat(299) + face, 'a'.repeat(299)],
    ['pair just inside', 'a'.repeat(298) + face + 'b', 'a'.repeat(298) + face],
  ])('%s', (_, text, want) => expect(cutUnits(text)).toBe(want));

  it.each([
    ['  hi  ', 'hi'],
    ['   ', null],
    ['', null],
    [' ' + 'b'.repeat(310), 'b'.repeat(300)],
  ])('sends %j as %j', (typed, want) => expect(outgoingText(typed)).toBe(want));
});

describe('display filter', () => {
  const now = Date.UTC(2026, 5, 1, 12);
  const hour = 3600_000;
  const lines = [
    line({ from_name: 'A', ts_ms: now - 12 * hour - 1, text: 'too old' }),
    line({ from_name: 'A', ts_ms: now - 12 * hour, text: 'edge' }),
    line({ from_name: 'B', ts_ms: now - hour, text: 'english', lang: 'en' }),
    line({ from_name: 'Troll', ts_ms: now - hour, text: 'hidden' }),
    line({ from_name: 'A', ts_ms: now, text: 'now' }),
  ];
  const texts = (opts) => visibleLines(lines, { lang: 'ru', now, blacklist: [], ...opts }).map((l) => l.text);

  it('keeps the language, the last 12 hours and lines of names off the blacklist', () => {
    expect(texts({ blacklist: ['Troll', 'troll2'] })).toEqual(['edge', 'now']);
    expect(texts({ blacklist: ['troll'] })).toEqual(['edge', 'hidden', 'now']);
    expect(texts({ lang: 'en' })).toEqual(['english']);
    expect(texts({ now: now + 1 })).toEqual(['hidden', 'now']);
  });

  it('shows the newest 300, oldest first', () => {
    const many = Array.from({ length: 305 }, (_, i) => line({ ts_ms: now - 305 + i, text: String(i) }));
    const got = visibleLines(many, { lang: 'ru', now, blacklist: [] });
    expect(got).toHaveLength(300);
    expect([got[0].text, got[299].text]).toEqual(['5', '304']);
  });
});

describe('time label', () => {
  it('shows HH:MM today and DD.MM HH:MM on other days, in local time', () => {
    const now = new Date(2026, 2, 9, 23, 59).getTime();
    expect(chatTimeLabel(new Date(2026, 2, 9, 0, 5).getTime(), now)).toBe('00:05');
    expect(chatTimeLabel(new Date(2026, 2, 8, 23, 59).getTime(), now)).toBe('08.03 23:59');
    expect(chatTimeLabel(new Date(2025, 2, 9, 7, 1).getTime(), now)).toBe('09.03 07:01');
  });
});

describe('mention toast look', () => {
  const base = { ...ctx, blacklist: ['Troll'] };
  const l = (id, ts, text, name) => line({ from_peer_id: id, from_name: name, ts_ms: ts, text });

  it('announces the first new line that mentions us, once per change', () => {
    const first = [l('peer-ann', 1, 'old @Борис', 'Ann')];
    const look1 = examineMentions(new Set(), first, base);
    expect(look1.line.ts_ms).toBe(1);
    const second = [...first, l('peer-x', 2, 'hey @борис', 'Mallory'), l('peer-ann', 3, '@Борис again', 'Ann')];
    const look2 = examineMentions(look1.keys, second, base);
    expect(look2.line.ts_ms).toBe(2);
    expect(examineMentions(look2.keys, second, base).line).toBeNull();
  });

  it.each([
    ['own line', l(Me, 5, '@Борис', 'Борис')],
    ['spoofed own name still announces, under the sender’s name', l('peer-x', 5, '@Борис', 'Борис'), 'Mallory'],
    ['blacklisted sender', l('peer-t', 5, '@Борис', 'Troll')],
    ['no mention', l('peer-ann', 5, 'hello', 'Ann')],
  ])('%s', (_, ln, want = null) => {
    expect(examineMentions(new Set(), [ln], base).name).toBe(want);
  });

  it('counts lines as seen while the own name or peer id is missing', () => {
    const lines = [l('peer-ann', 1, '@Борис', 'Ann')];
    const look = examineMentions(new Set(), lines, { ...base, selfPeerId: null });
    expect(look.line).toBeNull();
    expect(examineMentions(look.keys, lines, base).line).toBeNull();
  });
});
