// The texts of tool cards that the live turn and a reopened session share, and how a reopened
// session's column is read back from what it stored. A call in an assistant message and the tool
// message that answers it hold everything its card showed when it settled; what the conversation
// does not hold (a failed request, the stop, a cut-off answer, a limit) is kept beside it as
// notices, each with the number of messages the conversation had when it was shown; the stop's
// notice names the call whose approval it settled, if one waited.
import { outputShown } from "../lib/head_tail.js";
import { isUndoNote } from "./undo.js";

// What the card of a decided approval says in place of its buttons.
export const APPROVED = "Вы подтвердили.";
export const REJECTED_BY_USER = "Вы отклонили.";
export const STOPPED_BEFORE_DECISION = "Агент остановлен до вашего решения.";

// The reason the user gave goes to the model after the rejection text.
const REASON = "\nПричина отказа: ";
export const withReason = (text, reason) => (reason ? `${text}${REASON}${reason}` : text);

export const writeRejected = (path, reason) =>
  withReason(`Пользователь ОТКЛОНИЛ запись ${path}. Не применяй это изменение; предложи другое или спроси.`, reason);
export const runRejected = (line, reason) =>
  withReason(`Пользователь ОТКЛОНИЛ выполнение \`${line}\`. Предложи альтернативу или продолжи без этой команды.`, reason);

// How much of a result a card shows.
export const SHOWN = { listing: 4000, read: 1200, output: 6000 };

const isRecord = (value) => value !== null && typeof value === "object" && !Array.isArray(value);
const preview = (text, limit) => (text.length > limit ? `${text.slice(0, limit)}\n…` : text);
const afterFirstLine = (text) => text.slice(text.indexOf("\n") + 1);

function argsOf(call) {
  try {
    const parsed = JSON.parse(call?.function?.arguments || "{}");
    return isRecord(parsed) ? parsed : {};
  } catch {
    return {};
  }
}

const textOr = (value) => (typeof value === "string" && value !== "" ? value : null);

// The card of a settled call, from the call and its tool message's text: { kind, tag, path,
// status, statusClass, body, command, output, outputFailed, decision, reason }, the fields that do
// not apply null. Null for a call that showed no card (an unknown tool, a call that never ran).
export function replayedCard(call, content) {
  const name = call?.function?.name;
  const args = argsOf(call);
  const result = typeof content === "string" ? content : "";
  const card = {
    kind: "read",
    tag: name,
    path: null,
    status: "",
    statusClass: null,
    body: null,
    command: null,
    output: null,
    outputFailed: false,
    decision: null,
    reason: null,
  };
  const failed = (body) => Object.assign(card, { status: "ошибка", statusClass: "err", body });
  // A call that never ran (the stop, a fault, too many calls in one answer) had no card.
  if (/^(Пользователь остановил агента: и|И)нструмент не выполнялся/.test(result)) return null;

  switch (name) {
    case "list_dir":
      if (result.startsWith("Дерево проекта:\n")) {
        return Object.assign(card, { status: "готово", statusClass: "ok", body: afterFirstLine(result).slice(0, SHOWN.listing) });
      }
      return failed(result.replace(/^Ошибка list_dir: /, ""));
    case "read_file":
      card.path = textOr(args.path);
      if (result.startsWith(`Содержимое ${args.path}:\n`)) {
        return Object.assign(card, { status: "прочитано", statusClass: "ok", body: preview(afterFirstLine(result), SHOWN.read) });
      }
      return failed(result.replace(/^Ошибка read_file: /, ""));
    case "search_files": {
      card.path = textOr(args.path);
      const query = typeof args.query === "string" ? args.query : "";
      const found = /^Поиск «[^]*?»: совпадений (\d+)/.exec(result);
      if (found) {
        const lines = result.includes("\n") ? afterFirstLine(result) : "";
        return Object.assign(card, {
          status: `совпадений: ${found[1]}`,
          statusClass: "ok",
          body: lines ? `${query}\n${preview(lines, SHOWN.read)}` : query,
        });
      }
      return failed(`${query}\n${result.replace(/^Ошибка search_files: /, "")}`);
    }
    case "write_file":
    case "edit_file":
      card.kind = "write";
      card.path = textOr(args.path);
      if (/^Файл [^]* записан \(пользователь подтвердил\)\.$/.test(result)) {
        return Object.assign(card, { status: "применено", statusClass: "ok", decision: APPROVED });
      }
      if (result.startsWith("Пользователь ОТКЛОНИЛ запись ")) return rejected(card, result);
      if (result.startsWith("Не удалось записать ")) {
        const detail = result.slice(`Не удалось записать ${args.path}: `.length);
        return Object.assign(failed(detail), { decision: APPROVED });
      }
      return failed(result.replace(/^Ошибка edit_file: /, ""));
    case "run_command":
      card.kind = "run";
      card.command = [args.program ?? "", ...(Array.isArray(args.args) ? args.args : [])];
      if (result.startsWith("Пользователь ОТКЛОНИЛ выполнение ")) return rejected(card, result);
      return ranCommand(card, result);
    default:
      return null;
  }
}

