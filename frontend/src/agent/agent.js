// The agent turn started by the composer: ask the gateway, carry out the tools the model asks for,
// feed their results back, until the model answers without a tool or the steps run out. Reading
// tools run at once; a write or a command waits for the user's approval in its card. Of the calls
// of one reply only the first `MAX_CALLS` run; the rest are answered as not run.
//
// While a turn runs, switching the session or the folder is refused (see `refuseWhileBusy`), so a
// turn always ends in the conversation and the folder it started in. The stop control ends it
// early: the request is aborted, a waiting approval settles as rejected, a running command is left
// to finish, and every recorded tool call still gets its answer, so the conversation stays whole.
import { errorText, isPathNotFound } from "../bridge/native.js";
import { headAndTail, outputShown } from "../lib/head_tail.js";
import { flattenTree, modelListing } from "../lib/tree_text.js";
import { BUBBLE_PART } from "../lib/text_parts.js";
import { isPlainProgramName, normalPath, visibleText, writeTargetShown } from "../lib/visible_text.js";
import { applyEdit, editRefusal } from "./edit.js";
import { fitHarder, fitToBudget, isContextTooLong } from "./context_budget.js";
import { TOOLS } from "./prompt.js";
import { cut, matchLines, searchReport } from "./search_text.js";
import { parseTextToolCall } from "./text_tool_call.js";
import {
  APPROVED,
  REJECTED_BY_USER,
  runRejected,
  SHOWN,
  STOPPED_BEFORE_DECISION,
  writeRejected,
} from "./transcript.js";

export const MAX_STEPS = 24;
export const STEP_LIMIT =
  "Достигнут предел шагов за один запрос. Уточните задачу или продолжите.";
export const STOPPED = "Остановлено.";
export const CUT_OFF = "Ответ оборван: поток шлюза закончился раньше, чем модель завершила ответ.";
// What a failed request offers: the key dialog, for a key the gateway refused or an address that
// could not be reached.
export const CHANGE_KEY = "Изменить ключ";
export const CHANGE_ADDRESS = "Изменить адрес шлюза";
export const BUSY =
  "Агент ещё работает: дождитесь ответа или остановите его (Esc).";
// The answer to a call the stop left undone.
export const NOT_RUN = "Пользователь остановил агента: инструмент не выполнялся.";
// How many of the tool calls of one reply run; the rest are answered as not run.
export const MAX_CALLS = 10;
export const OVER_CALL_LIMIT = `Инструмент не выполнялся: за один ответ выполняется не больше ${MAX_CALLS} вызовов.`;
export const callsLeftOut = (count) =>
  `Модель запросила ${count} вызовов инструментов в одном ответе; выполнены только первые ${MAX_CALLS}, остальные пропущены.`;

// How much of a tool's result the model receives (SHOWN: how much a card shows).
const SENT = { listing: 8000, stdout: 6000, stderr: 3000 };
// The live answer is painted in short stretches of work: a paint takes in new text, a part of at
// most PAINT_PART characters at a time, until PAINT_BUDGET_MS have passed, and the page then rests
// twice as long as the paint took. The engine lays text out at a few microseconds a character,
// and a gateway on a fast link sends far more than that each second: painting all of it at once
// froze the page for seconds, the stop included. The shown text may fall behind the stream; it
// catches up paint by paint, the input (the stop, Escape) taken in between.
const PAINT_PART = 2 * BUBBLE_PART;
const PAINT_BUDGET_MS = 8;
// Once the whole answer has come, nothing is painted after the paint that shows its end: where the
// pace of the paints so far says that the rest fits in this long with its layout, one paint shows
// it all instead of a few with rests between them (still well within a task the user does not
// notice).
const LAST_PAINT_BUDGET_MS = 16;
// The turn goes on after the frame that paints the end of the answer, or this long without one.
const SHOWN_WAIT_MS = 20;
// A paint of text that trickles in waits for the next frame, or this long where frames do not
// come (a hidden window, or an engine busy with the stream that puts its frames off).
const PAINT_WAIT_MS = 20;
// Text that comes in faster than anyone reads (this many characters or more waiting at once, far
// beyond what a model writes in a frame) is still taken in at every paint, but the column goes to
// its end only every BURST_SCROLL_MS. Going there lays out what was added at once, and the frame
// that follows paints the whole view anew; text added below the view costs the engine little. On
// a slow machine both together took longer than reading the stream.
const BURST_CHARS = 4 * 1024;
const BURST_SCROLL_MS = 100;

