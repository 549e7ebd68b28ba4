import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  createAgent,
  CUT_SHORT,
  MAX_STEPS,
  NOT_RUN,
  STEP_LIMIT,
  STOPPED,
  TARGET_CHANGED,
} from "../src/agent/agent.js";
import { freshMessages } from "../src/agent/prompt.js";
import { STOPPED_BEFORE_DECISION, writeRejected } from "../src/agent/transcript.js";
import { createState } from "../src/store/state.js";

// The agent's turn loop on fakes of its ports: a scripted gateway, a bridge over a few files in
// memory, and a view that records what it is asked to show and lets each test decide the cards.

const MODEL = "test-model";
const call = (id, name, args) => ({ id, name, args: JSON.stringify(args) });

// `replies`: what the gateway answers, one per request: a result ({ content, toolCalls, cut }),
// or a function of (messages, options) that gives one. The last reply repeats.
function harness({ replies, files = {}, decide = (gate) => gate.choose(gate.choices[0].value), view: extra = {} }) {
  const state = createState("https://gw.example");
  Object.assign(state, { opened: true, apiKey: "k", root: "/p", projName: "p" });
  state.messages = freshMessages("/p", "p");
  const log = []; // what the view was asked to do, in order
  const requests = []; // the conversation each request sent, as it was then
  const writes = [];
  const targets = {}; // path -> where a write of it lands, when not the path itself
  const disk = { ...files };

  const native = {
    listDir: async () => ({ children: Object.keys(disk).map((path) => ({ name: path, path, is_dir: false })) }),
    readFile: async (path) => {
      if (!(path in disk)) throw `path not found: ${path}`;
      return disk[path];
    },
    writeFile: async (path, content) => {
      writes.push([path, content]);
      disk[path] = content;
    },
    writeTarget: async (path) => ({ path, target: targets[path] ?? path, through_link: path in targets }),
    searchFiles: async () => ({ total: 0, files: [] }),
    runCommand: async () => ({ code: 0, stdout: "ok\n", stderr: "", timed_out: false }),
  };

  let agent = null;
  const gateway = {
    ask: async (messages, options) => {
      requests.push(structuredClone(messages));
      const reply = replies[Math.min(requests.length, replies.length) - 1];
      const result = typeof reply === "function" ? await reply(messages, options) : reply;
      if (result.content) options.onText(result.content, result.content);
      return { toolCalls: [], content: "", cut: false, ...result };
    },
    model: () => MODEL,
    budget: () => 96_000,
  };

  const session = {
    persist: () => log.push(["persist"]),
    takeUndoNotes: () => [],
    offerUndo: async (step, path) => log.push(["undo offered", path]),
  };

  const gates = [];
  const step = (kind, tag, path) => {
    const card = { kind, tag, path, status: null, body: null, warning: null, actions: {} };
    return Object.assign(card, {
      setPath: (text) => (card.path = text),
      setWarning: (text) => (card.warning = text),
      setStatus: (text) => (card.status = text),
      setBody: (text) => (card.body = text),
      appendBody: (_, text) => (card.body = text),
      showCommand: () => ({ whole: Promise.resolve() }),
    });
  };
  const view = {
    // The page keeps a turn's busy state in the frame.
    setBusy: (flag) => {
      state.busy = flag;
      log.push(["busy", flag]);
    },
    disableStop: () => log.push(["stop off"]),
    toast: (text) => log.push(["toast", text]),
    needFolder: () => log.push(["need folder"]),
    openKeyDialog: () => log.push(["key dialog"]),
    addUserMsg: (text) => log.push(["user", text]),
    startThinking: () => ({ reasoning() {}, remove() {} }),
    addAnswer: () => {
      const shown = ["answer", ""];
      log.push(shown);
      return { bubble: { isConnected: true }, append: (text) => (shown[1] += text) };
    },
    chatScroll() {},
    addNotice: (kind, text) => {
      log.push([kind, text]);
      return {};
    },
    offerInMessage: (_, label) => log.push(["offer", label]),
    addStep: (kind, tag, path) => {
      const card = step(kind, tag, path);
      log.push(["card", card]);
      return card;
    },
    askInCard: (card, choices) => {
      let settle;
      let given = "";
      const decided = new Promise((resolve) => (settle = resolve));
      const gate = {
        card,
        choices,
        settledWith: null, // what settled the card other than the user's choice
        choose: (value, reason = "") => {
          given = reason;
          settle(value);
        },
      };
      gates.push(gate);
      queueMicrotask(() => decide(gate, agent));
      const settleFromOutside = (value, text) => {
        gate.settledWith = [value, text];
        settle(value);
      };
      return { decided, settle: settleFromOutside, reason: () => given };
    },
    renderTree() {},
    refreshTree: async () => log.push(["tree"]),
    showCode: (title) => log.push(["code", title]),
    renderDiff: (title, before, after) => log.push(["diff", title, before, after]),
    renderReplacement: (title, why) => log.push(["replacement", title, why]),
    updateContextMeter() {},
    ...extra,
  };

  const timers = {
    setTimeout,
    clearTimeout,
    setInterval,
    clearInterval,
    requestAnimationFrame: (paint) => setTimeout(paint, 0),
    cancelAnimationFrame: clearTimeout,
    performance,
  };
  agent = createAgent({ state, native, gateway, session, view, timers });
  return { agent, state, log, requests, writes, files: disk, targets, gates };
}

