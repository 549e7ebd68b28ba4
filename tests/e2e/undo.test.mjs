// Searching, precise edits and undo in the real program, against the loopback gateway: a model
// that searches, edits one line, the user approves and then undoes it from the card; an undo that
// is refused because the file changed on disk; and undo after the page was loaded again.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync, existsSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { Gateway, sse } from "./lib/gateway.mjs";
import { PAGE, startLocalPage, stopLocalPage } from "./lib/local_page.mjs";
import { artifacts, privateHome, servicePort } from "./lib/program.mjs";
import { WebApp } from "./lib/web_app.mjs";

const KEY = "qv-undo-key";
const ENTER = "\uE007";
const APP = "import os\nraise ValueError('bad')\nprint('done')\n";

// The tool cards and the code pane.
function view(s) {
  return s.execute(() => {
    const $ = (id) => document.getElementById(id);
    return {
      cards: [...document.querySelectorAll("#chat .step")].map((card) => ({
        tag: card.querySelector(".step-tag").textContent,
        path: card.querySelector(".step-path")?.textContent ?? null,
        status: card.querySelector(".step-status").textContent,
        body: card.querySelector(".step-body").hidden ? null : card.querySelector(".step-body").innerText.trimEnd(),
        buttons: card.querySelector(".step-actions").hidden
          ? null
          : [...card.querySelectorAll(".step-actions button")].map((b) => `${b.textContent}${b.disabled ? " (off)" : ""}`),
      })),
      idle: $("btnStop").hidden && !$("input").disabled,
      codeTitle: $("codeTitle").textContent,
      code: $("codeWrap").innerText,
      tree: [...$("tree").querySelectorAll(".node-row .nm")].map((n) => n.textContent),
    };
  });
}
const waitForView = (s, what, check, timeout = 10000) => s.waitFor(() => view(s), { check, what, timeout });
// A card's buttons take clicks once their guard after appearing has passed.
const ready = (card) => card?.buttons?.length > 0 && card.buttons.every((b) => !b.endsWith("(off)"));
const lastCard = (v) => v.cards[v.cards.length - 1];
const click = (s, label) =>
  s.execute((label) => {
    const buttons = [...document.querySelectorAll("#chat .step-actions button:not(:disabled)")];
    buttons.findLast((b) => b.textContent === label).click();
  }, label);