// Resolves once `signal` is aborted.
const stopped = (signal) =>
  new Promise((resolve) => {
    if (signal.aborted) resolve();
    else signal.addEventListener("abort", resolve, { once: true });
  });

// What the column says when the conversation did not fit the model's context.
export const SHORTENED_HARDER =
  "Разговор не поместился в контекст модели: старые результаты инструментов и ответы сокращены сильнее, запрос повторён.";
export const tooLongForModel = (model, detail) =>
  `Разговор слишком длинный для модели ${model} даже после сокращения старых частей. Начните новую сессию кнопкой «Новая сессия» — эта останется в списке. Ответ шлюза: ${detail}`;

// The warnings of approval cards.
export const GIT_FOLDER =
  "Внимание: запись в служебную папку Git (.git). Git сам выполняет команды из её хуков и настроек: после такой записи следующий вызов git может запустить чужой код.";
export const NOT_PLAIN_PROGRAM =
  "Имя программы содержит пробелы, переводы строк или невидимые символы: программа не будет запущена.";
export const TARGET_CHANGED =
  "Путь теперь ведёт в другое место, чем было показано. Проверьте путь и подтвердите ещё раз.";
const unknownTarget = (message) => `Куда ведёт этот путь, не выяснить: ${message}`;

const WAITING = "ожидает подтверждения";
const REJECTED = "отклонено";
const FAILED = "ошибка";
const RUNNING = "выполняется…";

const isRecord = (value) => value !== null && typeof value === "object" && !Array.isArray(value);

// The id of a call that came without one: "call_" and the base-36 digits of a random fraction.
export const callId = (random = Math.random()) => `call_${random.toString(36).slice(2)}`;

// After a fault cut a turn short, gives each call of the last assistant message that has no answer
// yet one saying it did not run: a gateway refuses a conversation with an unanswered call.
export const CUT_SHORT = "Инструмент не выполнялся: ход агента прерван ошибкой.";
function answerOpenCalls(messages) {
  const at = messages.findLastIndex((m) => m.role === "assistant");
  const answered = new Set(messages.slice(at + 1).map((m) => m.tool_call_id));
  for (const call of messages[at]?.tool_calls ?? []) {
    if (!answered.has(call.id)) messages.push({ role: "tool", tool_call_id: call.id, content: CUT_SHORT });
  }
}