// Every recorded call is answered by exactly one tool message, right after its assistant message.
function assertAnswered(messages) {
  for (const [at, message] of messages.entries()) {
    if (!message.tool_calls) continue;
    const answers = messages.slice(at + 1, at + 1 + message.tool_calls.length);
    assert.deepEqual(
      answers.map((m) => [m.role, m.tool_call_id]),
      message.tool_calls.map((c) => ["tool", c.id]),
    );
  }
  const ids = messages.filter((m) => m.role === "tool").map((m) => m.tool_call_id);
  assert.equal(new Set(ids).size, ids.length);
}

const kinds = (log, ...wanted) => log.filter(([kind]) => wanted.includes(kind));

describe("an agent turn", () => {
  it("reads, feeds the result back and ends with the answer", async () => {
    const h = harness({
      files: { "a.txt": "alpha" },
      replies: [{ toolCalls: [call("c1", "read_file", { path: "a.txt" })] }, { content: "Готово: alpha." }],
    });
    await h.agent.runAgent("прочитай a.txt");
    assert.deepEqual(h.state.messages.slice(1), [
      { role: "user", content: "прочитай a.txt" },
      {
        role: "assistant",
        content: "",
        tool_calls: [{ id: "c1", type: "function", function: { name: "read_file", arguments: '{"path":"a.txt"}' } }],
      },
      { role: "tool", tool_call_id: "c1", content: "Содержимое a.txt:\nalpha" },
      { role: "assistant", content: "Готово: alpha." },
    ]);
    // Each request carried the conversation as it stood.
    assert.deepEqual(h.requests, [h.state.messages.slice(0, 2), h.state.messages.slice(0, 4)]);
    assert.deepEqual(kinds(h.log, "busy", "user", "answer", "code"), [
      ["busy", true],
      ["user", "прочитай a.txt"],
      ["code", "a.txt"],
      ["answer", "Готово: alpha."],
      ["busy", false],
    ]);
    assert.equal(h.state.answeredBy, MODEL);
    assert.equal(h.state.busy, false);
    assert.deepEqual(h.log.at(-1), ["tree"]);
    assert.ok(h.log.some(([kind]) => kind === "persist"));
  });

  it("shows the whole of a long answer before the turn goes on", async () => {
    // Far more text than one paint takes in, each part slow to lay out: a backlog of paints.
    const text = "слово ".repeat(100_000);
    let shown = "";
    let shownAtEnd = null;
    const h = harness({
      replies: [{ content: text }],
      view: {
        addAnswer: () => ({
          bubble: { isConnected: true },
          append: (part) => {
            for (const start = performance.now(); performance.now() - start < 2; );
            shown += part;
          },
        }),
        setBusy: (busy) => {
          if (!busy) shownAtEnd = shown.length;
        },
      },
    });
    await h.agent.runAgent("задача");
    assert.equal(shownAtEnd, text.length);
    assert.equal(h.state.messages.at(-1).content, text);
  });

  it("takes the column to the end of an answer that came in bursts", async () => {
    // A first line, then bursts far faster than anyone reads, a frame or so apart; the column goes
    // to a burst's end only now and then, but always to the end of the whole answer.
    const pieces = ["Первая строка.\n", ...Array.from({ length: 6 }, (_, i) => `${i} ${"слово ".repeat(2000)}\n`)];
    const text = pieces.join("");
    let shown = "";
    let shownAtEnd = null;
    let scrolledTo = 0;
    const h = harness({
      replies: [
        async (_, { onText }) => {
          let sofar = "";
          for (const piece of pieces) {
            sofar += piece;
            onText(sofar, piece);
            await new Promise((resolve) => setTimeout(resolve, 5));
          }
          // Streamed already: the harness would hand on a content once more.
          return { content: "" };
        },
      ],
      view: {
        addAnswer: () => ({ bubble: { isConnected: true }, append: (part) => (shown += part) }),
        chatScroll: () => (scrolledTo = shown.length),
        setBusy: (busy) => {
          if (!busy) shownAtEnd = [shown.length, scrolledTo];
        },
      },
    });
    await h.agent.runAgent("задача");
    assert.deepEqual(shownAtEnd, [text.length, text.length]);
  });

  it("asks for a folder, then for a key, before any request", async () => {
    for (const [field, expected] of [
      ["opened", "need folder"],
      ["apiKey", "key dialog"],
    ]) {
      const h = harness({ replies: [{ content: "—" }] });
      h.state[field] = field === "opened" ? false : null;
      await h.agent.runAgent("задача");
      assert.deepEqual(h.log, [[expected]], field);
      assert.equal(h.requests.length, 0);
    }
  });

  it("carries out a tool request the model wrote into its text", async () => {
    const h = harness({
      files: { "b.txt": "beta" },
      replies: [{ content: 'Читаю:\n```json\n{"tool":"read_file","args":{"path":"b.txt"}}\n```' }, { content: "Прочитал." }],
    });
    await h.agent.runAgent("что в b.txt?");
    const [, , asked, answer, last] = h.state.messages;
    assert.equal(asked.tool_calls.length, 1);
    assert.match(asked.tool_calls[0].id, /^txt_\d+$/);
    assert.deepEqual(asked.tool_calls[0].function, { name: "read_file", arguments: '{"path":"b.txt"}' });
    assert.deepEqual(answer, { role: "tool", tool_call_id: asked.tool_calls[0].id, content: "Содержимое b.txt:\nbeta" });
    assert.deepEqual(last, { role: "assistant", content: "Прочитал." });
    assertAnswered(h.state.messages);
  });

  it("ends at the step limit with every call answered", async () => {
    let n = 0;
    const h = harness({ replies: [() => ({ toolCalls: [call(`c${++n}`, "list_dir", {})] })] });
    await h.agent.runAgent("бесконечно");
    assert.equal(h.requests.length, MAX_STEPS);
    assert.equal(h.state.messages.filter((m) => m.role === "tool").length, MAX_STEPS);
    assertAnswered(h.state.messages);
    assert.deepEqual(h.log.filter(([kind]) => kind === "note"), [["note", STEP_LIMIT]]);
    assert.equal(h.state.busy, false);
  });

  it("answers the calls a fault left open, and says what failed", async () => {
    const h = harness({
      files: { "a.txt": "alpha" },
      replies: [
        {
          toolCalls: [
            call("c1", "read_file", { path: "a.txt" }),
            call("c2", "run_command", { program: "make", args: [] }),
            call("c3", "read_file", { path: "a.txt" }),
          ],
        },
      ],
      view: {
        addStep: (kind) => {
          if (kind === "run") throw new Error("the column is gone");
          return { setStatus() {}, setBody() {} };
        },
      },
    });
    await h.agent.runAgent("собери");
    assert.deepEqual(
      h.state.messages.slice(3).map((m) => [m.tool_call_id, m.content]),
      [
        ["c1", "Содержимое a.txt:\nalpha"],
        ["c2", CUT_SHORT],
        ["c3", CUT_SHORT],
      ],
    );
    assertAnswered(h.state.messages);
    assert.deepEqual(kinds(h.log, "error"), [["error", "Ошибка агента: the column is gone"]]);
    assert.deepEqual(h.state.notices, [{ at: 6, kind: "error", text: "Ошибка агента: the column is gone" }]);
    assert.equal(h.requests.length, 1);
    assert.equal(h.state.busy, false);
  });
});

