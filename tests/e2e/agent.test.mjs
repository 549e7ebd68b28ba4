// The agent of the Local Projects page in the real program, against a loopback gateway that
// replays scripted streams and records each request: whole turns with reading (a file of one
// very long line too), approved and rejected writes and commands, failures, the step limit,
// stopping, the time limit, text that holds markup, a file that changes while its write waits for
// approval, and hostile answers: an endless one, too many calls, data after [DONE], nothing but
// keep-alives, a redirect elsewhere.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { Gateway, gatewayPort, sse } from "./lib/gateway.mjs";
import { PAGE, startLocalPage, stopLocalPage } from "./lib/local_page.mjs";
import { artifacts, localOrigin, privateHome, servicePort } from "./lib/program.mjs";
import { recordingUrlHandler } from "./lib/url_handler.mjs";
import { WebApp } from "./lib/web_app.mjs";

const KEY = "qv-agent-key";
const ENTER = "\uE007";
const ESCAPE = "\uE00C";
const README = "# Проект\n\nОписание.\n";
const BUSY = "Агент ещё работает: дождитесь ответа или остановите его (Esc).";

// The agent column and the controls, in one round trip.
function view(s) {
  return s.execute(() => {
    const $ = (id) => document.getElementById(id);
    const text = (node) => (node ? node.innerText.trim() : null);
    return {
      chat: [...$("chat").children].slice(1).map((msg) => {
        const card = msg.querySelector(".step");
        if (card) {
          return {
            tag: card.querySelector(".step-tag").textContent,
            kind: card.querySelector(".step-tag").classList[1],
            path: card.querySelector(".step-path")?.textContent ?? null,
            status: card.querySelector(".step-status").textContent,
            statusClass: card.querySelector(".step-status").classList[1] ?? null,
            body: card.querySelector(".step-body").hidden ? null : card.querySelector(".step-body").innerText.trimEnd(),
            buttons:
              card.querySelector(".step-actions").hidden || !card.querySelector(".step-actions button")
                ? null
                : [...card.querySelectorAll(".step-actions button")].map((b) => `${b.textContent}${b.disabled ? " (off)" : ""}`),
            ...(card.querySelector(".decision") ? { decision: card.querySelector(".decision").textContent } : {}),
          };
        }
        if (msg.querySelector(".thinking")) return { thinking: text(msg.querySelector(".thinking-label")) };
        const bubble = msg.querySelector(".bubble");
        return {
          who: msg.querySelector(".who").textContent,
          text: bubble.textContent,
          ...(bubble.classList.contains("err-text") ? { error: true } : {}),
          ...(msg.classList.contains("stopped") ? { stopped: true } : {}),
          ...(msg.classList.contains("cut") ? { cut: true } : {}),
          ...(msg.querySelector(".offer") ? { offer: msg.querySelector(".offer").textContent } : {}),
        };
      }),
      busy: !$("btnStop").hidden,
      send: $("btnSend").disabled,
      input: $("input").disabled,
      codeTitle: text($("codeTitle")),
      code: text($("codeWrap")),
      tree: [...$("tree").querySelectorAll(".node-row .nm")].map((n) => n.textContent),
    };
  });
}

const waitForView = (s, what, check, timeout = 10000) => s.waitFor(() => view(s), { check, what, timeout });
const KEY_SAVED = "Ключ сохранён на этом компьютере. Чтобы заменить его, вставьте новый.";

const last = (v) => v.chat[v.chat.length - 1];
// A write or command card that waits with its buttons shown (a write shows its diff first).
const waiting = (v) => last(v)?.status === "ожидает подтверждения" && last(v).buttons?.[0]?.endsWith("(off)") === false;
const idle = (v) => !v.busy && !v.input;
const choose = (s, label) =>
  s.execute((label) => {
    const buttons = [...document.querySelectorAll("#chat .step-actions button:not(:disabled)")];
    buttons.find((b) => b.textContent === label).click();
  }, label);