// The agent reaches the rest of the page through these ports alone (local_page.js makes them from
// the page's parts; the tests, from fakes):
//
// - `state`: the page's state record (store/state.js). The agent reads `busy`, `picking`,
//   `opened` and `apiKey`, adds to `messages` and `notices`, and sets `answeredBy` to the model
//   that answered.
// - `native`: the workspace commands of the bridge (bridge/native.js) that the tools use:
//   `listDir`, `readFile`, `writeFile`, `writeTarget`, `searchFiles` and `runCommand`.
// - `gateway`: `ask(messages, { model, signal, onText, onReasoning })`, one streamed request as
//   `callGateway` (gateway.js) makes it to the gateway address and with the key of the moment;
//   `model()`, the model the user chose; `budget()`, the token budget of its context.
// - `session`: `persist()` saves the active session; `takeUndoNotes()` and `offerUndo(step, path,
//   callId, tag)` are the undo's (undo.js).
// - `view`: what the agent shows. The frame: `setBusy(flag)`, `disableStop()` (the stop is
//   under way), `toast(text, isError)`, `needFolder()` (no folder is open), `openKeyDialog()`.
//   The column (ui/chat.js, ui/steps.js): `addUserMsg(text)`, `startThinking()`, `addAnswer()`,
//   `chatScroll()`, `addNotice(kind, text)`, `offerInMessage(bubble, label, action)`,
//   `addStep(kind, tag, path)`, `askInCard(step, choices, options)`. The tree and the code pane:
//   `renderTree(tree)`, `refreshTree()`, `showCode(title, text)`, `renderDiff(title, before,
//   after)`, `renderReplacement(title, why, proposed)`. The model's head: `updateContextMeter()`.
// - `timers`: the window's `setTimeout`, `clearTimeout`, `setInterval`, `clearInterval`,
//   `requestAnimationFrame`, `cancelAnimationFrame` and `performance`.
export function createAgent({ state, native, gateway, session, view, timers }) {
  let turn = null; // the running turn

  async function runAgent(text) {
    if (state.busy || state.picking) return;
    if (!state.opened) {
      view.needFolder();
      return;
    }
    if (!state.apiKey) {
      view.openKeyDialog();
      return;
    }
    const current = {
      messages: state.messages,
      abort: new AbortController(),
      stopped: false,
      settleGate: null, // rejects the approval that waits, if one does
      harder: false, // the gateway refused the conversation as too long: it is shortened harder
      callId: null, // the call being carried out
      stoppedCall: null, // the call whose approval the stop settled
      notices: state.notices,
    };
    turn = current;
    view.setBusy(true);
    try {
      view.addUserMsg(text);
      for (const note of session.takeUndoNotes()) current.messages.push({ role: "user", content: note });
      current.messages.push({ role: "user", content: text });
      session.persist();
      await runSteps(current);
    } catch (error) {
      answerOpenCalls(current.messages);
      notice(current, "error", `Ошибка агента: ${errorText(error)}`);
    } finally {
      turn = null;
      for (const note of session.takeUndoNotes()) current.messages.push({ role: "user", content: note });
      view.setBusy(false);
      session.persist();
      view.updateContextMeter();
      await view.refreshTree();
    }
  }

  async function runSteps(current) {
    for (let step = 1; step <= MAX_STEPS; step++) {
      const result = await askGateway(current);
      if (!result) return;
      let calls = result.toolCalls;
      if (calls.length === 0 && result.content) {
        const found = parseTextToolCall(result.content);
        if (found) calls = [{ id: `txt_${Date.now()}`, name: found.name, args: JSON.stringify(found.args) }];
      }
      const message = { role: "assistant", content: result.content || "" };
      if (calls.length > 0) {
        message.tool_calls = calls.map((call) => ({
          id: call.id || callId(),
          type: "function",
          function: { name: call.name, arguments: call.args || "{}" },
        }));
      }
      current.messages.push(message);
      if (result.cut) notice(current, "cut", CUT_OFF);
      if (!message.tool_calls) return;
      for (const [index, call] of message.tool_calls.entries()) {
        if (index === MAX_CALLS && !current.stopped) notice(current, "note", callsLeftOut(message.tool_calls.length));
        let content;
        if (current.stopped) content = NOT_RUN;
        else if (index >= MAX_CALLS) content = OVER_CALL_LIMIT;
        else {
          current.callId = call.id;
          content = await handleToolCall(call, current);
        }
        current.messages.push({ role: "tool", tool_call_id: call.id, content });
      }
      if (current.stopped) {
        // A reopened session tells the approval the stop settled from one the user rejected.
        notice(current, "stopped", STOPPED, current.stoppedCall);
        return;
      }
    }
    notice(current, "note", STEP_LIMIT);
  }

  // One request with the conversation, shortened to fit the chosen model's budget, its text shown
  // live as it streams. A gateway that still refuses it as too long for the model gets it once
  // more, shortened harder (and so does every later step of the turn); a second refusal tells the
  // user to start a new session. Resolves with the result, or with null once the failure or the
  // stop is shown.
  async function askGateway(current) {
    const thinking = view.startThinking();
    const live = liveBubble(thinking);
    const model = gateway.model();
    const budget = gateway.budget();
    view.updateContextMeter();
    const ask = (messages) =>
      gateway.ask(messages, {
        model,
        signal: current.abort.signal,
        onText: live.update,
        onReasoning: thinking.reasoning,
      });
    let sent = fitToBudget(current.messages, { budget, tools: TOOLS });
    let retried = current.harder === true;
    if (retried) sent = fitHarder(current.messages, { budget, sentTokens: sent.tokens, tools: TOOLS });
    let result = null;
    let failure = null;
    try {
      result = await ask(sent.messages);
    } catch (error) {
      failure = error;
    }
    if (failure !== null && !retried && !current.stopped && isContextTooLong(failure)) {
      retried = true;
      current.harder = true;
      notice(current, "quiet", SHORTENED_HARDER);
      sent = fitHarder(current.messages, { budget, sentTokens: sent.tokens, tools: TOOLS });
      failure = null;
      try {
        result = await ask(sent.messages);
      } catch (error) {
        failure = error;
      }
    }
    // A stopped answer stays as far as it is shown; any other is shown to its end before the turn
    // goes on, so that what follows (saving the session, the tree's refresh, the next step) does
    // not hold back the paints still to come. A stop meanwhile goes on at once.
    if (current.stopped) live.cancel();
    else await Promise.race([live.finish(), stopped(current.abort.signal)]);
    thinking.remove();
    if (failure === null) {
      state.answeredBy = model;
      return result;
    }
    if (current.stopped) {
      notice(current, "stopped", STOPPED);
      return null;
    }
    if (isContextTooLong(failure)) {
      notice(current, "error", tooLongForModel(model, errorText(failure)));
      return null;
    }
    const bubble = notice(current, "error", `Ошибка запроса к шлюзу: ${errorText(failure)}`);
    // A refused key or an address that leads nowhere is mended in the key dialog.
    const refused = failure?.status === 401 || failure?.status === 403;
    if (refused || failure?.unreachable) view.offerInMessage(bubble, refused ? CHANGE_KEY : CHANGE_ADDRESS, view.openKeyDialog);
    return null;
  }

  // The agent's message that shows the answer as it streams in. The first text shows at once;
  // text that trickles in is painted once per frame (or every PAINT_WAIT_MS without frames), and
  // the column follows a burst of it to its end every BURST_SCROLL_MS; a backlog is painted in
  // stretches of PAINT_BUDGET_MS, each followed by a rest twice as long, so that input such as the
  // stop is taken between them. The answer is read as Markdown line by line
  // (see ui/markdown.js): each paint lays out only the new lines and the one still coming in.
  function liveBubble(thinking) {
    let bubble = null;
    let answer = null;
    // Text not yet shown, in the pieces it came in, from `head` on: a paint takes from the front
    // without copying the whole answer or moving the pieces left behind, however many there are.
    let pending = [];
    let head = 0;
    let left = 0; // characters pending
    let pace = 0; // characters a paint that went to the column's end took in and laid out a millisecond
    let frame = null;
    let timer = null;
    let scrolled = -Infinity; // when a paint last took the column to its end
    let owed = false; // text was taken in that the column has not gone to yet
    let owedTimer = null; // goes there once no more comes
    // Resolves what finish() returned once all of the answer is shown: after the frame that
    // paints it, or SHOWN_WAIT_MS without one.
    let whenShown = null;
    const shownAll = () => {
      if (whenShown === null || (head < pending.length && bubble?.isConnected)) return;
      const resolve = whenShown;
      whenShown = null;
      const fallback = timers.setTimeout(resolve, SHOWN_WAIT_MS);
      timers.requestAnimationFrame(() => {
        timers.clearTimeout(fallback);
        resolve();
      });
    };
    const unschedule = () => {
      if (frame !== null) timers.cancelAnimationFrame(frame);
      if (timer !== null) timers.clearTimeout(timer);
      if (owedTimer !== null) timers.clearTimeout(owedTimer);
      frame = null;
      timer = null;
      owedTimer = null;
    };
    const schedule = () => {
      if (frame !== null || timer !== null || head === pending.length) return;
      frame = timers.requestAnimationFrame(paint);
      timer = timers.setTimeout(paint, PAINT_WAIT_MS);
    };
    // The next part of the pending text, at most PAINT_PART characters.
    const takePart = () => {
      const parts = [];
      let length = 0;
      while (head < pending.length && length < PAINT_PART) {
        const piece = pending[head];
        const room = PAINT_PART - length;
        if (piece.length <= room) {
          parts.push(piece);
          head++;
        } else {
          parts.push(piece.slice(0, room));
          pending[head] = piece.slice(room);
        }
        length += parts.at(-1).length;
      }
      left -= length;
      // The pieces taken are let go now and then, at a cost linear in what is left.
      if (head === pending.length || (head > 4096 && head * 2 > pending.length)) {
        pending = pending.slice(head);
        head = 0;
      }
      return parts.join("");
    };
    const paint = () => {
      unschedule();
      // A chat cleared meanwhile (another session opened) no longer holds the bubble.
      if (!bubble.isConnected) {
        shownAll();
        return;
      }
      const start = timers.performance.now();
      const scroll = whenShown !== null || left < BURST_CHARS || start - scrolled >= BURST_SCROLL_MS;
      // The paint that can show the end of a complete answer does so at once: by the pace of the
      // earlier paints, or of this one so far.
      const before = left;
      for (;;) {
        answer.append(takePart());
        if (head === pending.length) break;
        const spent = timers.performance.now() - start;
        const rate = Math.max(pace, (before - left) / Math.max(1, spent));
        const last = whenShown !== null && left <= rate * (LAST_PAINT_BUDGET_MS - spent);
        if (spent >= (last ? LAST_PAINT_BUDGET_MS : PAINT_BUDGET_MS)) break;
      }
      if (scroll) {
        view.chatScroll();
        scrolled = start;
      }
      owed = !scroll;
      const painted = timers.performance.now();
      // The pace counts the layout that the scroll forces: text in view costs far more there.
      if (scroll && before - left >= PAINT_PART) pace = (before - left) / Math.max(1, painted - start);
      // A backlog goes on after a rest twice as long as this paint took: painting takes at most a
      // third of the time, so that input such as the stop gets the rest.
      if (head < pending.length) timer = timers.setTimeout(paint, 2 * (painted - start));
      else if (owed) owedTimer = timers.setTimeout(paint, Math.max(0, scrolled + BURST_SCROLL_MS - painted));
      else shownAll();
    };
    return {
      update(text, added) {
        if (!bubble) {
          thinking.remove();
          answer = view.addAnswer();
          bubble = answer.bubble;
          pending.push(text);
          left += text.length;
          paint();
        } else {
          pending.push(added);
          left += added.length;
          schedule();
        }
      },
      // The answer is complete: the rest of it is shown in the paints still to come, a paint that
      // waits for a frame at once. Resolves once all of it is shown.
      finish() {
        if (!bubble || (head === pending.length && !owed)) return Promise.resolve();
        const shown = new Promise((resolve) => (whenShown = resolve));
        if (bubble && (frame !== null || owedTimer !== null)) paint();
        else shownAll();
        return shown;
      },
      // The answer was stopped: what is shown stays, nothing more is painted.
      cancel() {
        unschedule();
        pending = [];
        head = 0;
        left = 0;
        shownAll();
      },
    };
  }

  // An agent message the conversation does not hold: shown, and kept beside the conversation so
  // that the session shows it again when reopened.
  function notice(current, kind, text, call = null) {
    const kept = { at: current.messages.length, kind, text };
    current.notices.push(call === null ? kept : { ...kept, call });
    return view.addNotice(kind, text);
  }

  // Carries out one recorded call; resolves with the text the model receives.
  async function handleToolCall(call, current) {
    const name = call.function?.name;
    let args = {};
    try {
      const parsed = JSON.parse(call.function?.arguments || "{}");
      if (isRecord(parsed)) args = parsed;
    } catch {
      // The tool runs without arguments; its command says what is missing.
    }
    switch (name) {
      case "list_dir":
        return listDir();
      case "read_file":
        return readFile(args.path);
      case "write_file":
        return approveWrite(args.path, args.content, current, "write_file", call.id);
      case "search_files":
        return searchFiles(args);
      case "edit_file":
        return editFile(args, current, call.id);
      case "run_command":
        return approveRun(args.program, Array.isArray(args.args) ? args.args : [], current);
      default:
        return `Неизвестный инструмент: ${name}`;
    }
  }

  async function listDir() {
    const step = view.addStep("read", "list_dir", null);
    try {
      const tree = await native.listDir();
      view.renderTree(tree);
      step.setStatus("готово", "ok");
      const listing = flattenTree(tree).join("\n");
      step.setBody(listing.slice(0, SHOWN.listing));
      return `Дерево проекта:\n${modelListing(tree, SENT.listing)}`;
    } catch (error) {
      step.setStatus(FAILED, "err");
      step.setBody(errorText(error));
      return `Ошибка list_dir: ${errorText(error)}`;
    }
  }

  async function readFile(path) {
    const step = view.addStep("read", "read_file", typeof path === "string" ? path : null);
    try {
      const text = await native.readFile(path);
      view.showCode(path, text);
      step.setStatus("прочитано", "ok");
      step.setBody(text.length > SHOWN.read ? `${text.slice(0, SHOWN.read)}\n…` : text);
      return `Содержимое ${path}:\n${text}`;
    } catch (error) {
      step.setStatus(FAILED, "err");
      step.setBody(errorText(error));
      return `Ошибка read_file: ${errorText(error)}`;
    }
  }

  // Waits in the card for the user's choice and the reason given for a rejection; a stop settles
  // it as rejected.
  async function decide(step, choices, current, options) {
    const { decided, settle, reason } = view.askInCard(step, choices, { ...options, reason: true });
    const stop = () => {
      current.stoppedCall = current.callId;
      settle("reject", STOPPED_BEFORE_DECISION);
    };
    current.settleGate = stop;
    if (current.stopped) stop();
    try {
      return { choice: await decided, reason: reason() };
    } finally {
      current.settleGate = null;
    }
  }

  // What the file holds now: its text, or why it cannot be shown (null when it does not exist).
  async function fileNow(path) {
    try {
      return { text: await native.readFile(path), unreadable: null };
    } catch (error) {
      return { text: "", unreadable: isPathNotFound(error) ? null : errorText(error) };
    }
  }

  const sameFile = (a, b) => a.text === b.text && a.unreadable === b.unreadable;

  // Where a write of `path` lands, as the card names it: the path in normal form and, when a link
  // on the way leads elsewhere, "{asked} → {real target}", with the warning it calls for.
  async function writeTarget(path) {
    let found;
    try {
      found = await native.writeTarget(path);
    } catch (error) {
      return { shown: normalPath(path), warning: unknownTarget(errorText(error)) };
    }
    const { shown, intoGit } = writeTargetShown(found);
    const warning = intoGit ? GIT_FOLDER : null;
    return { shown, warning };
  }

  // Runs at once, like the reading tools: the card shows the query and the number of matches.
  async function searchFiles(args) {
    const query = typeof args.query === "string" ? args.query : "";
    const within = typeof args.path === "string" && args.path !== "" ? args.path : null;
    const step = view.addStep("read", "search_files", within);
    try {
      const result = await native.searchFiles(query, args.regex === true, within);
      step.setStatus(`совпадений: ${result.total}`, "ok");
      const lines = matchLines(result).join("\n");
      step.setBody(lines ? `${query}\n${cut(lines, SHOWN.read)}` : query);
      return searchReport(query, result, SENT.listing);
    } catch (error) {
      step.setStatus(FAILED, "err");
      step.setBody(`${query}\n${errorText(error)}`);
      return `Ошибка search_files: ${errorText(error)}`;
    }
  }

  // A replacement of one fragment, proposed through the write gate as the whole new text.
  async function editFile(args, current, callId) {
    const path = args.path;
    const refuse = (message, body) => {
      const step = view.addStep("write", "edit_file", typeof path === "string" ? path : null);
      step.setStatus(FAILED, "err");
      step.setBody(body);
      return message;
    };
    let text;
    try {
      text = await native.readFile(path);
    } catch (error) {
      return refuse(`Ошибка edit_file: ${errorText(error)}`, errorText(error));
    }
    const edit = applyEdit(text, args.old_text, args.new_text, args.replace_all === true);
    if (!edit.ok) {
      const message = editRefusal(path, edit);
      return refuse(message, message);
    }
    return approveWrite(path, edit.text, current, "edit_file", callId);
  }

  async function approveWrite(path, content, current, tag = "write_file", callId = null) {
    let where = await writeTarget(path);
    const step = view.addStep("write", tag, where.shown);
    step.setWarning(where.warning);
    step.setStatus(WAITING);
    const proposed = typeof content === "string" ? content : "";
    let before = await fileNow(path);
    for (;;) {
      const title = visibleText(where.shown, { spaces: true });
      if (before.unreadable === null) view.renderDiff(title, before.text, proposed);
      else view.renderReplacement(title, before.unreadable, proposed);
      const { choice, reason } = await decide(
        step,
        [
          {
            label: before.unreadable === null ? "Применить" : "Заменить файл",
            value: "apply",
            primary: true,
            decided: APPROVED,
          },
          { label: "Отклонить", value: "reject", decided: REJECTED_BY_USER },
        ],
        current,
      );
      if (choice !== "apply") {
        step.setStatus(REJECTED, "err");
        return writeRejected(path, reason);
      }
      // What was shown may no longer be true: the file, or a link on its way, can change while
      // the card waits.
      const now = await fileNow(path);
      const whereNow = await writeTarget(path);
      if (whereNow.shown !== where.shown || whereNow.warning !== where.warning) {
        where = whereNow;
        before = now;
        step.setPath(where.shown);
        step.setWarning(where.warning);
        step.setBody(TARGET_CHANGED);
        continue;
      }
      if (sameFile(now, before)) break;
      before = now;
      step.setBody("Файл изменился, пока изменение ждало подтверждения. Показан новый diff — подтвердите ещё раз.");
    }
    try {
      await native.writeFile(path, content);
    } catch (error) {
      step.setStatus(FAILED, "err");
      step.setBody(errorText(error));
      return `Не удалось записать ${path}: ${errorText(error)}`;
    }
    step.setStatus("применено", "ok");
    view.showCode(visibleText(where.shown, { spaces: true }), proposed);
    await session.offerUndo(step, path, callId, tag);
    await view.refreshTree();
    return `Файл ${path} записан (пользователь подтвердил).`;
  }

  async function approveRun(program, args, current) {
    const line = [program ?? "", ...args].join(" ");
    const step = view.addStep("run", "run_command", null);
    step.setStatus(WAITING);
    if (!isPlainProgramName(program ?? "")) step.setWarning(NOT_PLAIN_PROGRAM);
    const { whole } = step.showCommand(program ?? "", args);
    const { choice, reason } = await decide(
      step,
      [
        { label: "Выполнить", value: "run", primary: true, decided: APPROVED },
        { label: "Отклонить", value: "reject", decided: REJECTED_BY_USER },
      ],
      current,
      { ready: whole },
    );
    if (choice !== "run") {
      step.setStatus(REJECTED, "err");
      return runRejected(line, reason);
    }
    const clock = runningClock(step);
    let result;
    try {
      result = await native.runCommand(program, args);
    } catch (error) {
      step.setStatus(FAILED, "err");
      step.appendBody("out err-text", errorText(error));
      return `Не удалось выполнить \`${line}\`: ${errorText(error)}`;
    } finally {
      clock.stop();
    }
    const stdout = typeof result?.stdout === "string" ? result.stdout : "";
    const stderr = typeof result?.stderr === "string" ? result.stderr : "";
    const timedOut = result?.timed_out === true;
    step.setStatus(timedOut ? "таймаут" : `код ${result?.code}`, result?.code === 0 && !timedOut ? "ok" : "err");
    step.appendBody("out", outputShown(stdout, stderr, SHOWN.output));
    let text = `Команда \`${line}\` завершилась с кодом ${result?.code}${timedOut ? " (таймаут)" : ""}.\n`;
    text += `stdout:\n${headAndTail(stdout, SENT.stdout)}`;
    if (stderr) text += `\nstderr:\n${headAndTail(stderr, SENT.stderr)}`;
    return text;
  }

  // "выполняется…" with the time the command has run so far, once a second, until `stop()`.
  function runningClock(step) {
    const since = Date.now();
    const show = () => {
      const seconds = Math.floor((Date.now() - since) / 1000);
      step.setStatus(seconds > 0 ? `${RUNNING} · ${seconds} с` : RUNNING);
    };
    show();
    const timer = timers.setInterval(show, 1000);
    return { stop: () => timers.clearInterval(timer) };
  }

  // The stop control and Escape: ends the running turn as described at the top.
  function stopAgent() {
    if (!turn || turn.stopped) return;
    turn.stopped = true;
    view.disableStop();
    turn.abort.abort(new DOMException("the user stopped the agent", "AbortError"));
    turn.settleGate?.();
  }

  // For the actions that would take the turn's conversation or folder away from it.
  function refuseWhileBusy() {
    if (!state.busy) return false;
    view.toast(BUSY, true);
    return true;
  }

  return { runAgent, stopAgent, refuseWhileBusy };
}