describe("search, edit and undo", () => {
  let webApp, gateway, portal, driver, home, project, s;

  before(async () => {
    mkdirSync(artifacts, { recursive: true });
    webApp = await WebApp.start(servicePort);
    gateway = await Gateway.start();
    home = privateHome();
    project = join(home.home, "project");
    mkdirSync(join(project, "src"), { recursive: true });
    ({ portal, driver, s } = await startLocalPage(home, KEY));
  });
  after(async () => {
    await stopLocalPage({ portal, driver, s });
    await gateway?.stop();
    await webApp?.stop();
    home?.cleanup();
  });

  async function openProject({ clear }) {
    if (clear) await s.execute(() => localStorage.clear());
    await s.navigate(PAGE);
    await s.waitFor(() => s.execute(() => !document.querySelector(".frame[aria-busy]")), { what: "start-up" });
    portal.answer(project);
    await s.click("#btnOpen");
    await waitForView(s, "the folder", (v) => v.tree.includes("src") && v.idle);
  }
  async function start() {
    writeFileSync(join(project, "src", "app.py"), APP);
    gateway.requests.length = 0;
    gateway.replies.length = 0;
    await openProject({ clear: true });
  }
  const send = (text) => s.type("#input", `${text}${ENTER}`);

  test("the model searches and edits one line; the user approves, then undoes it", async () => {
    await start();
    gateway.reply(
      [sse.call(0, "s1", "search_files", JSON.stringify({ query: "\\w+Error\\(", regex: true })), sse.done],
      [
        sse.call(0, "e1", "edit_file", JSON.stringify({ path: "src/app.py", old_text: "raise ValueError('bad')", new_text: "raise ValueError('bad input')" })),
        sse.done,
      ],
      [sse.text("Исправил сообщение."), sse.done],
    );
    await send("Уточни текст ошибки");

    let v = await waitForView(s, "the edit's approval", (v) => lastCard(v)?.status === "ожидает подтверждения" && ready(lastCard(v)));
    assert.deepEqual(v.cards[0], {
      tag: "search_files",
      path: null,
      status: "совпадений: 1",
      body: "\\w+Error\\(\nsrc/app.py:2: raise ValueError('bad')",
      buttons: null,
    });
    assert.deepEqual(lastCard(v), { tag: "edit_file", path: "src/app.py", status: "ожидает подтверждения", body: null, buttons: ["Применить", "Отклонить"] });
    assert.equal(v.codeTitle, "Изменения: src/app.py");
    assert.match(v.code, /\+1 −1/);

    await click(s, "Применить");
    v = await waitForView(s, "the answer", (v) => v.idle && ready(lastCard(v)));
    const edited = "import os\nraise ValueError('bad input')\nprint('done')\n";
    assert.equal(readFileSync(join(project, "src", "app.py"), "utf8"), edited);
    assert.deepEqual(lastCard(v), { tag: "edit_file", path: "src/app.py", status: "применено", body: null, buttons: ["Отменить"] });
    assert.deepEqual(gateway.toolResults(2), [
      "Поиск «\\w+Error\\(»: совпадений 1.\nsrc/app.py:2: raise ValueError('bad')",
      "Файл src/app.py записан (пользователь подтвердил).",
    ]);
    const sentTools = gateway.requests[0].body.tools.map((t) => t.function.name);
    assert.deepEqual(sentTools, ["list_dir", "read_file", "write_file", "run_command", "search_files", "edit_file"]);

    await click(s, "Отменить");
    // The status turns first; the code pane shows the file as read again just after.
    v = await waitForView(s, "the undo", (v) => lastCard(v).status === "отменено" && v.code.trimEnd() === APP.trimEnd());
    assert.equal(readFileSync(join(project, "src", "app.py"), "utf8"), APP);
    assert.equal(lastCard(v).buttons, null);
    assert.equal(v.codeTitle, "src/app.py");
    assert.equal(v.code.trimEnd(), APP.trimEnd());
    await new Promise((r) => setTimeout(r, 1000));
    writeFileSync(join(artifacts, "agent-undo.png"), await s.screenshot());

    // The next request tells the model, before the user's message.
    gateway.reply([sse.text("Понял."), sse.done]);
    await send("Спасибо");
    await waitForView(s, "the next answer", (v) => v.idle && gateway.requests.length === 4);
    const messages = gateway.requests[3].body.messages;
    assert.deepEqual(
      messages.slice(-2).map((m) => [m.role, m.content]),
      [
        ["user", "[Пользователь отменил применённое изменение файла src/app.py: файл возвращён в состояние до этого изменения.]"],
        ["user", "Спасибо"],
      ],
    );
    const { value: changes } = await s.invoke("list_writes", {});
    assert.deepEqual(
      changes.map((c) => [c.path, c.created, c.undoable]),
      [["src/app.py", false, true], ["src/app.py", false, false]],
    );
  });

  test("an undo is refused once the file changed on disk, also after the page is loaded again", async () => {
    await start();
    gateway.reply(
      [sse.call(0, "w1", "write_file", JSON.stringify({ path: "src/new.txt", content: "агент\n" })), sse.done],
      [sse.text("Создал."), sse.done],
    );
    await send("Создай файл");
    await waitForView(s, "the approval", (v) => lastCard(v)?.buttons?.[0] === "Применить");
    await click(s, "Применить");
    await waitForView(s, "the end of the turn", (v) => v.idle && lastCard(v).status === "применено");

    writeFileSync(join(project, "src", "new.txt"), "правка пользователя\n");
    // The session keeps the change's id: the card comes back with the page.
    await openProject({ clear: false });
    let v = await waitForView(s, "the replayed card", (v) => v.cards.length === 1 && ready(v.cards[0]));
    assert.deepEqual(v.cards[0], { tag: "write_file", path: "src/new.txt", status: "применено", body: null, buttons: ["Отменить"] });

    await click(s, "Отменить");
    v = await waitForView(s, "the refusal", (v) => v.cards[0].body !== null && ready(v.cards[0]));
    assert.equal(v.cards[0].body, "file changed since the change was applied: src/new.txt");
    assert.equal(v.cards[0].status, "применено");
    assert.deepEqual(v.cards[0].buttons, ["Отменить"]);
    assert.equal(readFileSync(join(project, "src", "new.txt"), "utf8"), "правка пользователя\n");

    // Once the file holds what the change wrote again, the same button removes the created file.
    writeFileSync(join(project, "src", "new.txt"), "агент\n");
    await click(s, "Отменить");
    // The tree is drawn again without the file.
    await waitForView(s, "the undo", (v) => v.cards[0].status === "отменено" && !v.tree.includes("new.txt"));
    assert.equal(existsSync(join(project, "src", "new.txt")), false);
    assert.ok(existsSync(join(project, "src")), "the folder stays");
  });
});
