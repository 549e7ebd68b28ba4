import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { replayedCard, transcript } from "../src/agent/transcript.js";

const call = (id, name, args) => ({ id, type: "function", function: { name, arguments: JSON.stringify(args) } });
const asked = (...calls) => ({ role: "assistant", content: "", tool_calls: calls });
const answer = (id, content) => ({ role: "tool", tool_call_id: id, content });
// The parts of a card that differ between cases.
const shown = (card) =>
  card && Object.fromEntries(Object.entries(card).filter(([key, value]) => value !== null && value !== false && key !== "kind"));

describe("a tool card read back from its call and result", () => {
  const run = call("r", "run_command", { program: "npm", args: ["test"] });
  const write = call("w", "write_file", { path: "src/a.js", content: "x" });
  for (const [name, theCall, result, expected] of [
    [
      "a listing",
      call("l", "list_dir", {}),
      "Дерево проекта:\n📁 src\n   src/a.js",
      { tag: "list_dir", status: "готово", statusClass: "ok", body: "📁 src\n   src/a.js" },
    ],
    [
      "a long file read, its preview cut",
      call("f", "read_file", { path: "a.txt" }),
      `Содержимое a.txt:\n${"я".repeat(1300)}`,
      { tag: "read_file", path: "a.txt", status: "прочитано", statusClass: "ok", body: `${"я".repeat(1200)}\n…` },
    ],
    [
      "a read that failed",
      call("f", "read_file", { path: "нет.txt" }),
      "Ошибка read_file: path not found: нет.txt",
      { tag: "read_file", path: "нет.txt", status: "ошибка", statusClass: "err", body: "path not found: нет.txt" },
    ],
    [
      "a search",
      call("s", "search_files", { query: "TODO" }),
      "Поиск «TODO»: совпадений 2.\na.js:1: // TODO\nb.js:9: TODO()",
      { tag: "search_files", status: "совпадений: 2", statusClass: "ok", body: "TODO\na.js:1: // TODO\nb.js:9: TODO()" },
    ],
    [
      "an applied write",
      write,
      "Файл src/a.js записан (пользователь подтвердил).",
      { tag: "write_file", path: "src/a.js", status: "применено", statusClass: "ok", decision: "Вы подтвердили." },
    ],
    [
      "a write rejected with a reason",
      write,
      "Пользователь ОТКЛОНИЛ запись src/a.js. Не применяй это изменение; предложи другое или спроси.\nПричина отказа: не тот файл",
      { tag: "write_file", path: "src/a.js", status: "отклонено", statusClass: "err", decision: "Вы отклонили.", reason: "не тот файл" },
    ],
    [
      "an approved write that failed",
      write,
      "Не удалось записать src/a.js: permission denied",
      { tag: "write_file", path: "src/a.js", status: "ошибка", statusClass: "err", body: "permission denied", decision: "Вы подтвердили." },
    ],
    [
      "an edit refused before it was offered",
      call("e", "edit_file", { path: "a.js", old_text: "", new_text: "x" }),
      "Ошибка edit_file: old_text пуст — укажи точный фрагмент файла a.js.",
      { tag: "edit_file", path: "a.js", status: "ошибка", statusClass: "err", body: "old_text пуст — укажи точный фрагмент файла a.js." },
    ],
    [
      "a command that finished, its output with error",
      run,
      "Команда `npm test` завершилась с кодом 1.\nstdout:\n2 passed, 1 failed\nstderr:\nFAIL a.test.js",
      {
        tag: "run_command",
        status: "код 1",
        statusClass: "err",
        command: ["npm", "test"],
        output: "2 passed, 1 failed\n[stderr]\nFAIL a.test.js",
        decision: "Вы подтвердили.",
      },
    ],
    [
      "a command stopped at its time limit",
      run,
      "Команда `npm test` завершилась с кодом -1 (таймаут).\nstdout:\n",
      { tag: "run_command", status: "таймаут", statusClass: "err", command: ["npm", "test"], output: "", decision: "Вы подтвердили." },
    ],
    [
      "a command that could not run",
      run,
      "Не удалось выполнить `npm test`: program not found: npm",
      {
        tag: "run_command",
        status: "ошибка",
        statusClass: "err",
        command: ["npm", "test"],
        output: "program not found: npm",
        outputFailed: true,
        decision: "Вы подтвердили.",
      },
    ],
    [
      "a command rejected without a reason",
      run,
      "Пользователь ОТКЛОНИЛ выполнение `npm test`. Предложи альтернативу или продолжи без этой команды.",
      { tag: "run_command", status: "отклонено", statusClass: "err", command: ["npm", "test"], decision: "Вы отклонили." },
    ],
    ["a command the stop left undone", run, "Пользователь остановил агента: инструмент не выполнялся.", null],
    ["a call past the limit of one answer", run, "Инструмент не выполнялся: за один ответ выполняется не больше 10 вызовов.", null],
    ["an unknown tool", call("x", "format_disk", {}), "Неизвестный инструмент: format_disk", null],
  ]) {
    it(name, () => assert.deepEqual(shown(replayedCard(theCall, result)), expected));
  }
});

describe("a stored session read back as its column showed it", () => {
  it("puts texts, cards, kept writes and notices in their places", () => {
    const messages = [
      { role: "system", content: "prompt" },
      { role: "user", content: "Почини тесты" },
      { role: "assistant", content: "Смотрю.", tool_calls: [call("f", "read_file", { path: "a.js" }), call("w", "write_file", { path: "a.js", content: "y" })] },
      answer("f", "Содержимое a.js:\nx"),
      answer("w", "Файл a.js записан (пользователь подтвердил)."),
      asked(call("r", "run_command", { program: "npm", args: ["test"] }), call("l", "list_dir", {})),
      answer("r", "Пользователь ОТКЛОНИЛ выполнение `npm test`. Предложи альтернативу или продолжи без этой команды."),
      answer("l", "Пользователь остановил агента: инструмент не выполнялся."),
      { role: "user", content: "[Пользователь отменил применённое изменение файла a.js: файл возвращён в состояние до этого изменения.]" },
      { role: "user", content: "Ещё раз" },
      { role: "assistant", content: "Итак" },
    ];
    const notices = [
      { at: 8, kind: "stopped", text: "Остановлено.", call: "r" },
      { at: 11, kind: "cut", text: "Ответ оборван" },
      { at: 99, kind: "error", text: "потерянное место" },
    ];
    const kept = { id: "j1", path: "a.js", call: "w", tag: "write_file", undone: true };
    const items = transcript(messages, notices, [kept]).map((item) =>
      item.type === "card" ? `card ${item.card.tag} ${item.card.status} ${item.card.decision ?? ""}`.trim() : item.type === "write" ? `write ${item.write.id}` : `${item.type} ${item.kind ?? ""}${item.text}`,
    );
    assert.deepEqual(items, [
      "user Почини тесты",
      "agent Смотрю.",
      "card read_file прочитано",
      "write j1",
      "card run_command отклонено Агент остановлен до вашего решения.",
      "notice stoppedОстановлено.",
      "user Ещё раз",
      "agent Итак",
      "notice cutОтвет оборван",
      "notice errorпотерянное место",
    ]);
  });

  it("takes what is not a conversation as nothing to show", () => {
    assert.deepEqual(transcript([null, { role: "tool", tool_call_id: "nobody", content: "x" }, { role: "assistant", content: null }]), []);
  });
});
