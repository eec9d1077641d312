// Rules of the lobby chats: what a line shows, who wrote it, who it mentions, and what the
// input completes. Pure functions; the global chat, the room chat and the private window
// share them.
import { nameKey } from './players_rules.js';

export const ChatInputLimit = 300;
export const ChatWindowMs = 12 * 60 * 60 * 1000;
export const ChatDisplayLimit = 300;
export const MentionSign = '@';
export const MentionQueryLimit = 32;
export const SuggestionLimit = 6;

// A line's key, made once per line: every line that comes has the lists and the mention
// watch ask it of all the lines they hold.
const lineKeys = new WeakMap();
export function lineKey(line) {
  let key = lineKeys.get(line);
  if (key === undefined) {
    key = `${line.ts_ms}-${line.from_peer_id}`;
    lineKeys.set(line, key);
  }
  return key;
}

// Cuts a text to at most `limit` UTF-16 units, as the field's maximum length counts, and never
// leaves half of a surrogate pair at the end.
export function cutUnits(text, limit = ChatInputLimit) {
  if (text.length <= limit) return text;
  let end = limit;
  const last = text.charCodeAt(end - 1);
  if (end > 0 && last >= 0xd800 && last <= 0xdbff) end -= 1;
  return text.slice(0, end);
}

// Lines of one channel as the chat shows them: its language, the last 12 hours of `now`,
// without blacklisted senders, the newest 300, oldest first.
export function visibleLines(lines, { lang, now, blacklist }) {
  const hidden = new Set(blacklist);
  const from = now - ChatWindowMs;
  const shown = lines.filter((l) => l.lang === lang && l.ts_ms >= from && !hidden.has(l.from_name));
  return shown.length > ChatDisplayLimit ? shown.slice(shown.length - ChatDisplayLimit) : shown;
}

const two = (n) => String(n).padStart(2, '0');

// HH:MM for a line of today, else DD.MM HH:MM, in local time.
export function chatTimeLabel(tsMs, now = Date.now()) {
  const d = new Date(tsMs);
  const today = new Date(now);
  const time = `${two(d.getHours())}:${two(d.getMinutes())}`;
  const sameDay =
    d.getFullYear() === today.getFullYear() && d.getMonth() === today.getMonth() && d.getDate() === today.getDate();
  return sameDay ? time : `${two(d.getDate())}.${two(d.getMonth() + 1)} ${time}`;
}

// The name shown for a sender the lobby knows nothing of.
export const UnknownSenderName = '?';

// Own line: one the launcher marks as sent by itself (`own`), or under our peer id of this
// session. An id of one of our earlier sessions (`ownPeerIds`, for lines stored before the
// launcher marked them) counts only while no other player online holds it: every player saw
// those ids, and a client picks its own. Never by name: any player can send a line under our
// name.
export function isOwnLine(line, { selfPeerId, ownPeerIds = [], players = [] }) {
  if (line.own === true) return true;
  if (selfPeerId && line.from_peer_id === selfPeerId) return true;
  return ownPeerIds.includes(line.from_peer_id) && !players.some((p) => p.peer_id === line.from_peer_id);
}

// The name a line of a sender not online shows: its own, unless that is ours or an online
// player's (in any case or spacing), which would pass it off as theirs.
function absentSenderName(line, { selfName, players }) {
  const key = nameKey(line.from_name);
  const taken = key !== '' && (key === nameKey(selfName) || players.some((p) => nameKey(p.name) === key));
  return taken ? UnknownSenderName : line.from_name;
}

// What a chat shows for one line: own flag, the name shown before it and the mention mark.
export function describeLine(line, ctx) {
  const own = isOwnLine(line, ctx);
  const online = ctx.players.find((p) => p.peer_id === line.from_peer_id);
  const shownName = own ? ctx.selfName : online ? online.name : absentSenderName(line, ctx);
  const mention = !own && mentions(line.text, ctx.selfName);
  return { own, shownName, mention };
}

const WordChar = /[\p{L}\p{N}_]/u;

function endsName(text, at) {
  if (at >= text.length) return true;
  return !WordChar.test(String.fromCodePoint(text.codePointAt(at)));
}

// Whether `text` names `name` after the mention sign, in any letter case, with no further
// letter, digit or "_" right after the name.
export function mentions(text, name) {
  if (!name) return false;
  const hay = text.toLowerCase();
  const needle = MentionSign + name.toLowerCase();
  let from = 0;
  for (;;) {
    const hit = hay.indexOf(needle, from);
    if (hit < 0) return false;
    if (endsName(hay, hit + needle.length)) return true;
    from = hit + 1;
  }
}

