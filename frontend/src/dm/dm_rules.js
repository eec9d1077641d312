// Rules of private messages: message keys and merges, the conversation list, read marks, the
// offline-letter count, the rename merge, the unread badge, the messages action's choice, the
// window's geometry and the input's byte limit. Pure functions; every peer-keyed value is a
// Map, since peer names come from other players ("__proto__" is just a name).
import { nameKey } from '../lobby/players_rules.js';

export { nameKey };

export const DmInputBytes = 600;
export const NoteLimit = 1000;
export const LetterToastMs = 8000;
export const InviteToastMs = 45000;
export const CopiedMs = 1200;

export const messageKey = (m) => `${m.ts_ms}-${m.from_self}`;
export const sameName = (a, b) => nameKey(a) === nameKey(b);

// The history replaces the list; room fields survive from a present message of the same
// key, and present messages the history lacks follow in their order.
export function mergeHistory(present, history) {
  const had = new Map();
  for (const m of present) if (m.room_id && !had.has(messageKey(m))) had.set(messageKey(m), m);
  const keys = new Set();
  const out = [];
  for (const h of history) {
    const key = messageKey(h);
    if (keys.has(key)) continue;
    keys.add(key);
    const old = had.get(key);
    out.push({
      from_self: !!h.from_self,
      text: String(h.text ?? ''),
      ts_ms: Number(h.ts_ms) || 0,
      room_id: old ? old.room_id : '',
      room_title: old ? old.room_title : '',
    });
  }
  for (const m of present) {
    const key = messageKey(m);
    if (keys.has(key)) continue;
    keys.add(key);
    out.push(m);
  }
  return out;
}

// Appends to one conversation, never a second message of a key.
export function appendMessage(list = [], m) {
  if (list.some((x) => messageKey(x) === messageKey(m))) return list;
  return [...list, m];
}

// Appends a batch to one conversation in one pass, never a second message of a key, and keeps
// the newest ConversationLimit (what the launcher's store keeps of a conversation).
export const ConversationLimit = 500;
export function appendMessages(list = [], batch) {
  const keys = new Set(list.map(messageKey));
  const out = [...list];
  for (const m of batch) {
    const key = messageKey(m);
    if (keys.has(key)) continue;
    keys.add(key);
    out.push(m);
  }
  if (out.length === list.length) return list;
  return out.length > ConversationLimit ? out.slice(out.length - ConversationLimit) : out;
}

// The peer's conversation goes to the top with the message's time.
export const dialogToTop = (dialogs, peer, ts) => [{ peer, last_ts_ms: ts }, ...dialogs.filter((d) => d.peer !== peer)];

export const cleanDialogs = (list) =>
  (Array.isArray(list) ? list : []).map((d) => ({ peer: String(d?.peer ?? ''), last_ts_ms: Number(d?.last_ts_ms) || 0 }));

// Read marks: with no stored marks, every conversation counts as read up to now (the
// returned `store` is to be saved) and nothing is unread; else the conversations newer
// than their mark, with that mark.
export function unreadSince(marks, dialogs) {
  if (!marks) return { store: new Map(dialogs.map((d) => [d.peer, d.last_ts_ms])), list: [] };
  const list = [];
  for (const d of dialogs) {
    const mark = Number(marks.get(d.peer)) || 0;
    if (d.last_ts_ms > mark) list.push({ peer: d.peer, mark });
  }
  return { store: null, list };
}

// The mark of the open conversation, or null when nothing is to be written.
export function raisedMark(marks, peer, messages, dialogs) {
  if (!marks) return null;
  const last = messages.length ? Number(messages[messages.length - 1].ts_ms) || 0 : 0;
  const listed = dialogs.find((d) => d.peer === peer)?.last_ts_ms ?? 0;
  const t = Math.max(last, listed);
  if (t <= 0 || (Number(marks.get(peer)) || 0) >= t) return null;
  const next = new Map(marks);
  next.set(peer, t);
  return next;
}

export function renameMark(marks, oldName, newName) {
  if (!marks || !marks.has(oldName)) return null;
  const next = new Map(marks);
  next.set(newName, Math.max(Number(marks.get(oldName)) || 0, Number(marks.get(newName)) || 0));
  next.delete(oldName);
  return next;
}

// Letters received above the mark.
export const lettersAbove = (history, mark) =>
  (Array.isArray(history) ? history : []).filter((h) => !h.from_self && (Number(h.ts_ms) || 0) > mark).length;

