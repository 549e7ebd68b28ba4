// The sessions of the opened folder: the sidebar list, and starting, opening, saving and deleting
// sessions. The records themselves are kept by store/sessions.js.
import { el, elWith } from "../lib/dom.js";
import { afterFrame } from "../lib/frames.js";
import {
  loadSessions,
  newSessionId,
  saveSessions,
  sessionRecord,
  sessionsForRoot as recordsForRoot,
  upsertSession,
} from "../store/sessions.js";

export const NO_FOLDER = "Сначала откройте папку";

// A stored conversation is put back in tasks of about this many milliseconds of making messages,
// at most one a frame; a long answer in it in parts of this many characters; the earlier messages
// in batches of this many elements, each of the latest REPLAY_NEAR counted as REPLAY_NEAR_WEIGHT.
const REPLAY_SLICE_MS = 6;
const REPLAY_ANSWER_PART = 32 * 1024;
const REPLAY_BATCH = 48;
const REPLAY_NEAR_WEIGHT = 8;
const REPLAY_FRAME_WAIT_MS = 50;
// Messages put back with at least this many after them are laid out only while in view (the
// style sheet's "far"): the latest ones are always laid out, as a live conversation's are.
const REPLAY_NEAR = 20;

// `conversation` gives what the agent's side knows of a conversation: `freshMessages(root, name)`,
// the one a new session starts with, and `transcript(messages, notices, writes)`, what a reopened
// one shows (agent/prompt.js, agent/transcript.js).
export function createSessions(page, { freshMessages, transcript }) {
  const { doc, dom, state, storage, win } = page;
  // The session whose failed save was already reported: one report per session is enough.
  let reportedUnsaved = null;

  const stored = () => loadSessions(storage);
  const sessionsForRoot = () => recordsForRoot(stored(), state.root);

  function renderSessions() {
    const faint = (text) => el(doc, "div", "sessions-empty", text);
    if (!state.opened) {
      dom.sessions.replaceChildren(faint("Откройте папку, чтобы начать первую сессию."));
      return;
    }
    const records = sessionsForRoot();
    if (records.length === 0) {
      dom.sessions.replaceChildren(faint("Пока нет сессий. Опишите задачу — она появится здесь."));
      return;
    }
    dom.sessions.replaceChildren(...records.map(sessionRow));
  }

  function sessionRow(record) {
    const row = el(doc, "div", record.id === state.sessionId ? "sess active" : "sess");
    row.setAttribute("role", "button");
    row.tabIndex = 0;
    const remove = el(doc, "button", "sess-del", "×");
    remove.type = "button";
    remove.title = "Удалить сессию";
    remove.setAttribute("aria-label", "Удалить сессию");
    const updated = typeof record.updated === "number" ? new Date(record.updated) : null;
    row.append(
      el(doc, "span", "sess-dot"),
      elWith(doc, "div", "sess-meta", [
        el(doc, "div", "sess-title", record.title || "Без названия"),
        sessionMeta(record, updated),
      ]),
      remove,
    );
    row.addEventListener("click", () => loadSession(record.id));
    row.addEventListener("keydown", (event) => {
      if (event.target === row && (event.key === "Enter" || event.key === " ")) {
        event.preventDefault();
        loadSession(record.id);
      }
    });
    remove.addEventListener("click", (event) => {
      event.stopPropagation();
      deleteSession(record.id);
    });
    return row;
  }

  // Under the title: when the session was last saved and which model answered in it.
  function sessionMeta(record, updated) {
    const meta = el(doc, "div", "sess-time", updated ? updated.toLocaleString() : "");
    if (typeof record.model === "string" && record.model !== "") {
      meta.append(" · ", el(doc, "span", "sess-model", record.model));
      meta.title = `Отвечала модель ${record.model}`;
    }
    return meta;
  }

  // Creates or updates the active session's record.
  function persistSession() {
    if (!state.opened || !state.sessionId) return;
    const record = sessionRecord({
      id: state.sessionId,
      root: state.root,
      name: state.projName,
      messages: state.messages,
      updated: Date.now(),
      model: state.answeredBy,
      writes: state.writes,
      notices: state.notices,
    });
    const { stored: saved, evicted } = saveSessions(
      storage,
      upsertSession(stored(), record),
      state.sessionId,
    );
    if (!saved && reportedUnsaved !== state.sessionId) {
      reportedUnsaved = state.sessionId;
      page.toast(
        "Сессия не помещается в локальное хранилище: разговор продолжается, но не сохраняется.",
        true,
      );
    } else if (evicted > 0) {
      page.toast(`Место в хранилище закончилось: удалены давние сессии (${evicted}).`);
    }
    renderSessions();
  }

  function newSession() {
    if (page.refuseWhileBusy()) return;
    if (!state.opened) {
      page.toast(NO_FOLDER, true);
      return;
    }
    page.selectMode("code");
    state.sessionId = newSessionId(Date.now(), Math.random());
    state.messages = freshMessages(state.root, state.projName);
    state.writes = [];
    state.answeredBy = null;
    state.notices = [];
    page.resetChatUI();
    page.updateContextMeter();
    renderSessions();
  }

  function loadSession(id) {
    if (page.refuseWhileBusy()) return;
    const record = stored().find((r) => r.id === id);
    if (!record) return;
    page.selectMode("code");
    state.sessionId = record.id;
    state.messages =
      Array.isArray(record.messages) && record.messages.length > 0
        ? record.messages
        : freshMessages(state.root, state.projName);
    state.writes = Array.isArray(record.writes) ? record.writes : [];
    // The session goes on with the model chosen now; the record names the one that last answered.
    state.answeredBy = typeof record.model === "string" ? record.model : null;
    state.notices = Array.isArray(record.notices) ? record.notices : [];
    page.resetChatUI();
    replayTranscript();
    // The estimate reads the whole conversation: a long one's takes a task of its own.
    win.setTimeout(() => {
      if (state.sessionId === record.id) page.updateContextMeter();
    }, 0);
    renderSessions();
  }

  function deleteSession(id) {
    if (id === state.sessionId && page.refuseWhileBusy()) return;
    saveSessions(
      storage,
      stored().filter((r) => r.id !== id),
      state.sessionId,
    );
    if (id === state.sessionId) newSession();
    else renderSessions();
  }

  // The active conversation as the column showed it: the texts, each tool card in its final state
  // (an applied write's with its undo), and the failures, stops and cut-off answers of its turns.
  //
  // However long it is, it opens at once. Its messages are made from its end, outside the column
  // (a long answer read in parts of REPLAY_ANSWER_PART), in tasks of about REPLAY_SLICE_MS, at most
  // one a frame; they go in above those shown in batches of REPLAY_BATCH (the latest message as
  // soon as it is made), the column kept where it is. Each batch has the engine lay the column out
  // and move it back into place, which costs about the same however little comes with it, and the
  // frame after it paints the moved column again: put in a message or two at a time, several times
  // a frame, that made the longest tasks of opening a long session. Whatever clears the column
  // (another session, a new one, another folder) ends what is left.
  let replaying = 0;

  function replayTranscript() {
    const ticket = ++replaying;
    const items = transcript(state.messages, state.notices, state.writes);
    const anchor = dom.chat.lastChild; // the column's opening hint, gone once it is cleared
    let next = items.length - 1; // the latest message not made yet
    let first = null; // the earliest element in the column so far
    let count = 0; // elements made so far
    let pending = []; // elements made and not yet in the column, earliest first
    let weight = 0; // theirs: a message laid out whole weighs as much as several far ones
    let answer = null; // a long answer being read: { bubble, append, text, at }

    const showItem = (item) => {
      if (item.type === "user") page.addUserMsg(item.text);
      else if (item.type === "agent") {
        if (item.text.length <= REPLAY_ANSWER_PART) page.addAnswer(item.text);
        else answer = { ...page.addAnswer(), text: item.text, at: 0 };
      } else if (item.type === "card") page.replayCard(item.card);
      else if (item.type === "write") page.replayWrite(item.write);
      else page.addNotice(item.kind, item.text);
    };
    const readPart = () => {
      answer.append(answer.text.slice(answer.at, answer.at + REPLAY_ANSWER_PART));
      answer.at += REPLAY_ANSWER_PART;
      if (answer.at >= answer.text.length) answer = null;
    };
    // The next earlier message's elements; `far` ones are laid out only while in view.
    const makeEarlier = () => {
      const last = dom.chat.lastChild;
      showItem(items[next--]);
      const added = [];
      for (let node = last.nextSibling; node; node = node.nextSibling) added.push(node);
      for (const node of added) {
        if (count++ >= REPLAY_NEAR) node.classList.add("far");
        weight += count > REPLAY_NEAR ? 1 : REPLAY_NEAR_WEIGHT;
      }
      return added;
    };
    // The pending elements put above those in the column.
    const putIn = () => {
      if (first) first.before(...pending);
      else dom.chat.append(...pending);
      first = pending[0];
      pending = [];
      weight = 0;
    };
    const slice = () => {
      if (ticket !== replaying || !anchor?.isConnected) return;
      const start = win.performance.now();
      // Made in the column and taken out again before anything reads its layout.
      page.buildQuietly(() => {
        while (win.performance.now() - start < REPLAY_SLICE_MS) {
          if (answer) readPart();
          else if (next >= 0 && weight < REPLAY_BATCH) {
            const added = makeEarlier();
            for (const node of added) node.remove();
            pending = added.concat(pending);
          } else break;
        }
      });
      if (pending.length > 0 && !answer && (first === null || weight >= REPLAY_BATCH || next < 0)) {
        page.replayInto(putIn);
      }
      if (answer || next >= 0 || pending.length > 0) afterFrame(win, slice, REPLAY_FRAME_WAIT_MS);
    };
    slice();
  }

  return {
    renderSessions,
    persistSession,
    newSession,
    loadSession,
    deleteSession,
    sessionsForRoot,
    replayTranscript,
  };
}
