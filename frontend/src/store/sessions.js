// The stored sessions of every folder: one local-storage entry holding a JSON list of records
// { id, root, name, title, updated, messages, model?, writes? }, at most 60 of them.
//
// Local storage holds a few MiB per origin, and a conversation carries every file the agent read,
// whole. So a save that does not fit drops the least recently updated records (of any folder,
// never the active one) until it does, and tells the caller when even the active session alone
// does not fit: the conversation then goes on in memory only.

import { isUndoNote } from "../agent/undo.js";

export const SESS_KEY = "quevra.local.sessions.v1";
export const MAX_SESSIONS = 60;
export const TITLE_LENGTH = 48;
export const UNTITLED = "Новая сессия";

// The stored list. A missing entry, text that is not JSON, JSON that is not a list, and list items
// that are not session records all read as nothing.
//
// A long conversation makes the entry megabytes long, and the list is read at every save and every
// redraw of the sessions: the text read last, and its list, are kept, and the same text is not
// parsed again.
const lastRead = new WeakMap(); // storage → { text, list }

export function loadSessions(storage) {
  let text;
  try {
    text = storage.getItem(SESS_KEY);
  } catch {
    return [];
  }
  const last = lastRead.get(storage);
  if (last && last.text === text) return [...last.list];
  let list;
  try {
    list = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(list)) return [];
  list = list.filter(
    (r) => r !== null && typeof r === "object" && !Array.isArray(r) && typeof r.id === "string",
  );
  if (text !== null && typeof storage === "object") lastRead.set(storage, { text, list });
  return [...list];
}

// The 60 most recently updated records, in their stored order.
export function capSessions(list) {
  if (list.length <= MAX_SESSIONS) return list;
  const kept = new Set(
    [...list].sort((x, y) => updatedOf(y) - updatedOf(x)).slice(0, MAX_SESSIONS),
  );
  return list.filter((r) => kept.has(r));
}

// Stores the list (capped), dropping the least recently updated records other than `activeId`
// while it does not fit. Returns { stored, evicted }: whether the list was written, and how many
// records were dropped to make it fit. A storage that fails for another reason than being full
// is left as it was, and nothing is dropped.
export function saveSessions(storage, list, activeId = null) {
  const capped = capSessions(list);
  const texts = new Map(capped.map((r) => [r, JSON.stringify(r)]));
  const write = (records) => {
    try {
      storage.setItem(SESS_KEY, `[${records.map((r) => texts.get(r)).join(",")}]`);
      return "ok";
    } catch (error) {
      return isQuotaError(error) ? "full" : "failed";
    }
  };
  const first = write(capped);
  if (first !== "full") return { stored: first === "ok", evicted: 0 };

  // Dropping more never makes the list larger, so the fewest drops that fit are found by halving.
  // Only a write that fits changes the entry, and the last one that fit is the fewest drops.
  const order = capped
    .filter((r) => r.id !== activeId)
    .sort((x, y) => updatedOf(x) - updatedOf(y));
  const without = (count) => {
    const dropped = new Set(order.slice(0, count));
    return capped.filter((r) => !dropped.has(r));
  };
  if (order.length === 0 || write(without(order.length)) !== "ok") {
    return { stored: false, evicted: 0 };
  }
  let low = 1;
  let high = order.length;
  while (low < high) {
    const mid = Math.floor((low + high) / 2);
    if (write(without(mid)) === "ok") high = mid;
    else low = mid + 1;
  }
  return { stored: true, evicted: high };
}

// The records of the folder `root` (exact string equality), newest first; equal times keep their
// stored order.
export function sessionsForRoot(list, root) {
  if (!root) return [];
  return list.filter((r) => r.root === root).sort((x, y) => updatedOf(y) - updatedOf(x));
}

// Replaces the record with the same id in place, or appends it.
export function upsertSession(list, record) {
  const at = list.findIndex((r) => r.id === record.id);
  if (at < 0) return [...list, record];
  const next = [...list];
  next[at] = record;
  return next;
}

// The title of a conversation: its first non-empty user message, at most 48 UTF-16 code units,
// a longer one cut to 47 and an ellipsis. A cut never splits a surrogate pair: the pair goes whole.
export function deriveTitle(messages) {
  const first = (messages ?? []).find(
    (m) =>
      m &&
      m.role === "user" &&
      m.content !== undefined &&
      m.content !== null &&
      m.content !== "" &&
      !isUndoNote(m.content),
  );
  if (!first) return UNTITLED;
  const text = String(first.content);
  if (text.length <= TITLE_LENGTH) return text;
  let cut = TITLE_LENGTH - 1;
  const last = text.charCodeAt(cut - 1);
  if (last >= 0xd800 && last <= 0xdbff) cut--;
  return `${text.slice(0, cut)}…`;
}

// "s_", the creation time in base 36, and up to four base-36 digits of a random fraction.
export function newSessionId(now, random) {
  return `s_${now.toString(36)}${random.toString(36).slice(2, 6)}`;
}

// A session record, its fields in their stored order. `model`, the model that last answered, is
// kept once one has; `writes`, the applied writes with their journal ids, and `notices`, the
// agent's messages that the conversation does not hold, only when there are any.
export function sessionRecord({ id, root, name, messages, updated, model, writes, notices }) {
  const record = { id, root, name, title: deriveTitle(messages), updated, messages };
  if (typeof model === "string" && model !== "") record.model = model;
  if (Array.isArray(writes) && writes.length > 0) record.writes = writes;
  if (Array.isArray(notices) && notices.length > 0) record.notices = notices;
  return record;
}

function updatedOf(record) {
  return typeof record.updated === "number" ? record.updated : 0;
}

function isQuotaError(error) {
  return (
    error !== null &&
    typeof error === "object" &&
    (error.name === "QuotaExceededError" || error.code === 22)
  );
}
