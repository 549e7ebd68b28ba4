// The agent's model and context in the real program, against the loopback gateway: the picker
// lists the gateway's models and the next request asks the chosen one; a list that fails leaves
// the default model; a conversation past the model's budget is sent shortened, and a refusal for
// length is retried once, shortened harder.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { Gateway, sse } from "./lib/gateway.mjs";
import { PAGE, startLocalPage, stopLocalPage } from "./lib/local_page.mjs";
import { artifacts, privateHome, servicePort } from "./lib/program.mjs";
import { WebApp } from "./lib/web_app.mjs";

const KEY = "qv-model-key";
const ENTER = "\uE007";
const ESCAPE = "\uE00C";
const SESSIONS = "quevra.local.sessions.v1";

// The model tag, its menu, the context meter and the agent column, in one round trip.
function view(s) {
  return s.execute(() => {
    const $ = (id) => document.getElementById(id);
    return {
      tag: $("modelTag").textContent,
      tagOff: $("modelTag").disabled,
      open: !$("modelMenu").hidden,
      note: $("modelNote").hidden ? null : $("modelNote").textContent,
      options: [...$("modelList").querySelectorAll(".model-option")].map((o) => o.querySelector(".model-id").textContent),
      active: $("modelList").querySelector(".model-option.active .model-id")?.textContent ?? null,
      meter: $("contextMeter").hidden ? null : { over: $("contextMeter").classList.contains("over"), title: $("contextMeter").title },
      chat: [...$("chat").children].slice(1).map((msg) => ({
        text: msg.querySelector(".bubble")?.textContent ?? msg.querySelector(".step-tag")?.textContent,
        ...(msg.classList.contains("note") ? { note: true } : {}),
        ...(msg.querySelector(".bubble.err-text") ? { error: true } : {}),
      })),
      sessionMeta: [...$("sessions").querySelectorAll(".sess-time")].map((n) => n.textContent),
      busy: !$("btnStop").hidden,
    };
  });
}

const waitForView = (s, what, check, timeout = 10000) => s.waitFor(() => view(s), { check, what, timeout });
const idle = (v) => !v.busy;