describe("the stop", () => {
  it("while the answer streams keeps what was shown and records no answer", async () => {
    const h = harness({
      replies: [
        (_, { signal, onText }) => {
          onText("Начало ответа", "Начало ответа");
          return new Promise((_, reject) => {
            signal.addEventListener("abort", () => reject(signal.reason));
            h.agent.stopAgent();
          });
        },
      ],
    });
    await h.agent.runAgent("долгий ответ");
    assert.deepEqual(kinds(h.log, "answer", "stop off", "stopped", "busy"), [
      ["busy", true],
      ["answer", "Начало ответа"],
      ["stop off"],
      ["stopped", STOPPED],
      ["busy", false],
    ]);
    assert.deepEqual(h.state.messages.map((m) => m.role), ["system", "user"]);
    assert.deepEqual(h.state.notices, [{ at: 2, kind: "stopped", text: STOPPED }]);
    // A stopped turn is stopped once; a stop with no turn running does nothing.
    h.agent.stopAgent();
    assert.equal(kinds(h.log, "stop off").length, 1);
  });

  it("while an approval waits settles it, and the calls after it do not run", async () => {
    const h = harness({
      files: { "a.txt": "old" },
      replies: [
        {
          toolCalls: [
            call("c1", "write_file", { path: "a.txt", content: "new" }),
            call("c2", "run_command", { program: "make", args: [] }),
          ],
        },
      ],
      decide: (_, agent) => agent.stopAgent(),
    });
    await h.agent.runAgent("перепиши");
    assert.deepEqual(
      h.state.messages.slice(3).map((m) => [m.tool_call_id, m.content]),
      [
        ["c1", writeRejected("a.txt", "")],
        ["c2", NOT_RUN],
      ],
    );
    assert.deepEqual(h.writes, []);
    assert.equal(h.gates.length, 1);
    assert.deepEqual(h.gates[0].settledWith, ["reject", STOPPED_BEFORE_DECISION]);
    assert.equal(h.requests.length, 1);
    // A reopened session tells this card from one the user rejected.
    assert.deepEqual(h.state.notices, [{ at: 5, kind: "stopped", text: STOPPED, call: "c1" }]);
    assert.equal(h.files["a.txt"], "old");
  });
});