// A player's rename across the conversation store; null when nothing applies.
export function mergeRename(s, oldName, newName) {
  if (!oldName || !newName || oldName === newName) return null;
  const messages = new Map(s.messages);
  if (messages.has(oldName)) {
    const both = [...(messages.get(newName) ?? []), ...messages.get(oldName)].sort((a, b) => a.ts_ms - b.ts_ms);
    const seen = new Set();
    messages.set(
      newName,
      both.filter((m) => {
        const k = messageKey(m);
        if (seen.has(k)) return false;
        seen.add(k);
        return true;
      }),
    );
    messages.delete(oldName);
  }
  let dialogs = s.dialogs;
  const old = dialogs.find((d) => d.peer === oldName);
  if (old) {
    const cur = dialogs.find((d) => d.peer === newName);
    const ts = Math.max(old.last_ts_ms, cur?.last_ts_ms ?? 0);
    dialogs = [{ peer: newName, last_ts_ms: ts }, ...dialogs.filter((d) => d.peer !== oldName && d.peer !== newName)];
  }
  const unread = new Map(s.unread);
  if (unread.has(oldName)) {
    unread.set(newName, (unread.get(newName) ?? 0) + unread.get(oldName));
    unread.delete(oldName);
  }
  const hidden = s.hidden.includes(oldName)
    ? [...new Set(s.hidden.map((n) => (n === oldName ? newName : n)))]
    : s.hidden;
  const active = s.active?.name === oldName ? { ...s.active, name: newName } : s.active;
  const loaded = new Set(s.loaded);
  if (loaded.delete(oldName)) loaded.add(newName);
  return { ...s, messages, dialogs, unread, hidden, active, loaded };
}

// The conversations the window and the messages action list.
export const shownDialogs = (dialogs, { ownName, hidden }) =>
  dialogs.filter((d) => !sameName(d.peer, ownName) && !hidden.includes(d.peer));

// The badge: peers with unread letters, not blacklisted.
export function unreadSummary(unread, blacklist) {
  const names = [];
  let total = 0;
  for (const [peer, n] of unread) {
    if (n > 0 && !blacklist.includes(peer)) {
      names.push(peer);
      total += n;
    }
  }
  return { names, total, badge: total > 99 ? '99+' : String(total) };
}

// What the messages action does: {close} | {open: name} | {room: true} | null.
export function messagesActionStep({ windowOpen, dialogs, ownName, hidden, unread, blacklist, hasRoom }) {
  if (windowOpen) return { close: true };
  const list = shownDialogs(dialogs, { ownName, hidden });
  if (list.length) {
    const waiting = list.find((d) => (unread.get(d.peer) ?? 0) > 0 && !blacklist.includes(d.peer));
    return { open: (waiting ?? list[0]).peer };
  }
  if (hasRoom) return { room: true };
  return null;
}

// ---- the window ----

export const Design = Object.freeze({ width: 1700, height: 726.48 });
export const ScaleMin = 0.75;
export const ScaleMax = 1.3;

export const unitPx = (scale) => 0.6 * scale;
// A design rectangle in whole pixels.
export const rectPx = ([l, t, w, h], scale) => {
  const u = unitPx(scale);
  return { left: Math.round(l * u), top: Math.round(t * u), width: Math.round(w * u), height: Math.round(h * u) };
};
export const windowSize = (scale) => ({
  width: Math.round(Design.width * unitPx(scale)),
  height: Math.round(Design.height * unitPx(scale)),
});

export const stepScale = (scale, delta) => Math.round(Math.min(ScaleMax, Math.max(ScaleMin, scale + delta)) * 100) / 100;

// Where a drag may place the window.
export function clampPos({ x, y }, { width }, viewport) {
  return {
    x: Math.min(viewport.width - 140, Math.max(-width + 140, x)),
    y: Math.min(viewport.height - 60, Math.max(0, y)),
  };
}

export function defaultPos({ width, height }, viewport) {
  return {
    x: Math.round(Math.max(16, (viewport.width - width) / 2)),
    y: Math.round(Math.max(16, viewport.height - height - 120)),
  };
}

// The thumb's top in design units.
export const thumbTop = (fraction) => 163 + 401 * fraction;
export function scrollFraction({ scrollTop, scrollHeight, clientHeight }) {
  const room = scrollHeight - clientHeight;
  return room > 0 ? Math.min(1, Math.max(0, scrollTop / room)) : 0;
}

// At most `limit` UTF-8 bytes, cut at a character boundary.
export function cutBytes(text, limit = DmInputBytes) {
  let bytes = 0;
  let out = '';
  for (const ch of text) {
    const cp = ch.codePointAt(0);
    const n = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    if (bytes + n > limit) break;
    bytes += n;
    out += ch;
  }
  return out;
}
