// The sessions of the opened folder: the sidebar list, and starting, opening, saving and deleting
// sessions. The records themselves are kept by store/sessions.js.
import { el, elWith } from "../lib/dom.js";
import {
  loadSessions,
  newSessionId,
  saveSessions,
  sessionRecord,
  sessionsForRoot as recordsForRoot,
  upsertSession,
} from "../store/sessions.js";

export const NO_FOLDER = "Сначала откройте папку";

// A stored conversation is put back in tasks of about this many milliseconds (the layout of the
// messages put in counted), and a long answer in it in parts of this many characters.
const REPLAY_SLICE_MS = 8;
const REPLAY_ANSWER_PART = 32 * 1024;
const REPLAY_LAYOUT_GUESS_MS = 0.5;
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
    page.replayInto(replayTranscript);
    page.updateContextMeter();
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
  // However long it is, it opens at once: the column is filled from its end, in tasks of about
  // REPLAY_SLICE_MS, each one putting the next earlier messages above those shown, the column kept
  // where it is; an answer longer than REPLAY_ANSWER_PART is read in parts. A task's time counts
  // the layout of the messages it put in, as the last task measured it per message: the engine
  // lays them out when the column is scrolled back into place, after the script, and that took
  // several times the script's own time. Whatever clears the column (another session, a new one,
  // another folder) ends what is left.
  let replaying = 0;

  function replayTranscript() {
    const ticket = ++replaying;
    const items = transcript(state.messages, state.notices, state.writes);
    let next = items.length - 1; // the latest message not shown yet
    let first = null; // the earliest element shown so far
    let count = 0; // elements shown so far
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
    // The next earlier message, put above those shown.
    const showEarlier = () => {
      const last = dom.chat.lastChild;
      showItem(items[next--]);
      const added = [];
      for (let node = last.nextSibling; node; node = node.nextSibling) added.push(node);
      for (const node of added) if (count++ >= REPLAY_NEAR) node.classList.add("far");
      if (first && added.length > 0) first.before(...added);
      if (added.length > 0) first = added[0];
    };
    // The layout of one message put in, as the last task measured it; until then, about what a
    // message with a tool card took on a loaded machine.
    let layoutEach = REPLAY_LAYOUT_GUESS_MS;
    const slice = () => {
      if (ticket !== replaying || (first && !first.isConnected)) return;
      const start = win.performance.now();
      let shown = 0;
      let scripted = start;
      page.replayInto(() => {
        do {
          if (answer) readPart();
          else if (next >= 0) {
            showEarlier();
            shown++;
          } else break;
        } while (win.performance.now() - start + shown * layoutEach < REPLAY_SLICE_MS);
        scripted = win.performance.now();
      });
      if (shown > 0) layoutEach = (win.performance.now() - scripted) / shown;
      if (answer || next >= 0) win.setTimeout(slice, 0);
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