// The names a mention may take, made once for a list of names (a players change) rather
// than for every line: the lower-cased names by their length, longest first, so that a mention
// sign asks one lookup per length.
export function mentionNames(names) {
  const byLength = new Map();
  for (const n of names) {
    if (!n) continue;
    const low = n.toLowerCase();
    let same = byLength.get(low.length);
    if (!same) byLength.set(low.length, (same = new Set()));
    same.add(low);
  }
  return { lengths: [...byLength.keys()].sort((a, b) => b - a), byLength };
}

// Splits a text into plain and mention segments, for a list of names or what mentionNames
// made of it. Names are compared as plain text, longest first, so "@Ann" never takes the
// start of "@Anna".
export function splitMentions(text, names) {
  const known = Array.isArray(names) ? mentionNames(names) : names;
  if (known.lengths.length === 0 || !text.includes(MentionSign)) return [{ text, mention: false }];
  const out = [];
  let plainFrom = 0;
  let i = text.indexOf(MentionSign);
  while (i >= 0) {
    let taken = 0;
    for (const length of known.lengths) {
      const end = i + MentionSign.length + length;
      if (end > text.length) continue;
      if (known.byLength.get(length).has(text.slice(i + MentionSign.length, end).toLowerCase()) && endsName(text, end)) {
        taken = end - i;
        break;
      }
    }
    if (taken) {
      if (i > plainFrom) out.push({ text: text.slice(plainFrom, i), mention: false });
      out.push({ text: text.slice(i, i + taken), mention: true });
      plainFrom = i + taken;
      i = text.indexOf(MentionSign, plainFrom);
    } else {
      i = text.indexOf(MentionSign, i + 1);
    }
  }
  if (plainFrom < text.length) out.push({ text: text.slice(plainFrom), mention: false });
  return out.length ? out : [{ text, mention: false }];
}

// The name a mention segment stands for, and whether it is the own name.
export function resolveMention(segment, { players, selfName }) {
  const typed = segment.slice(MentionSign.length);
  const low = typed.toLowerCase();
  const online = players.find((p) => p.name && p.name.toLowerCase() === low);
  if (online) return { name: online.name, player: online };
  if (selfName && selfName.toLowerCase() === low) return { name: selfName, self: true };
  return { name: typed };
}

const Blank = /\s/u;

// The mention being typed before the caret: {at, query}, or null.
export function mentionQuery(text, caret) {
  const before = text.slice(0, caret);
  const at = before.lastIndexOf(MentionSign);
  if (at < 0) return null;
  const query = before.slice(at + 1);
  if (query.length > MentionQueryLimit) return null;
  if (at > 0) {
    const prev = before[at - 1];
    if (prev !== MentionSign && !Blank.test(prev)) return null;
  }
  return { at, query };
}

// Online names for a query: those that start with it, then those that contain it, each in
// `players` order, at most six.
export function mentionSuggestions(query, players, selfName) {
  if (!query) return [];
  const q = query.toLowerCase();
  const names = players.map((p) => p.name).filter((n) => n && n !== selfName);
  const starts = names.filter((n) => n.toLowerCase().startsWith(q));
  const contains = names.filter((n) => !n.toLowerCase().startsWith(q) && n.toLowerCase().includes(q));
  return [...starts, ...contains].slice(0, SuggestionLimit);
}

// Text and caret after taking a suggestion for the query at `at` with the caret at `caret`.
export function applySuggestion(text, at, caret, name) {
  const next = cutUnits(`${text.slice(0, at)}${MentionSign}${name} ${text.slice(caret)}`);
  return { text: next, caret: Math.min(at + name.length + 2, next.length) };
}

// The text a send carries, or null when there is nothing to send.
export function outgoingText(typed) {
  const text = cutUnits(typed.trim());
  return text ? text : null;
}

// Index of the active suggestion after ArrowUp (-1) or ArrowDown (+1), wrapping at both ends.
export function moveActive(index, step, count) {
  if (count <= 0) return 0;
  return (((index + step) % count) + count) % count;
}

// One look of the mention toast at the global channel. Lines not seen at the previous look
// are new; the first of them, in buffer order, that another player wrote, that no blacklist
// hides and that mentions the own name raises the toast. Answers the keys to remember and
// the line to announce, or null.
export function examineMentions(seenKeys, lines, { selfName, selfPeerId, ownPeerIds, players, blacklist }) {
  const keys = new Set(lines.map(lineKey));
  if (!selfName || !selfPeerId) return { keys, line: null, name: null };
  const hidden = new Set(blacklist);
  const ctx = { selfName, selfPeerId, ownPeerIds, players };
  const line = lines.find(
    (l) =>
      !seenKeys.has(lineKey(l)) &&
      !isOwnLine(l, ctx) &&
      !hidden.has(l.from_name) &&
      mentions(l.text, selfName),
  );
  if (!line) return { keys, line: null, name: null };
  return { keys, line, name: describeLine(line, ctx).shownName };
}