describe("the agent's model and context", () => {
  let webApp, gateway, portal, driver, home, project, s;

  before(async () => {
    mkdirSync(artifacts, { recursive: true });
    webApp = await WebApp.start(servicePort);
    gateway = await Gateway.start();
    home = privateHome();
    project = join(home.home, "project");
    mkdirSync(project, { recursive: true });
    writeFileSync(join(project, "README.md"), "# Проект\n");
    ({ portal, driver, s } = await startLocalPage(home, KEY));
  });
  after(async () => {
    await stopLocalPage({ portal, driver, s });
    await gateway?.stop();
    await webApp?.stop();
    home?.cleanup();
  });

  // A fresh page with the folder open in a new session. `keep` keeps local storage (the stored
  // sessions and the chosen model) from the page before.
  async function start({ models = null, keep = false } = {}) {
    gateway.requests.length = 0;
    gateway.replies.length = 0;
    gateway.modelRequests.length = 0;
    gateway.models = models;
    if (!keep) await s.execute(() => localStorage.clear());
    await s.navigate(PAGE);
    await s.waitFor(() => s.execute(() => !document.querySelector(".frame[aria-busy]")), { what: "start-up" });
    const before = await view(s);
    assert.deepEqual([before.tag, before.tagOff, before.meter], ["", true, null], "no picker before a folder is open");
    portal.answer(project);
    await s.click("#btnOpen");
    await waitForView(s, "the folder", (v) => !v.tagOff);
  }
  const send = (text) => s.type("#input", `${text}${ENTER}`);

  test("the picker lists the gateway's models, finds one by typing, and the next request asks it", async () => {
    const listed = ["gpt-4o", "gpt-4o-mini", "claude-sonnet-4", "qwen3-coder", ...Array.from({ length: 40 }, (_, i) => `m-${i}`)];
    await start({ models: listed });
    await s.waitFor(() => gateway.modelRequests.length > 0, { what: "the list request" });
    assert.equal(gateway.modelRequests[0].headers.authorization, `Bearer ${KEY}`);
    assert.equal((await view(s)).tag, "gpt-4o");

    await s.click("#modelTag");
    let v = await waitForView(s, "the list", (v) => v.open && v.options.length === listed.length);
    assert.deepEqual(v.options, [...listed].sort());
    assert.equal(v.active, "gpt-4o", "the menu opens on the model in use");
    assert.equal(v.note, null);
    await s.execute(() => new Promise((painted) => requestAnimationFrame(() => requestAnimationFrame(painted))));
    writeFileSync(join(artifacts, "model-picker.png"), await s.screenshot());
    await s.type("#modelSearch", "QWEN");
    v = await view(s);
    assert.deepEqual([v.options, v.active], [["qwen3-coder"], "qwen3-coder"]);
    await s.type("#modelSearch", ENTER);
    v = await view(s);
    assert.deepEqual([v.tag, v.open], ["qwen3-coder", false]);

    gateway.reply([sse.text("Привет от qwen."), sse.done]);
    await send("Привет");
    v = await waitForView(s, "the answer", (v) => idle(v) && v.chat.at(-1)?.text === "Привет от qwen.");
    const body = gateway.requests[0].body;
    assert.equal(body.model, "qwen3-coder");
    assert.deepEqual(Object.keys(body), ["model", "messages", "tools", "tool_choice", "stream"]);
    assert.deepEqual(v.sessionMeta.map((m) => m.split(" · ")[1]), ["qwen3-coder"], "the session names the model that answered");

    // The choice outlives the page; a stored session goes on with the model chosen now.
    await s.execute(() => {
      const sessions = JSON.parse(localStorage.getItem("quevra.local.sessions.v1"));
      sessions[0].model = "old-model";
      localStorage.setItem("quevra.local.sessions.v1", JSON.stringify(sessions));
    });
    await start({ models: listed, keep: true });
    v = await view(s);
    assert.equal(v.tag, "qwen3-coder");
    assert.deepEqual(v.sessionMeta.map((m) => m.split(" · ")[1]), ["old-model"]);
    await s.click("#modelTag");
    await waitForView(s, "the list", (v) => v.options.length === listed.length);
    await s.click("#modelList .model-option:nth-child(1)"); // claude-sonnet-4, by the mouse
    gateway.reply([sse.text("Привет от claude."), sse.done]);
    await send("Ещё раз");
    v = await waitForView(s, "the answer", (v) => idle(v) && v.chat.at(-1)?.text === "Привет от claude.");
    assert.equal(gateway.requests[0].body.model, "claude-sonnet-4");
    assert.equal(gateway.requests[0].body.messages.filter((m) => m.role === "user").length, 2, "the session resumed");
    assert.deepEqual(v.sessionMeta.map((m) => m.split(" · ")[1]), ["claude-sonnet-4"]);
    const stored = await s.execute((key) => JSON.parse(localStorage.getItem(key))[0], SESSIONS);
    assert.equal(stored.model, "claude-sonnet-4");
    assert.ok(stored.messages.every((m) => !("model" in m)), "messages keep their fields");
  });

  test("a list the gateway fails to give leaves the default model usable, and is asked for again", async () => {
    await start({ models: { status: 500, body: { error: { message: "список сломан" } } } });
    await s.waitFor(() => gateway.modelRequests.length > 0, { what: "the list request" });
    await s.click("#modelTag");
    let v = await waitForView(s, "the failure", (v) => v.note?.startsWith("Список моделей недоступен"));
    assert.deepEqual([v.note, v.options, v.active], ["Список моделей недоступен: список сломан", ["gpt-4o"], "gpt-4o"]);
    await s.type("#modelSearch", ENTER);
    gateway.reply([sse.text("Работаю."), sse.done]);
    await send("Привет");
    await waitForView(s, "the answer", (v) => idle(v) && v.chat.at(-1)?.text === "Работаю.");
    assert.equal(gateway.requests[0].body.model, "gpt-4o");

    // Opened again, the picker asks again; a name typed can be used as it is.
    gateway.models = ["gpt-4o", "local-llm"];
    await s.click("#modelTag");
    v = await waitForView(s, "the list", (v) => v.options.length === 2 && v.note === null);
    assert.deepEqual(v.options, ["gpt-4o", "local-llm"]);
    await s.type("#modelSearch", "my-finetune");
    v = await view(s);
    assert.deepEqual(v.options, ["Использовать «my-finetune»"]);
    await s.type("#modelSearch", ENTER);
    assert.equal((await view(s)).tag, "my-finetune");

    // While a turn runs, Escape closes the open list first; only the next one stops the agent.
    gateway.reply({ chunks: [sse.text("Думаю")], hold: true });
    await send("Думай");
    await waitForView(s, "the answer", (v) => v.busy && v.chat.at(-1)?.text === "Думаю");
    await s.type("#modelTag", "local");
    v = await view(s);
    assert.deepEqual([v.open, v.options], [true, ["local-llm"]], "typing on the tag searches");
    await s.pressKey(ESCAPE);
    v = await view(s);
    assert.deepEqual([v.open, v.busy], [false, true]);
    await s.pressKey(ESCAPE);
    v = await waitForView(s, "the stop", idle);
    assert.equal(v.chat.at(-1).text, "Остановлено.");
  });

  test("past a small model's budget, old tool results are sent shortened and the meter is full", async () => {
    const big = `начало\n${"x".repeat(99)}\n`.repeat(600);
    writeFileSync(join(project, "big.txt"), big);
    await start({ models: [{ id: "small-8k", context_length: 8192 }, "gpt-4o"] });
    await s.click("#modelTag");
    await waitForView(s, "the list", (v) => v.options.length === 2);
    await s.type("#modelSearch", `small${ENTER}`);
    gateway.reply(
      [sse.call(0, "r1", "read_file", '{"path":"big.txt"}'), sse.done],
      [sse.text("Прочитал."), sse.done],
      [sse.text("Помню."), sse.done],
    );
    await send("Прочитай big.txt");
    let v = await waitForView(s, "the first turn", (v) => idle(v) && v.chat.at(-1)?.text === "Прочитал.");
    // In the turn that read it, the file goes whole.
    assert.equal(gateway.toolResults(1)[0], `Содержимое big.txt:\n${big}`);
    assert.equal(v.meter.over, true);
    assert.match(v.meter.title, /^Контекст: ≈\d+ тыс\. из 6,1 тыс\. токенов \(\d+ %\)\. Старые результаты/);

    await send("Что там было?");
    v = await waitForView(s, "the second turn", (v) => idle(v) && v.chat.at(-1)?.text === "Помню.");
    const sent = gateway.toolResults(2)[0];
    const whole = `Содержимое big.txt:\n${big}`;
    assert.equal(sent, `${whole.slice(0, 1500)}\n[… пропущено символов: ${whole.length - 2000} …]\n${whole.slice(-500)}`);
    const stored = await s.execute((key) => JSON.parse(localStorage.getItem(key))[0].messages, SESSIONS);
    assert.equal(stored.find((m) => m.role === "tool").content, whole, "the stored session stays whole");
    assert.ok(!v.chat.some((m) => m.note), "no note when nothing was refused");
  });

  test("a refusal for length is retried once, shortened harder; a second one asks for a new session", async () => {
    const big = `${"y".repeat(99)}\n`.repeat(1000);
    writeFileSync(join(project, "big.txt"), big);
    await start();
    const tooLong = {
      status: 400,
      body: { error: { message: "This model's maximum context length is 16385 tokens.", type: "invalid_request_error", code: "context_length_exceeded" } },
    };
    gateway.reply(
      [sse.call(0, "r1", "read_file", '{"path":"big.txt"}'), sse.done],
      [sse.text("Прочитал."), sse.done],
      tooLong,
      [sse.text("Ответ после сокращения."), sse.done],
    );
    await send("Прочитай big.txt");
    await waitForView(s, "the first turn", (v) => idle(v) && v.chat.at(-1)?.text === "Прочитал.");
    await send("Дальше");
    let v = await waitForView(s, "the retried turn", (v) => idle(v) && v.chat.at(-1)?.text === "Ответ после сокращения.");
    assert.equal(gateway.requests.length, 4);
    const whole = `Содержимое big.txt:\n${big}`;
    assert.equal(gateway.toolResults(2)[0], whole, "within the default budget the first try goes whole");
    assert.equal(gateway.toolResults(3)[0], `${whole.slice(0, 300)}\n[… пропущено символов: ${whole.length - 500} …]\n${whole.slice(-200)}`);
    assert.deepEqual(
      gateway.requests[3].body.messages.map((m) => m.role),
      gateway.requests[2].body.messages.map((m) => m.role),
      "nothing is dropped: every call keeps its answer",
    );
    assert.deepEqual(v.chat.slice(-3), [
      { text: "Дальше" },
      { text: "Разговор не поместился в контекст модели: старые результаты инструментов и ответы сокращены сильнее, запрос повторён.", note: true },
      { text: "Ответ после сокращения." },
    ]);

    gateway.reply(tooLong, tooLong);
    await send("И ещё");
    v = await waitForView(s, "the refusal", (v) => idle(v) && v.chat.at(-1)?.error);
    assert.equal(gateway.requests.length, 6, "retried once, not again");
    assert.equal(
      v.chat.at(-1).text,
      "Разговор слишком длинный для модели gpt-4o даже после сокращения старых частей. Начните новую сессию кнопкой «Новая сессия» — эта останется в списке. Ответ шлюза: This model's maximum context length is 16385 tokens.",
    );
    writeFileSync(join(artifacts, "model-context-refused.png"), await s.screenshot());
  });
});