function rejected(card, result) {
  const at = result.indexOf(REASON);
  return Object.assign(card, {
    status: "отклонено",
    statusClass: "err",
    decision: REJECTED_BY_USER,
    reason: at === -1 ? null : result.slice(at + REASON.length),
  });
}

// A command's result: "Команда `…` завершилась с кодом N[ (таймаут)].\nstdout:\n…[\nstderr:\n…]",
// or the failure to run it.
function ranCommand(card, result) {
  card.decision = APPROVED;
  const finished = /^Команда `[^]*` завершилась с кодом (-?\d+|[^\s.]+)( \(таймаут\))?\.\nstdout:\n/.exec(result);
  if (!finished) {
    const failure = /^Не удалось выполнить `[^]*`: ([^]*)$/.exec(result);
    return Object.assign(card, {
      status: "ошибка",
      statusClass: "err",
      output: failure ? failure[1] : result,
      outputFailed: true,
    });
  }
  const timedOut = finished[2] !== undefined;
  const rest = result.slice(finished[0].length);
  const split = rest.lastIndexOf("\nstderr:\n");
  const stdout = split === -1 ? rest : rest.slice(0, split);
  const stderr = split === -1 ? "" : rest.slice(split + "\nstderr:\n".length);
  return Object.assign(card, {
    status: timedOut ? "таймаут" : `код ${finished[1]}`,
    statusClass: finished[1] === "0" && !timedOut ? "ok" : "err",
    output: outputShown(stdout, stderr, SHOWN.output),
  });
}

// The column of a stored session, in order: { type: "user" | "agent", text }, { type: "card",
// card } (see replayedCard), { type: "write", write } for an applied write kept in `writes` (its
// card can still undo it), and { type: "notice", kind, text }.
export function transcript(messages, notices = [], writes = []) {
  const items = [];
  const calls = new Map();
  const stoppedAt = new Set(notices.filter((n) => n?.kind === "stopped" && n.call).map((n) => n.call));
  const noticesAt = (count) => {
    for (const notice of notices) {
      if (notice?.at === count) items.push({ type: "notice", kind: notice.kind, text: String(notice.text ?? "") });
    }
  };
  noticesAt(0);
  messages.forEach((message, index) => {
    const text = message?.content;
    const hasText = text !== undefined && text !== null && text !== "";
    if (message?.role === "user" && hasText && !isUndoNote(text)) {
      items.push({ type: "user", text: String(text) });
    } else if (message?.role === "assistant") {
      if (hasText) items.push({ type: "agent", text: String(text) });
      for (const call of Array.isArray(message.tool_calls) ? message.tool_calls : []) calls.set(call?.id, call);
    } else if (message?.role === "tool") {
      const write = writes.find((w) => w.call !== null && w.call === message.tool_call_id);
      const card = write ? null : replayedCard(calls.get(message.tool_call_id), text);
      if (write) items.push({ type: "write", write });
      else if (card) {
        if (stoppedAt.has(message.tool_call_id) && card.decision === REJECTED_BY_USER) card.decision = STOPPED_BEFORE_DECISION;
        items.push({ type: "card", card });
      }
    }
    noticesAt(index + 1);
  });
  for (const notice of notices) {
    if (!(notice?.at <= messages.length)) items.push({ type: "notice", kind: notice?.kind, text: String(notice?.text ?? "") });
  }
  return items;
}