describe("a write", () => {
  it("is checked again once approved, and shown again when what was shown changed", async () => {
    const table = [
      // [what changes while the card waits, the diffs shown, the bodies set]
      ["nothing", ["old"], []],
      ["the file", ["old", "edited"], ["Файл изменился, пока изменение ждало подтверждения. Показан новый diff — подтвердите ещё раз."]],
      ["the target", ["old", "old"], [TARGET_CHANGED]],
    ];
    for (const [change, diffs, bodies] of table) {
      let asked = 0;
      const h = harness({
        files: { "a.txt": "old" },
        replies: [{ toolCalls: [call("w1", "write_file", { path: "a.txt", content: "new" })] }, { content: "Записал." }],
        decide: (gate) => {
          if (asked++ === 0 && change === "the file") h.files["a.txt"] = "edited";
          if (asked === 1 && change === "the target") h.targets["a.txt"] = "b.txt";
          gate.choose("apply");
        },
      });
      await h.agent.runAgent("запиши");
      assert.deepEqual(
        kinds(h.log, "diff").map(([, , before]) => before),
        diffs,
        change,
      );
      assert.equal(h.gates.length, diffs.length, change);
      assert.deepEqual(h.writes, [["a.txt", "new"]], change);
      const [, card] = h.log.find(([kind]) => kind === "card");
      assert.equal(card.status, "применено", change);
      if (bodies.length > 0) assert.equal(card.body, bodies.at(-1), change);
      if (change === "the target") assert.equal(card.path, "a.txt → b.txt");
      assert.match(h.state.messages[3].content, /^Файл a\.txt записан/, change);
      assert.deepEqual(kinds(h.log, "undo offered"), [["undo offered", "a.txt"]], change);
    }
  });

  it("rejected with a reason tells the model the reason", async () => {
    const h = harness({
      files: { "a.txt": "old" },
      replies: [{ toolCalls: [call("w1", "write_file", { path: "a.txt", content: "new" })] }, { content: "Понял." }],
      decide: (gate) => gate.choose("reject", "не трогай"),
    });
    await h.agent.runAgent("запиши");
    assert.equal(h.state.messages[3].content, writeRejected("a.txt", "не трогай"));
    assert.deepEqual(h.writes, []);
  });
});