describe("the agent", () => {
  let webApp, gateway, portal, driver, home, project, handler, s;

  before(async () => {
    mkdirSync(artifacts, { recursive: true });
    webApp = await WebApp.start(servicePort);
    gateway = await Gateway.start();
    home = privateHome();
    project = join(home.home, "project");
    mkdirSync(join(project, "src"), { recursive: true });
    writeFileSync(join(project, "src", "main.js"), "console.log(1);\n");
    handler = recordingUrlHandler(home.env);
    ({ portal, driver, s } = await startLocalPage(home, KEY));
  });
  after(async () => {
    await stopLocalPage({ portal, driver, s });
    await gateway?.stop();
    await webApp?.stop();
    home?.cleanup();
  });

  // Each test starts on a fresh page with the folder open in a new session, its README as it was,
  // and a gateway with no requests and no replies.
  async function start(query = "") {
    writeFileSync(join(project, "README.md"), README);
    gateway.requests.length = 0;
    gateway.replies.length = 0;
    gateway.closed.length = 0;
    gateway.sent.length = 0;
    await s.execute(() => localStorage.clear());
    await s.navigate(`${PAGE}${query}`);
    await s.waitFor(() => s.execute(() => !document.querySelector(".frame[aria-busy]")), { what: "start-up" });
    portal.answer(project);
    await s.click("#btnOpen");
    await waitForView(s, "the folder", (v) => v.tree.includes("README.md") && !v.input);
  }
  async function send(text) {
    await s.type("#input", `${text}${ENTER}`);
  }
  // The key dialog: open or not, what it says of the key, whether it offers to forget it.
  const keyDialog = () =>
    s.execute(() => ({
      open: document.getElementById("keyScrim").classList.contains("open"),
      state: document.getElementById("keyState").textContent,
      forget: !document.getElementById("keyForget").hidden,
      focus: document.activeElement?.id ?? null,
    }));

  test("a turn lists, reads, writes and runs with approval, then answers", async () => {
    await start();
    gateway.reply(
      [sse.call(0, "c1", "list_dir", ""), sse.done],
      [sse.text("Читаю README."), sse.call(0, "c2", "read_file", '{"pa'), sse.call(0, null, null, 'th":"README.md"}'), sse.done],
      [sse.call(0, "c3", "write_file", JSON.stringify({ path: "docs/guide.md", content: "# Гайд\nшаг 1\n" })), sse.done],
      [sse.call(0, "c4", "run_command", JSON.stringify({ program: "sh", args: ["-c", "echo out; echo err >&2; exit 3"] })), sse.done],
      [sse.text("Готово: "), sse.text("гайд добавлен."), sse.done],
    );
    await send("Добавь гайд");

    let v = await waitForView(s, "the write's approval", waiting);
    assert.deepEqual(v.chat.slice(0, 4), [
      { who: "Вы", text: "Добавь гайд" },
      { tag: "list_dir", kind: "read", path: null, status: "готово", statusClass: "ok", body: "📁 src\n   src/main.js\n   README.md", buttons: null },
      { who: "Агент", text: "Читаю README." },
      { tag: "read_file", kind: "read", path: "README.md", status: "прочитано", statusClass: "ok", body: README.trimEnd(), buttons: null },
    ]);
    assert.deepEqual(last(v), {
      tag: "write_file",
      kind: "write",
      path: "docs/guide.md",
      status: "ожидает подтверждения",
      statusClass: null,
      body: null,
      buttons: ["Применить", "Отклонить"],
    });
    assert.equal(v.codeTitle, "Изменения: docs/guide.md");
    assert.match(v.code, /\+2 −0/);
    assert.equal(gateway.requests.length, 3, "the gateway is not asked while a gate waits");
    assert.equal(v.busy, true);
    assert.equal(v.send, true);

    await choose(s, "Применить");
    v = await waitForView(
      s,
      "the command's approval",
      (v) => waiting(v) && last(v).tag === "run_command" && v.chat[4].buttons?.[0] === "Отменить",
    );
    assert.equal(readFileSync(join(project, "docs/guide.md"), "utf8"), "# Гайд\nшаг 1\n");
    assert.deepEqual(v.chat[4], {
      tag: "write_file",
      kind: "write",
      path: "docs/guide.md",
      status: "применено",
      statusClass: "ok",
      body: null,
      buttons: ["Отменить"],
    });
    assert.ok(v.tree.includes("docs") && v.tree.includes("guide.md"), "the tree shows the new file");
    assert.equal(last(v).body, "$ sh -c echo out; echo err >&2; exit 3");
    // The window's picture trails the page by a moment.
    await new Promise((r) => setTimeout(r, 1500));
    writeFileSync(join(artifacts, "agent-approval.png"), await s.screenshot());

    await choose(s, "Выполнить");
    v = await waitForView(s, "the answer", idle);
    assert.deepEqual(v.chat.slice(5), [
      {
        tag: "run_command",
        kind: "run",
        path: null,
        status: "код 3",
        statusClass: "err",
        body: "$ sh -c echo out; echo err >&2; exit 3\nout\n\n[stderr]\nerr",
        buttons: null,
        decision: "Вы подтвердили.",
      },
      { who: "Агент", text: "Готово: гайд добавлен." },
    ]);

    // What the model was sent.
    assert.equal(gateway.requests.length, 5);
    const first = gateway.requests[0];
    assert.equal(first.url, "/v1/chat/completions");
    assert.equal(first.headers.authorization, `Bearer ${KEY}`);
    assert.equal(first.headers["content-type"], "application/json");
    assert.equal(first.headers.origin, localOrigin);
    assert.deepEqual(Object.keys(first.body), ["model", "messages", "tools", "tool_choice", "stream"]);
    assert.deepEqual(gateway.toolResults(4), [
      "Дерево проекта:\n📁 src\n   README.md\n   src/main.js",
      `Содержимое README.md:\n${README}`,
      "Файл docs/guide.md записан (пользователь подтвердил).",
      "Команда `sh -c echo out; echo err >&2; exit 3` завершилась с кодом 3.\nstdout:\nout\n\nstderr:\nerr\n",
    ]);
    const conversation = gateway.requests[4].body.messages;
    assert.deepEqual(
      conversation.map((m) => `${m.role}${m.tool_calls ? `:${m.tool_calls.map((c) => `${c.id} ${c.function.name}`)}` : ""}${m.tool_call_id ? `:${m.tool_call_id}` : ""}`),
      ["system", "user", "assistant:c1 list_dir", "tool:c1", "assistant:c2 read_file", "tool:c2", "assistant:c3 write_file", "tool:c3", "assistant:c4 run_command", "tool:c4"],
    );
    assert.equal(conversation[4].content, "Читаю README.");
    assert.equal(conversation[4].tool_calls[0].function.arguments, '{"path":"README.md"}');
    assert.equal(conversation[2].tool_calls[0].function.arguments, "{}");

    // The session keeps the whole turn, the answer last.
    const stored = await s.execute(() => JSON.parse(localStorage.getItem("quevra.local.sessions.v1"))[0].messages);
    assert.deepEqual(stored.slice(-1), [{ role: "assistant", content: "Готово: гайд добавлен." }]);
    assert.equal(stored.length, 11);
    writeFileSync(join(artifacts, "agent-turn.png"), await s.screenshot());
  });

  test("a rejected write leaves the file as it was and tells the model", async () => {
    await start();
    // A call without an id gets one of ours.
    gateway.reply([sse.text("Меняю README."), sse.call(0, null, "write_file", JSON.stringify({ path: "README.md", content: "стёрто\n" })), sse.done]);
    await send("Перепиши README");
    let v = await waitForView(s, "the approval", waiting);
    assert.match(v.code, /\+1 −3/);
    await choose(s, "Отклонить");
    v = await waitForView(s, "the end of the turn", idle);
    assert.deepEqual(readFileSync(join(project, "README.md")), Buffer.from(README));
    assert.equal(v.chat[2].status, "отклонено");
    assert.equal(v.chat[2].statusClass, "err");
    assert.equal(v.chat[2].decision, "Вы отклонили.");
    assert.deepEqual(gateway.toolResults(1), [
      "Пользователь ОТКЛОНИЛ запись README.md. Не применяй это изменение; предложи другое или спроси.",
    ]);
    const [, , asked, answered] = gateway.requests[1].body.messages;
    assert.match(asked.tool_calls[0].id, /^call_[0-9a-z]+$/);
    assert.equal(answered.tool_call_id, asked.tool_calls[0].id);
  });

  test("a rejection with a reason reaches the gateway in the next request", async () => {
    await start();
    gateway.reply(
      [
        sse.call(0, "w", "write_file", JSON.stringify({ path: "README.md", content: "стёрто\n" })),
        sse.call(1, "r", "run_command", JSON.stringify({ program: "touch", args: ["ran"] })),
        sse.done,
      ],
      [sse.text("Понял, иначе."), sse.done],
    );
    await send("Перепиши README и запусти");
    await waitForView(s, "the write's approval", waiting);
    // A reason and a click on "Отклонить"; then a reason and Enter in its field.
    await s.type("#chat .msg:last-child .reject-reason", "README трогать нельзя");
    writeFileSync(join(artifacts, "agent-reason.png"), await s.screenshot());
    await choose(s, "Отклонить");
    await waitForView(s, "the command's approval", (v) => waiting(v) && last(v).tag === "run_command");
    await s.type("#chat .msg:last-child .reject-reason", `без команд, пожалуйста${ENTER}`);
    const v = await waitForView(s, "the answer", (v) => idle(v) && last(v).text === "Понял, иначе.");
    assert.deepEqual(
      v.chat.slice(1, 3).map((card) => [card.tag, card.status, card.buttons, card.decision]),
      [
        ["write_file", "отклонено", null, "Вы отклонили. Причина: README трогать нельзя"],
        ["run_command", "отклонено", null, "Вы отклонили. Причина: без команд, пожалуйста"],
      ],
    );
    assert.deepEqual(gateway.toolResults(1), [
      "Пользователь ОТКЛОНИЛ запись README.md. Не применяй это изменение; предложи другое или спроси.\nПричина отказа: README трогать нельзя",
      "Пользователь ОТКЛОНИЛ выполнение `touch ran`. Предложи альтернативу или продолжи без этой команды.\nПричина отказа: без команд, пожалуйста",
    ]);
    assert.equal(readFileSync(join(project, "README.md"), "utf8"), README);
    assert.throws(() => readFileSync(join(project, "ran")), /ENOENT/);
  });

  test("a reopened session shows its cards in their final state, its failures and its cut-off answer", async () => {
    await start();
    gateway.reply(
      [
        sse.call(0, "a", "read_file", '{"path":"README.md"}'),
        sse.call(1, "b", "run_command", JSON.stringify({ program: "sh", args: ["-c", "sleep 1.5; echo out; echo err >&2; exit 3"] })),
        sse.done,
      ],
      [sse.text("Меняю."), sse.call(0, "c", "write_file", JSON.stringify({ path: "README.md", content: "x\n" })), sse.done],
      // The body ends without [DONE] and without a finish reason.
      [sse.text("Итак, в итоге")],
      { status: 500, body: { error: { message: "сбой шлюза" } } },
    );
    await send("Разберись");
    await waitForView(s, "the command's approval", (v) => waiting(v) && last(v).tag === "run_command");
    await choose(s, "Выполнить");
    // A running command counts its seconds.
    await waitForView(s, "the running command's clock", (v) => last(v).status === "выполняется… · 1 с");
    await waitForView(s, "the write's approval", (v) => waiting(v) && last(v).tag === "write_file");
    await s.type("#chat .msg:last-child .reject-reason", `не сейчас${ENTER}`);
    await waitForView(s, "the cut-off answer", (v) => idle(v) && last(v).cut);
    await send("Дальше");
    const live = await waitForView(s, "the failure", (v) => idle(v) && last(v).error);
    assert.deepEqual(live.chat, [
      { who: "Вы", text: "Разберись" },
      { tag: "read_file", kind: "read", path: "README.md", status: "прочитано", statusClass: "ok", body: README.trimEnd(), buttons: null },
      {
        tag: "run_command",
        kind: "run",
        path: null,
        status: "код 3",
        statusClass: "err",
        body: "$ sh -c sleep 1.5; echo out; echo err >&2; exit 3\nout\n\n[stderr]\nerr",
        buttons: null,
        decision: "Вы подтвердили.",
      },
      { who: "Агент", text: "Меняю." },
      {
        tag: "write_file",
        kind: "write",
        path: "README.md",
        status: "отклонено",
        statusClass: "err",
        body: null,
        buttons: null,
        decision: "Вы отклонили. Причина: не сейчас",
      },
      { who: "Агент", text: "Итак, в итоге" },
      { who: "Агент", text: "Ответ оборван: поток шлюза закончился раньше, чем модель завершила ответ.", cut: true },
      { who: "Вы", text: "Дальше" },
      { who: "Агент", text: "Ошибка запроса к шлюзу: сбой шлюза", error: true },
    ]);
    // The cut-off answer is kept, as it came.
    assert.equal(gateway.requests[3].body.messages.at(-2).content, "Итак, в итоге");

    // A new page, the folder opened again: its newest session comes back as it was shown.
    await s.navigate(PAGE);
    await s.waitFor(() => s.execute(() => !document.querySelector(".frame[aria-busy]")), { what: "start-up" });
    portal.answer(project);
    await s.click("#btnOpen");
    const reopened = await waitForView(s, "the reopened session", (v) => v.chat.length === live.chat.length);
    assert.deepEqual(reopened.chat, live.chat);
    writeFileSync(join(artifacts, "agent-reopened.png"), await s.screenshot());
  });

  test("a tool request written into the text is carried out after the text", async () => {
    await start();
    const request = 'Посмотрю файл:\n```json\n{"tool": "read_file", "path": "README.md"}\n```';
    gateway.reply([sse.text(request), sse.done], [sse.text("Прочитал."), sse.done]);
    await send("Что в README?");
    const v = await waitForView(s, "the answer", (v) => idle(v) && last(v).text === "Прочитал.");
    // The request shows as the code block it is written as.
    assert.deepEqual(
      v.chat.slice(1).map((m) => m.text ?? `${m.tag} ${m.status}`),
      ['Посмотрю файл:{"tool": "read_file", "path": "README.md"}', "read_file прочитано", "Прочитал."],
    );
    const [, , asked, answered] = gateway.requests[1].body.messages;
    assert.equal(asked.content, request);
    assert.match(asked.tool_calls[0].id, /^txt_\d+$/);
    assert.deepEqual(JSON.parse(asked.tool_calls[0].function.arguments), { tool: "read_file", path: "README.md" });
    assert.equal(answered.tool_call_id, asked.tool_calls[0].id);
    assert.equal(answered.content, `Содержимое README.md:\n${README}`);
  });

  test("a file of one line of 100,000 characters is read, shown and sent whole, at once", async (t) => {
    await start();
    // A line with nothing to break it at held the page for half a minute.
    const line = "x".repeat(100000);
    writeFileSync(join(project, "line.txt"), line);
    gateway.reply([sse.call(0, "r", "read_file", '{"path":"line.txt"}'), sse.done], [sse.text("Прочитал."), sse.done]);
    const started = Date.now();
    await send("Прочти line.txt");
    const v = await waitForView(s, "the answer", (v) => idle(v) && last(v).text === "Прочитал.", 60000);
    const took = Date.now() - started;
    t.diagnostic(`the turn took ${took} ms`);
    assert.ok(took < 10000, `the turn took ${took} ms`);
    assert.deepEqual(v.chat[1], {
      tag: "read_file",
      kind: "read",
      path: "line.txt",
      status: "прочитано",
      statusClass: "ok",
      body: `${"x".repeat(1200)}\n…`,
      buttons: null,
    });
    assert.equal(v.codeTitle, "line.txt");
    const selected = await s.execute(() => {
      getSelection().selectAllChildren(document.querySelector("#codeWrap .code"));
      return getSelection().toString();
    });
    assert.ok(selected === line, "the code pane holds the line whole, and it copies as one line");
    assert.deepEqual(gateway.toolResults(1), [`Содержимое line.txt:\n${line}`]);
  });

  test("a refused key shows the gateway's message in red and offers the key dialog", async () => {
    await start();
    gateway.reply({ status: 401, body: { error: { message: "Неверный ключ", type: "auth" } } });
    await send("Привет");
    const v = await waitForView(s, "the failure", idle);
    assert.deepEqual(v.chat, [
      { who: "Вы", text: "Привет" },
      { who: "Агент", text: "Ошибка запроса к шлюзу: Неверный ключ", error: true, offer: "Изменить ключ" },
    ]);
    assert.equal(await s.execute(() => document.activeElement.id), "input");
    // The window's picture trails the page by a moment.
    await new Promise((r) => setTimeout(r, 1500));
    writeFileSync(join(artifacts, "agent-refused-key.png"), await s.screenshot());
    await s.click("#chat .offer");
    assert.deepEqual(await keyDialog(), { open: true, state: KEY_SAVED, forget: true, focus: "keyInput" });
    await s.pressKey(ESCAPE);
  });

  test("a gateway that cannot be reached is named, with what to check", async () => {
    const elsewhere = `http://127.0.0.1:${gatewayPort + 2}`;
    await s.invoke("set_api_key", { apiKey: KEY, baseUrl: elsewhere });
    try {
      await start();
      await send("Привет");
      const v = await waitForView(s, "the failure", idle);
      assert.deepEqual(last(v), {
        who: "Агент",
        text: `Ошибка запроса к шлюзу: нет связи со шлюзом ${elsewhere}/v1/chat/completions (Load failed). Проверьте адрес шлюза в окне «Ключ», что шлюз запущен и что есть подключение к сети.`,
        error: true,
        offer: "Изменить адрес шлюза",
      });
    } finally {
      await s.invoke("set_api_key", { apiKey: KEY, baseUrl: "" });
    }
  });

  test("a task typed before any key is set stays in the field and goes once the key is saved", async () => {
    await start();
    await s.click("#btnKey");
    assert.deepEqual(await keyDialog(), { open: true, state: KEY_SAVED, forget: true, focus: "keyInput" });
    await s.click("#keyForget");
    await s.waitFor(keyDialog, { check: (d) => d.state === "Ключ ещё не задан." && !d.forget, what: "the key forgotten" });
    assert.equal(await s.execute(() => document.getElementById("toast").textContent), "Ключ удалён с этого компьютера");
    assert.deepEqual(await s.invoke("get_settings", {}), { value: { base_url: null, has_key: false } });
    await s.pressKey(ESCAPE);

    await send("Задача без ключа");
    assert.deepEqual(await keyDialog(), { open: true, state: "Ключ ещё не задан.", forget: false, focus: "keyInput" });
    assert.equal(await s.execute(() => document.getElementById("input").value), "Задача без ключа");
    assert.equal(gateway.requests.length, 0);
    await s.type("#keyInput", KEY);
    await s.click("#keySave");
    const v = await waitForView(s, "the answer", (v) => idle(v) && last(v).text === "Готово.");
    assert.deepEqual(v.chat[0], { who: "Вы", text: "Задача без ключа" });
    assert.equal(await s.execute(() => document.getElementById("input").value), "");
    assert.equal(gateway.requests[0].headers.authorization, `Bearer ${KEY}`);
    assert.equal(gateway.requests[0].body.messages.at(-1).content, "Задача без ключа");
  });

  test("an error sent inside the stream fails the step, keeping the text that came", async () => {
    await start();
    gateway.reply([sse.text("Начинаю"), "event: error\n", sse.data({ error: { message: "upstream overloaded" } })]);
    await send("Привет");
    const v = await waitForView(s, "the failure", idle);
    assert.deepEqual(v.chat.slice(1), [
      { who: "Агент", text: "Начинаю" },
      { who: "Агент", text: "Ошибка запроса к шлюзу: upstream overloaded", error: true },
    ]);
    const stored = await s.execute(() => JSON.parse(localStorage.getItem("quevra.local.sessions.v1"))[0].messages);
    assert.deepEqual(stored.at(-1), { role: "user", content: "Привет" }, "nothing is recorded for the failed step");
  });

  test("the step limit ends a turn whose every step asks for tools", async () => {
    await start();
    for (let i = 0; i < 24; i++) gateway.reply([sse.call(0, `l${i}`, "list_dir", "{}"), sse.done]);
    gateway.reply([sse.text("лишний шаг"), sse.done]);
    await send("Смотри дерево");
    const v = await waitForView(s, "the step limit", idle, 60000);
    assert.equal(gateway.requests.length, 24);
    assert.equal(v.chat.filter((m) => m.tag === "list_dir").length, 24);
    assert.deepEqual(last(v), {
      who: "Агент",
      text: "Достигнут предел шагов за один запрос. Уточните задачу или продолжите.",
    });
  });

  test("stop ends a streaming reply and a waiting approval, and the next turn goes on", async () => {
    await start();
    gateway.reply({ chunks: [sse.text("Думаю вслух")], hold: true });
    await send("Первая");
    let v = await waitForView(s, "the streamed text", (v) => v.chat.some((m) => m.text === "Думаю вслух"));
    assert.equal(v.busy, true);
    await s.click("#btnStop");
    v = await waitForView(s, "the stop", idle);
    assert.deepEqual(v.chat.slice(1), [
      { who: "Агент", text: "Думаю вслух" },
      { who: "Агент", text: "Остановлено.", stopped: true },
    ]);
    await s.waitFor(() => gateway.closed.includes(0), { what: "the request to be aborted" });

    gateway.reply([sse.call(0, "r1", "run_command", '{"program":"touch","args":["ran"]}'), sse.call(1, "r2", "list_dir", "{}"), sse.done]);
    await send("Вторая");
    await waitForView(s, "the approval", waiting);
    // Nothing may take the turn's conversation away while it runs.
    for (const control of ["#btnNewSession", "#sessions .sess.active", "#btnOpen"]) {
      await s.click(control);
      assert.equal(await s.execute(() => document.getElementById("toast").textContent), BUSY);
      assert.ok(waiting(await view(s)), `${control} leaves the turn waiting`);
    }
    await s.pressKey(ESCAPE);
    v = await waitForView(s, "the stop", idle);
    assert.equal(v.chat.at(-2).status, "отклонено");
    assert.deepEqual(last(v), { who: "Агент", text: "Остановлено.", stopped: true });
    assert.equal(v.chat.filter((m) => m.tag === "list_dir").length, 0, "the next call does not run");

    gateway.reply([sse.text("Продолжаю."), sse.done]);
    await send("Третья");
    await waitForView(s, "the third turn", (v) => idle(v) && last(v).text === "Продолжаю.");
    assert.deepEqual(
      gateway.requests[2].body.messages.slice(1).map((m) => m.tool_call_id ?? m.role),
      ["user", "user", "assistant", "r1", "r2", "user"],
      "every call is answered",
    );
    assert.match(gateway.toolResults(2)[0], /^Пользователь ОТКЛОНИЛ выполнение `touch ran`/);
    assert.throws(() => readFileSync(join(project, "ran")), /ENOENT/);
  });

  test("a gateway that does not answer fails the step at the time limit", async () => {
    await start("?headersMs=1500");
    gateway.reply({ silent: true });
    await send("Есть кто?");
    const v = await waitForView(s, "the time limit", idle);
    assert.deepEqual(last(v), { who: "Агент", text: "Ошибка запроса к шлюзу: шлюз не начал отвечать за 1.5 с", error: true });
  });

  test("a model that reasons first shows it in the indicator; the reasoning is not recorded", async () => {
    await start();
    const reasoning = (text) => sse.data({ choices: [{ index: 0, delta: { reasoning_content: text } }] });
    gateway.reply({ chunks: [reasoning("Хм"), reasoning("…"), reasoning("ясно"), sse.text("Ответ."), sse.done], gapMs: 700 });
    await send("Подумай");
    await waitForView(s, "the reasoning clock", (v) => /^Агент рассуждает · [1-9] с$/.test(last(v).thinking ?? ""));
    const v = await waitForView(s, "the answer", idle);
    assert.deepEqual(v.chat.slice(1), [{ who: "Агент", text: "Ответ." }]);
    const stored = await s.execute(() => JSON.parse(localStorage.getItem("quevra.local.sessions.v1"))[0].messages);
    assert.deepEqual(stored.at(-1), { role: "assistant", content: "Ответ." });
  });

  test("text from the model that holds markup shows as text and runs nothing", async () => {
    await start();
    const markup = '<img src=x onerror="window.__pwned=1"><b>жирный</b><script>window.__pwned=2</script>';
    gateway.reply([sse.text(markup), sse.done]);
    await send("Покажи разметку");
    await waitForView(s, "the answer", idle);
    const shown = await s.execute(() => {
      const bubble = document.querySelector("#chat .msg:last-child .bubble");
      return { text: bubble.textContent, elements: [...bubble.querySelectorAll("*")].map((e) => e.localName), pwned: window.__pwned ?? null };
    });
    assert.deepEqual(shown, { text: markup, elements: ["div", "p"], pwned: null });
  });

  test("an answer in Markdown: its code block copies the code, its web link opens in the browser", async () => {
    await start();
    const code = "const answer = 42;\n\nconsole.log(`<b>${answer}</b>`);";
    gateway.reply([
      sse.text("## Пример\n\nВот **код** и [документация](https://docs.example/guide), а [это](javascript:window.__pwned=1) — текст.\n\n```js\n"),
      sse.text(`${code}\n\`\`\`\n\n- готово`),
      sse.done,
    ]);
    await send("Покажи код");
    await waitForView(s, "the answer", idle);
    const shown = await s.execute(() => {
      const bubble = document.querySelector("#chat .msg:last-child .bubble");
      return {
        blocks: [...bubble.querySelectorAll(".md-part > *")].map((e) => e.localName),
        links: [...bubble.querySelectorAll("a")].map((a) => [a.textContent, a.getAttribute("href"), a.title, a.target]),
        lang: bubble.querySelector(".md-code-lang").dataset.lang,
        code: bubble.querySelector("pre code").textContent,
        scrolls: getComputedStyle(bubble.querySelector("pre")).overflowX,
      };
    });
    assert.deepEqual(shown, {
      blocks: ["h2", "p", "div", "ul"],
      links: [["документация", "https://docs.example/guide", "https://docs.example/guide", "_blank"]],
      lang: "js",
      code,
      scrolls: "auto",
    });
    await new Promise((resolve) => setTimeout(resolve, 500));
    writeFileSync(join(artifacts, "agent-markdown.png"), await s.screenshot());

    await s.click("#chat .md-copy");
    await s.waitFor(() => s.execute(() => document.querySelector("#chat .md-copy").getAttribute("aria-label")), {
      check: (label) => label === "Скопировано",
      what: "the copy button's answer",
    });
    // What was copied, pasted into the composer.
    await s.execute(() => (document.getElementById("input").value = ""));
    await s.type("#input", "\uE009v\uE000");
    assert.equal(await s.execute(() => document.getElementById("input").value), code);

    const opened = handler.opened().length;
    await s.click("#chat .bubble a");
    await s.waitFor(() => handler.opened().slice(opened), { check: (urls) => urls.length === 1, what: "the link opened" });
    assert.deepEqual(handler.opened().slice(opened), ["https://docs.example/guide"]);
    assert.equal(await s.url(), PAGE, "the page stays");
    assert.equal(await s.execute(() => window.__pwned ?? null), null);

    // The session keeps the model's own text, and shows it the same way when opened again.
    const stored = await s.execute(() => JSON.parse(localStorage.getItem("quevra.local.sessions.v1"))[0].messages.at(-1).content);
    assert.ok(stored.startsWith("## Пример\n\nВот **код**") && stored.endsWith("```\n\n- готово"));
    await s.navigate(PAGE);
    await s.waitFor(() => s.execute(() => !document.querySelector(".frame[aria-busy]")), { what: "start-up" });
    portal.answer(project);
    await s.click("#btnOpen");
    const reopened = await s.waitFor(
      () => s.execute(() => [...document.querySelectorAll("#chat .msg:last-child .bubble.md .md-part > *")].map((e) => e.localName)),
      { check: (blocks) => blocks.length > 0, what: "the session opened again" },
    );
    assert.deepEqual(reopened, ["h2", "p", "div", "ul"]);
  });

  test("a long answer in Markdown selects whole, and its sections away from the view show read once scrolled to", async () => {
    await start();
    // About 20 KB of headings, paragraphs with emphasis and lists: the page cuts it into sections,
    // and those finished away from the view hold their text until they come near it.
    const sections = Array.from({ length: 300 }, (_, i) => `## Раздел ${i}\n\nАбзац **номер ${i}** и *курсив* с \`кодом\`.\n\n- пункт ${i}\n`);
    const answer = sections.join("\n");
    gateway.reply([...sections.map((text, i) => sse.text(i === 0 ? text : `\n${text}`)), sse.done]);
    await send("Напиши длинный ответ");
    await waitForView(s, "the answer", (v) => idle(v) && last(v).text?.includes("пункт 299"));

    // Every letter and digit of the answer is in a selection of the whole bubble, in order.
    const selected = await s.execute(() => {
      getSelection().selectAllChildren(document.querySelector("#chat .msg:last-child .bubble"));
      const text = String(getSelection());
      getSelection().removeAllRanges();
      return text;
    });
    const letters = (text) => text.replace(/[^\p{L}\p{N}]/gu, "");
    assert.equal(letters(selected), letters(answer));

    // Scrolled to its start, the answer's first section shows as Markdown.
    await s.execute(() => (document.getElementById("chat").scrollTop = 0));
    const top = await s.waitFor(
      () =>
        s.execute(() => {
          const first = document.querySelector("#chat .msg:last-child .bubble .md-part");
          return { heading: first.querySelector("h2")?.textContent ?? null, strong: first.querySelector("strong")?.textContent ?? null };
        }),
      { check: (shown) => shown.heading !== null, what: "the first section read" },
    );
    assert.deepEqual(top, { heading: "Раздел 0", strong: "номер 0" });
  });

  test("a file changed while its write waits is not overwritten; one that cannot be shown says so", async () => {
    await start();
    writeFileSync(join(project, "data.bin"), Buffer.from([0x41, 0xff, 0xfe]));
    gateway.reply([
      sse.call(0, "a", "write_file", JSON.stringify({ path: "README.md", content: "новое\n" })),
      sse.call(1, "b", "write_file", JSON.stringify({ path: "data.bin", content: "текст\n" })),
      sse.done,
    ]);
    await send("Перепиши");
    await waitForView(s, "the approval", waiting);
    writeFileSync(join(project, "README.md"), "правка пользователя\n");
    await choose(s, "Применить");
    // The buttons come back once they have stood still for a moment.
    let v = await waitForView(s, "the new diff", (v) => last(v).body !== null && waiting(v));
    assert.equal(readFileSync(join(project, "README.md"), "utf8"), "правка пользователя\n");
    assert.deepEqual(last(v), {
      tag: "write_file",
      kind: "write",
      path: "README.md",
      status: "ожидает подтверждения",
      statusClass: null,
      body: "Файл изменился, пока изменение ждало подтверждения. Показан новый diff — подтвердите ещё раз.",
      buttons: ["Применить", "Отклонить"],
    });
    assert.match(v.code, /−\s*правка пользователя/);
    await choose(s, "Применить");
    v = await waitForView(s, "the second write", (v) => waiting(v) && last(v).path === "data.bin");
    assert.equal(readFileSync(join(project, "README.md"), "utf8"), "новое\n");
    assert.deepEqual(last(v).buttons, ["Заменить файл", "Отклонить"]);
    assert.match(v.code, /^Файл уже есть, но его содержимое не показать: file is not valid UTF-8 text\./);
    await choose(s, "Отклонить");
    await waitForView(s, "the end of the turn", idle);
    assert.deepEqual(readFileSync(join(project, "data.bin")), Buffer.from([0x41, 0xff, 0xfe]));
  });
  // Marks the time in the page, then watches the column: `seen()` tells how long after the mark a
  // new stop message of the turn, or a card's rejection, appeared, and when the key or click that
  // asked for it reached the page. The mark is made just before the key or click is sent, so a page
  // too busy to take it shows as a late answer.
  const markThenWatch = () =>
    s.execute(() => {
      const watch = (window.stopWatch = { from: performance.now(), input: null, stopped: null, rejected: null });
      const input = () => (watch.input ??= performance.now() - watch.from);
      window.addEventListener("keydown", input, { capture: true, once: true });
      window.addEventListener("mousedown", input, { capture: true, once: true });
      // An earlier round's stop message stays in the column.
      const stopsBefore = document.querySelectorAll("#chat .msg.stopped").length;
      new MutationObserver(() => {
        const now = performance.now() - watch.from;
        if (watch.stopped === null && document.querySelectorAll("#chat .msg.stopped").length > stopsBefore) watch.stopped = now;
        const status = [...document.querySelectorAll("#chat .step-status")].at(-1);
        if (watch.rejected === null && status?.textContent === "отклонено") watch.rejected = now;
      }).observe(document.getElementById("chat"), { childList: true, subtree: true });
    });
  const seen = () => s.execute(() => window.stopWatch);
  // A click at the middle of the element `css`, as it is placed now.
  const clickOn = async (css) => {
    const { x, y } = await s.execute((css) => {
      const box = document.querySelector(css).getBoundingClientRect();
      return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };
    }, css);
    return () => s.clickAt(x, y);
  };
  // The stop is seen within a second, usually within a few hundred milliseconds; the bound leaves
  // room for a loaded machine. A page busy laying out its answer took from several seconds to
  // minutes.
  const PROMPT_MS = 2000;

  test("an endless answer ends within a second on Escape or on the stop control", async (t) => {
    await start();
    const prose = sse.text(`${"Поток без конца. ".repeat(4000)}\n`);
    // The stop comes once this much of the answer has been sent: far more than the page paints in
    // seconds, and well under the answer's bound of 64 Mi characters (about 118 MB of this prose),
    // which ends the step by itself. A fast machine reads that much in a few seconds, so a stop
    // after a fixed wait could find the turn already over.
    const BACKLOG = 24 * 1024 * 1024;
    for (const [round, how] of ["Escape", "the stop control"].entries()) {
      gateway.reply({ chunks: [], endless: prose });
      await send("Говори");
      await waitForView(s, "the endless text", (v) => last(v).who === "Агент" && last(v).text.startsWith("Поток"));
      // Megabytes stream in meanwhile; painting them all at once froze the page for seconds.
      await s.waitFor(() => gateway.sent[round] >= BACKLOG, { what: "megabytes of the answer", timeout: 60000 });
      assert.equal(await s.execute(() => document.getElementById("btnStop").hidden), false, "the answer still streams");
      // The control is clicked where it is, as a pointer would: finding it is no part of the time.
      const stop = how === "Escape" ? () => s.pressKey(ESCAPE) : await clickOn("#btnStop");
      await markThenWatch();
      await stop();
      const v = await waitForView(s, "the stop", idle, 30000);
      assert.deepEqual(last(v), { who: "Агент", text: "Остановлено.", stopped: true });
      const { stopped, input } = await seen();
      t.diagnostic(`${how}: the stop was seen after ${Math.round(stopped)} ms, its input after ${Math.round(input)} ms`);
      assert.ok(stopped !== null && stopped < PROMPT_MS, `the stop was seen after ${Math.round(stopped)} ms`);
      await s.waitFor(() => gateway.closed.includes(round), { what: "the request to be aborted" });
    }
  });

  test("a write of 8 MiB in 100,000 lines is rejected, or the turn stopped, within a second", async (t) => {
    const content = Array.from({ length: 100000 }, (_, i) => `${String(i).padStart(6, "0")} ${"x".repeat(75)}\n`).join("");
    const write = sse.call(0, "w", "write_file", JSON.stringify({ path: "big.txt", content }));
    const card = (v) => v.chat.find((m) => m.tag === "write_file");
    for (const how of ["reject", "escape"]) {
      await start();
      gateway.reply([write, sse.done], [sse.text("Не пишу."), sse.done]);
      await send("Запиши");
      await s.waitFor(() => s.execute(() => !!document.querySelector("#chat .step-actions button:not(:disabled)")), {
        what: "the card's buttons",
        timeout: 60000,
      });
      await markThenWatch();
      if (how === "reject") await s.click("#chat .step-actions button:nth-child(2)");
      else await s.pressKey(ESCAPE);
      const v = await waitForView(s, "the end of the turn", (v) => idle(v) && card(v)?.status === "отклонено", 30000);
      const { rejected, stopped, input } = await seen();
      t.diagnostic(`${how}: the rejection was seen after ${Math.round(rejected)} ms, its input after ${Math.round(input)} ms`);
      assert.ok(rejected !== null && rejected < PROMPT_MS, `the rejection was seen after ${Math.round(rejected)} ms`);
      if (how === "escape") t.diagnostic(`${how}: the stop was seen after ${Math.round(stopped)} ms`);
      if (how === "escape") assert.ok(stopped !== null && stopped < PROMPT_MS, `the stop was seen after ${Math.round(stopped)} ms`);
      assert.deepEqual(last(v), how === "reject" ? { who: "Агент", text: "Не пишу." } : { who: "Агент", text: "Остановлено.", stopped: true });
      assert.equal(gateway.requests.length, how === "reject" ? 2 : 1);
    }
    assert.throws(() => readFileSync(join(project, "big.txt")), { code: "ENOENT" });
  });

  test("arguments without end fail the step at their bound, and nothing is offered", async () => {
    await start();
    // 100 MB would be the attack; the bound comes first.
    const piece = sse.data({
      choices: [{ delta: { tool_calls: [{ index: 0, function: { arguments: "\\u0001".repeat(1 << 18) } }] } }],
    });
    gateway.reply({ chunks: [sse.call(0, "w", "write_file", '{"path":"big.txt","content":"')], endless: piece });
    await send("Запиши");
    const v = await waitForView(s, "the bound", idle, 120000);
    assert.deepEqual(last(v), {
      who: "Агент",
      text: "Ошибка запроса к шлюзу: аргументы вызова write_file длиннее 50397184 символов: шаг прерван",
      error: true,
    });
    assert.ok(!v.chat.some((m) => m.tag === "write_file"), "nothing is offered");
    const stored = await s.execute(() => JSON.parse(localStorage.getItem("quevra.local.sessions.v1"))[0].messages);
    assert.deepEqual(stored.at(-1), { role: "user", content: "Запиши" });
  });

  test("of more tool calls in one answer than run, the rest are answered as not run", async () => {
    await start();
    const count = 100000;
    const calls = [];
    for (let i = 0; i < count; i++) calls.push({ index: i, id: `l${i}`, type: "function", function: { name: "list_dir", arguments: "{}" } });
    gateway.reply([sse.data({ choices: [{ delta: { tool_calls: calls } }] }), sse.done], [sse.text("Готово."), sse.done]);
    await send("Смотри дерево много раз");
    const v = await waitForView(s, "the end of the turn", (v) => idle(v) && last(v).text === "Готово.", 60000);
    assert.equal(v.chat.filter((m) => m.tag === "list_dir").length, 10);
    assert.deepEqual(v.chat.at(-2), {
      who: "Агент",
      text: `Модель запросила ${count} вызовов инструментов в одном ответе; выполнены только первые 10, остальные пропущены.`,
    });
    const results = gateway.toolResults(1);
    assert.equal(results.length, count);
    assert.ok(results.slice(0, 10).every((r) => r.startsWith("Дерево проекта:\n")));
    assert.deepEqual(
      new Set(results.slice(10)),
      new Set(["Инструмент не выполнялся: за один ответ выполняется не больше 10 вызовов."]),
    );
  });

  test("[DONE] ends the answer: what follows, a tool call too, is not taken", async () => {
    await start();
    gateway.reply({
      chunks: [sse.text("Готово."), sse.done, sse.call(0, "late", "run_command", '{"program":"touch","args":["late"]}')],
      hold: true,
    });
    await send("Привет");
    const v = await waitForView(s, "the end of the turn", idle);
    assert.deepEqual(v.chat.slice(1), [{ who: "Агент", text: "Готово." }]);
    await s.waitFor(() => gateway.closed.includes(0), { what: "the page to close the answer" });
    assert.equal(gateway.requests.length, 1);
    const stored = await s.execute(() => JSON.parse(localStorage.getItem("quevra.local.sessions.v1"))[0].messages);
    assert.deepEqual(stored.at(-1), { role: "assistant", content: "Готово." });
  });

  test("keep-alive comments alone end at the total limit", async () => {
    await start("?totalMs=3000");
    gateway.reply({ chunks: [sse.text("Думаю")], keepAliveMs: 200 });
    await send("Думай");
    const v = await waitForView(s, "the total limit", idle);
    assert.deepEqual(v.chat.slice(1), [
      { who: "Агент", text: "Думаю" },
      { who: "Агент", text: "Ошибка запроса к шлюзу: шлюз не закончил ответ за 3 с", error: true },
    ]);
  });

  test("a redirect to another address is refused, and nothing reaches that address", async () => {
    await start();
    const elsewhere = await Gateway.start(gatewayPort + 1);
    try {
      for (const status of [307, 308]) {
        gateway.reply({ status, location: `http://127.0.0.1:${gatewayPort + 1}/v1/chat/completions` });
        await send(`Секрет ${status}`);
        const v = await waitForView(s, "the refusal", (v) => idle(v) && last(v).error);
        assert.deepEqual(last(v), {
          who: "Агент",
          text: "Ошибка запроса к шлюзу: шлюз ответил перенаправлением на другой адрес; запрос туда не отправлен",
          error: true,
        });
      }
      assert.deepEqual(elsewhere.hits, []);
    } finally {
      await elsewhere.stop();
    }
  });
});
