// Undo of the agent's applied writes. Each applied write keeps the id of its entry in the
// program's journal in the session (`state.writes`), so its card offers "Отменить" in this run and,
// redrawn from the session, after a restart too. The model learns of each undo from a short note
// put into the conversation before the user's next message.
import { errorText } from "../bridge/native.js";

export const UNDO = "Отменить";
export const UNDONE = "отменено";
const APPLIED = "применено";

// The note the model receives for an undone change.
export const undoNote = (path) =>
  `[Пользователь отменил применённое изменение файла ${path}: файл возвращён в состояние до этого изменения.]`;
export const isUndoNote = (text) =>
  typeof text === "string" && text.startsWith("[Пользователь отменил применённое изменение файла ");

// The path as the journal names it: slashes only, no empty or "." names.
export const journalPath = (path) =>
  String(path ?? "")
    .replace(/\\/g, "/")
    .split("/")
    .filter((name) => name !== "" && name !== ".")
    .join("/");

export function createUndo(page) {
  const { state } = page;
  let notes = []; // undos the model has not been told of, while a turn ran

  // After an approved write: finds its journal entry, keeps it in the session and offers undo.
  async function offerUndo(step, path, callId, tag) {
    let id = null;
    try {
      const changes = await page.native.listWrites();
      const wanted = journalPath(path);
      // The newest entry of the path that the file still matches is the one just written.
      id = changes.find((c) => c.path === wanted && c.undoable === true)?.id ?? null;
    } catch {
      // Without the journal's answer the write simply cannot be undone from here.
    }
    if (id === null) return;
    const write = { id, path, call: callId ?? null, tag, undone: false };
    state.writes = [...(state.writes ?? []), write];
    page.persistSession();
    waitForUndo(step, write);
  }

  // Redraws the card of a write kept in the session, when its tool message is replayed.
  function replayWrite(write) {
    const step = page.addStep("write", write.tag || "write_file", write.path);
    if (write.undone) {
      step.setStatus(UNDONE);
      return;
    }
    step.setStatus(APPLIED, "ok");
    waitForUndo(step, write);
  }

  async function waitForUndo(step, write) {
    for (;;) {
      const { decided } = page.askInCard(step, [{ label: UNDO, value: "undo" }]);
      if ((await decided) !== "undo") return;
      try {
        await page.native.undoWrite(write.id);
      } catch (error) {
        step.setBody(errorText(error));
        continue;
      }
      write.undone = true;
      step.setStatus(UNDONE);
      step.actions.hidden = true;
      tellModel(undoNote(write.path));
      await showFileNow(write.path);
      await page.refreshTree();
      return;
    }
  }

  async function showFileNow(path) {
    try {
      page.showCode(path, await page.native.readFile(path));
    } catch (error) {
      page.showCodeError(path, errorText(error));
    }
  }

  // Between turns the note goes into the conversation at once; during a turn it waits for the next
  // one, so it never lands between a tool call and its answer.
  function tellModel(note) {
    if (state.busy) {
      notes.push(note);
    } else {
      state.messages.push({ role: "user", content: note });
    }
    page.persistSession();
  }

  // The notes that waited for a turn to end; the agent puts them before the user's message.
  function takeUndoNotes() {
    const taken = notes;
    notes = [];
    return taken;
  }

  return { offerUndo, replayWrite, takeUndoNotes };
}
