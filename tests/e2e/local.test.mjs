// The Local Projects page in the real program: its frame at load, a folder opened through the
// folder chooser, the key dialog against the real settings store and keyring, the composer,
// sessions across a restart and a full storage, and names that must stay text.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { FolderPortal } from "./lib/folder_portal.mjs";
import { artifacts, binary, localOrigin, privateHome, serviceOrigin, servicePort } from "./lib/program.mjs";
import { Driver } from "./lib/webdriver.mjs";
import { WebApp } from "./lib/web_app.mjs";

const PAGE = `${localOrigin}/local.html`;
const GATEWAY_ORIGIN = "http://127.0.0.1:47812";
const ENTER = "\uE007";
const SHIFT = "\uE008";
const KEY = { Home: "\uE011", End: "\uE010", Left: "\uE012", Up: "\uE013", Right: "\uE014", Down: "\uE015" };

// Everything the tests read off the page, in one round trip.
function view(s) {
  return s.execute(() => {
    const $ = (id) => document.getElementById(id);
    const text = (node) => node.innerText.replace(/\s+/g, " ").trim();
    const shown = (node) => node.getClientRects().length > 0;
    return {
      projName: text($("projName")),
      modelTag: text($("modelTag")),
      sessions: [...$("sessions").children].map((row) =>
        row.classList.contains("sess")
          ? { title: text(row.querySelector(".sess-title")), active: row.classList.contains("active") }
          : text(row),
      ),
      tree: [...$("tree").querySelectorAll(".node-row")]
        .filter(shown)
        .map((row) => `${row.classList.contains("dir") ? "dir" : "file"} ${text(row.querySelector(".nm"))}`),
      treeText: text($("tree")),
      chat: [...$("chat").children].map((msg) => ({
        who: msg.querySelector(".who").textContent,
        text: msg.querySelector(".bubble").innerText.trim(),
        user: msg.classList.contains("user"),
      })),
      codeTitle: text($("codeTitle")),
      code: text($("codeWrap")),
      input: { disabled: $("input").disabled, value: $("input").value },
      send: $("btnSend").disabled,
      refresh: $("btnRefresh").disabled,
      dialog: $("keyScrim").classList.contains("open"),
      toasts: window.__toasts ?? [],
    };
  });
}

const waitForView = (s, what, check, timeout = 5000) => s.waitFor(() => view(s), { check, what, timeout });


// The page at load, once start-up has read the settings (the frame is busy until then). Each
// toast from here on is recorded as it is shown, since a poll may miss one on a busy machine.
async function openPage(s) {
  await s.navigate(PAGE);
  await s.waitFor(() => s.execute(() => !document.querySelector(".frame[aria-busy]")), { what: "start-up" });
  await s.execute(() => {
    window.__toasts = [];
    const toast = document.getElementById("toast");
    new MutationObserver(() => {
      if (toast.classList.contains("show")) {
        window.__toasts.push({ text: toast.textContent, error: toast.classList.contains("err") });
      }
    }).observe(toast, { attributes: true, childList: true, characterData: true, subtree: true });
  });
  return view(s);
}

// A message starts an agent turn; no gateway listens here, so it ends with a failure at once.
function turnEnded(s) {
  return s.waitFor(() => s.execute(() => document.getElementById("btnStop").hidden), { what: "the end of the turn" });
}

// Runs `act` and waits for the toast it shows; returns that toast and all shown meanwhile.
async function toastAfter(s, act, text, timeout = 5000) {
  await s.execute(() => (window.__toasts.length = 0));
  await act();
  const toasts = await s.waitFor(
    async () => {
      const shown = await s.execute(() => window.__toasts);
      return shown.some((t) => t.text === text) && shown;
    },
    { what: `the toast "${text}"`, timeout },
  );
  return { toasts, toast: toasts.find((t) => t.text === text) };
}

describe("Local Projects page", () => {
  let webApp, portal, driver, home, project, s;

  before(async () => {
    mkdirSync(artifacts, { recursive: true });
    webApp = await WebApp.start(servicePort);
    home = privateHome();
    project = join(home.home, "project");
    mkdirSync(join(project, "src"), { recursive: true });
    writeFileSync(join(project, "src", "main.js"), "console.log(1);\n");
    writeFileSync(join(project, "README.md"), "# Проект\n\nОписание.\n");
    writeFileSync(join(project, "broken.bin"), Buffer.from([0x41, 0xff, 0xfe, 0x42]));
    portal = await FolderPortal.start(home.home);
    driver = await Driver.start({ env: { ...home.env, GTK_USE_PORTAL: "1" } });
    s = await driver.session(binary);
  });
  after(async () => {
    await s?.end().catch(() => {});
    await driver?.stop();
    portal?.stop();
    await webApp?.stop();
    home?.cleanup();
  });

  async function openFolder(folder, name, timeout) {
    portal.answer(folder);
    await toastAfter(s, () => s.click("#btnOpen"), `Папка открыта: ${name}`, timeout);
    return view(s);
  }

  test("at load: the frame, its texts, disabled controls and placeholders", async () => {
    const v = await openPage(s);
    assert.deepEqual(v, {
      projName: "",
      modelTag: "ключ не задан",
      sessions: ["Откройте папку, чтобы начать первую сессию."],
      tree: [],
      treeText: "Папка не открыта. Нажмите «Открыть папку», чтобы начать.",
      chat: [
        {
          who: "",
          text:
            "Откройте папку и опишите задачу. Агент сам прочитает нужные файлы, предложит изменения " +
            "(вы увидите diff и подтвердите), и команды (выполняются только после подтверждения).",
          user: false,
        },
      ],
      codeTitle: "Код",
      code: "Выберите файл в дереве, чтобы посмотреть код, или агент покажет здесь предлагаемые изменения.",
      input: { disabled: true, value: "" },
      send: true,
      refresh: true,
      dialog: false,
      toasts: [],
    });
    const frame = await s.execute(() => ({
      title: document.title,
      lang: document.documentElement.lang,
      tabs: [...document.querySelectorAll("[role=tablist] > [role=tab]")].map(
        (t) => `${t.id} ${t.textContent} ${t.dataset.mode} ${t.getAttribute("aria-selected")}`,
      ),
      modeLabel: document.getElementById("modeLabel").textContent,
      buttons: ["btnNewSession", "btnKey", "btnOpen", "btnSend"].map((id) => document.getElementById(id).innerText.trim()),
      hintBold: document.querySelector("#chat .msg b")?.textContent,
      placeholders: ["input", "baseInput"].map((id) => document.getElementById(id).placeholder),
      mark: document.querySelector(".brand svg")?.getBoundingClientRect().width,
      fetched: performance.getEntriesByType("resource").map((e) => e.name),
    }));
    assert.deepEqual(frame, {
      title: "QUEVRA — Локальные проекты",
      lang: "ru",
      tabs: ["tabChat Chat chat false", "tabCode Code code true", "tabCowork Cowork cowork false"],
      modeLabel: "Code · Локальный проект",
      buttons: ["Новая сессия", "Ключ", "Открыть папку", "Отправить"],
      hintBold: "diff",
      placeholders: ["Опишите, что нужно сделать…", GATEWAY_ORIGIN],
      mark: 26,
      fetched: [],
    });
    // WebDriver's scripts still run under the page's policy, the asynchronous kind too.
    assert.equal(
      await s.call("POST", "/execute/async", { script: "arguments[0](document.title)", args: [] }),
      "QUEVRA — Локальные проекты",
    );
    writeFileSync(join(artifacts, "local-load.png"), await s.screenshot());
  });

  test("sending or a new session before a folder is open is refused", async () => {
    const v = await toastAfter(s, () => s.click("#btnNewSession"), "Сначала откройте папку");
    assert.equal(v.toast.error, true);
  });

  test("a cancelled folder chooser changes nothing", async () => {
    portal.answer(null);
    await s.click("#btnOpen");
    await new Promise((r) => setTimeout(r, 500));
    const v = await view(s);
    assert.equal(v.projName, "");
    assert.equal(v.input.disabled, true);
  });

  test("an empty folder shows as empty and leaves the refresh button disabled", async () => {
    const empty = join(home.home, "empty");
    mkdirSync(empty);
    const v = await openFolder(empty, "empty");
    assert.deepEqual([v.treeText, v.refresh], ["Папка пуста.", true]);
    assert.deepEqual(v.sessions, ["Пока нет сессий. Опишите задачу — она появится здесь."]);
  });

  test("opening a folder fills the top bar, the tree, the sessions and the model tag", async () => {
    const v = await openFolder(project, "project");
    assert.equal(v.projName, `project · ${project}`);
    assert.equal(await s.execute(() => document.querySelector("#projName b").textContent), "project");
    assert.deepEqual(v.tree, ["dir src", "file main.js", "file broken.bin", "file README.md"]);
    assert.equal(v.modelTag, "gpt-4o");
    assert.deepEqual(v.sessions, ["Пока нет сессий. Опишите задачу — она появится здесь."]);
    assert.deepEqual([v.input.disabled, v.send, v.refresh], [false, false, false]);
  });

  test("a folder collapses and opens again; a file shows its text; a failed read shows the red line", async () => {
    await s.click("#tree .node-row.dir");
    assert.deepEqual((await view(s)).tree, ["dir src", "file broken.bin", "file README.md"]);
    assert.equal(await s.execute(() => document.querySelector("#tree .node").getAttribute("aria-expanded")), "false");
    await s.click("#tree .node-row.dir");
    assert.deepEqual((await view(s)).tree, ["dir src", "file main.js", "file broken.bin", "file README.md"]);

    const rows = '#tree .node-row.file';
    await s.execute((css) => document.querySelectorAll(css)[2].click(), rows);
    let v = await waitForView(s, "README.md", (v) => v.codeTitle === "README.md");
    assert.equal(await s.execute(() => document.querySelector("#codeWrap pre.code").textContent), "# Проект\n\nОписание.\n");
    writeFileSync(join(artifacts, "local-folder.png"), await s.screenshot());

    await s.execute((css) => document.querySelectorAll(css)[1].click(), rows);
    v = await waitForView(s, "the failed read", (v) => v.codeTitle === "broken.bin");
    assert.equal(v.code, "Не удалось открыть: file is not valid UTF-8 text");
    const look = await s.execute(() => ({
      color: getComputedStyle(document.querySelector("#codeWrap .err-text")).color,
      active: [...document.querySelectorAll("#tree .node-row.active .nm")].map((n) => n.textContent),
    }));
    assert.deepEqual(look, { color: "rgb(217, 112, 111)", active: ["broken.bin"] });

    // Another folder opened: nothing of this one stays in the code pane.
    await s.execute((css) => document.querySelectorAll(css)[2].click(), rows);
    await waitForView(s, "README.md", (v) => v.codeTitle === "README.md");
    v = await openFolder(join(home.home, "empty"), "empty");
    assert.deepEqual([v.codeTitle, v.code], ["Код", "Выберите файл в дереве, чтобы посмотреть код, или агент покажет здесь предлагаемые изменения."]);
    await openFolder(project, "project");
  });

  // A folder at the listing's limit: 100 folders of 198 files, then a 2 MiB file and 99 more
  // files, 20,000 entries in all; the last one listed is z098.txt.
  describe("a 20,000-entry folder", () => {
    let big, bigText;
    const lines = [];
    before(() => {
      big = join(home.home, "big");
      for (let d = 0; d < 100; d++) {
        const folder = join(big, `d${String(d).padStart(2, "0")}`);
        mkdirSync(folder, { recursive: true });
        for (let f = 0; f < 198; f++) writeFileSync(join(folder, `f${String(f).padStart(3, "0")}.txt`), "");
      }
      for (let n = 1, length = 0; length < 2 * 1024 * 1024 - 200; n++) {
        lines.push(`${n}\tconst value_${n} = compute(${n}) // строка ${n} ${"·".repeat(n % 90)}`);
        length += Buffer.byteLength(lines.at(-1)) + 1;
      }
      bigText = `${lines.join("\n")}\n`;
      writeFileSync(join(big, "big.txt"), bigText);
      for (let f = 0; f < 99; f++) writeFileSync(join(big, `z${String(f).padStart(3, "0")}.txt`), `file ${f}\n`);
    });

    // Scrolls the tree pane. Under the virtual display the engine may run no frames, and so sends
    // no scroll event of its own: the test sends the one a frame would.
    const scrollTree = (top) =>
      s.execute((top) => {
        const pane = document.getElementById("tree");
        pane.scrollTop = top === "end" ? pane.scrollHeight : top;
        pane.dispatchEvent(new Event("scroll"));
      }, top);

    // The rows in the pane's view, top to bottom, and what the tree says about its focused row.
    const inView = () =>
      s.execute(() => {
        const pane = document.getElementById("tree");
        const box = pane.getBoundingClientRect();
        const rows = [...pane.querySelectorAll(".node")].filter((node) => {
          const r = node.getBoundingClientRect();
          return r.top >= box.top - 1 && r.bottom <= box.bottom + 1;
        });
        const tree = pane.querySelector("[role=tree]");
        const focused = document.getElementById(tree.getAttribute("aria-activedescendant") ?? "");
        const described = (node) =>
          node && {
            name: node.querySelector(".nm").textContent,
            level: node.getAttribute("aria-level"),
            pos: `${node.getAttribute("aria-posinset")}/${node.getAttribute("aria-setsize")}`,
            expanded: node.getAttribute("aria-expanded"),
            inView: rows.includes(node),
          };
        return {
          rows: rows.map((node) => node.querySelector(".nm").textContent),
          focused: described(focused),
          hasFocus: document.activeElement === tree,
          elements: pane.querySelectorAll("*").length,
        };
      });

    test("the tree holds a bounded number of elements; the last entry is reached by scrolling and opened by a click", async () => {
      await openPage(s);
      await openFolder(big, "big", 60000);
      let v = await inView();
      assert.deepEqual(v.rows.slice(0, 3), ["d00", "f000.txt", "f001.txt"]);
      assert.ok(v.elements <= 1000, `${v.elements} elements in the tree pane`);
      await scrollTree("end");
      v = await s.waitFor(inView, { check: (v) => v.rows.at(-1) === "z098.txt", what: "the end of the tree" });
      assert.ok(v.elements <= 1000, `${v.elements} elements in the tree pane`);
      await s.click("#tree .node:last-child .node-row");
      await waitForView(s, "z098.txt", (v) => v.codeTitle === "z098.txt" && v.code.includes("file 98"));
      assert.deepEqual(
        await s.execute(() => [...document.querySelectorAll("#tree .node-row.active .nm")].map((n) => n.textContent)),
        ["z098.txt"],
      );
      writeFileSync(join(artifacts, "local-20000-end.png"), await s.screenshot());

      // Back at the top, collapsing the first folder brings the next one up under it.
      await scrollTree(0);
      await s.waitFor(inView, { check: (v) => v.rows[0] === "d00", what: "the top of the tree" });
      await s.click("#tree .node:first-child .node-row");
      v = await s.waitFor(inView, { check: (v) => v.rows[1] === "d01", what: "d01 under d00" });
      assert.deepEqual(v.rows.slice(0, 3), ["d00", "d01", "f000.txt"]);
      assert.ok(v.elements <= 1000, `${v.elements} elements in the tree pane`);
      writeFileSync(join(artifacts, "local-20000-tree.png"), await s.screenshot());
    });

    test("the tree is walked by keys; the focused row stays in view", async () => {
      // A redraw expands every folder again (d00 was collapsed) and keeps the view where it was.
      await scrollTree("end");
      const scrolled = await s.execute(() => document.getElementById("tree").scrollTop);
      const height = () => s.execute(() => document.querySelector("#tree [role=tree]").offsetHeight);
      const before = await height();
      await s.click("#btnRefresh");
      await s.waitFor(height, { check: (h) => h === before + 198 * 22, what: "the redrawn tree" });
      assert.equal(await s.execute(() => document.getElementById("tree").scrollTop), scrolled);
      await s.execute(() => document.querySelector("#tree [role=tree]").focus());
      const walk = [
        [KEY.Home, { name: "d00", level: "1", pos: "1/200", expanded: "true", inView: true }],
        [KEY.Right, { name: "f000.txt", level: "2", pos: "1/198", expanded: null, inView: true }],
        [KEY.Down, { name: "f001.txt", level: "2", pos: "2/198", expanded: null, inView: true }],
        [KEY.Left, { name: "d00", level: "1", pos: "1/200", expanded: "true", inView: true }],
        [KEY.Left, { name: "d00", level: "1", pos: "1/200", expanded: "false", inView: true }],
        [KEY.Down, { name: "d01", level: "1", pos: "2/200", expanded: "true", inView: true }],
        [" ", { name: "d01", level: "1", pos: "2/200", expanded: "false", inView: true }],
        [KEY.Right, { name: "d01", level: "1", pos: "2/200", expanded: "true", inView: true }],
        [KEY.End, { name: "z098.txt", level: "1", pos: "200/200", expanded: null, inView: true }],
        [KEY.Up, { name: "z097.txt", level: "1", pos: "199/200", expanded: null, inView: true }],
      ];
      for (const [key, focused] of walk) {
        await s.pressKey(key);
        const v = await s.waitFor(inView, { check: (v) => v.focused?.name === focused.name && v.focused.expanded === focused.expanded, what: `the focus on ${focused.name}` });
        assert.deepEqual(v.focused, focused);
        assert.equal(v.hasFocus, true);
      }
      await s.pressKey(ENTER);
      await waitForView(s, "z097.txt", (v) => v.codeTitle === "z097.txt" && v.code.includes("file 97"));
    });

    test("a 2 MiB file shows whole: numbered lines, the last reached by scrolling, select all gives the text", async () => {
      // With every folder expanded, big.txt follows the 100 folders' 19,900 rows.
      await s.click("#btnRefresh");
      await s.waitFor(() => s.execute(() => document.querySelector("#tree [role=tree]").offsetHeight), {
        check: (h) => h === 20000 * 22,
        what: "the tree expanded",
      });
      await scrollTree(19900 * 22);
      const row = await s.waitFor(
        () => s.call("POST", "/element", { using: "xpath", value: "//div[@id='tree']//span[@class='nm'][text()='big.txt']" }),
        { what: "the row of big.txt" },
      );
      await s.call("POST", `/element/${Object.values(row)[0]}/click`, {});
      await waitForView(s, "big.txt", (v) => v.codeTitle === "big.txt");
      writeFileSync(join(artifacts, "local-2mib-top.png"), await s.screenshot());
      const end = await s.execute(() => {
        const wrap = document.getElementById("codeWrap");
        wrap.scrollTop = wrap.scrollHeight;
        const blocks = wrap.querySelectorAll(".code-block");
        const last = blocks[blocks.length - 1];
        const a = last.getBoundingClientRect();
        const b = wrap.getBoundingClientRect();
        return { inView: a.bottom <= b.bottom + 1 && a.bottom > b.top, text: last.textContent.trim().split("\n").at(-1), numbers: last.dataset.lines.split("\n").at(-1) };
      });
      assert.deepEqual(end, { inView: true, text: lines.at(-1), numbers: String(lines.length) });
      writeFileSync(join(artifacts, "local-2mib-end.png"), await s.screenshot());

      await s.click("#codeWrap");
      await s.call("POST", "/actions", {
        actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: "\uE009" }, { type: "keyDown", value: "a" }, { type: "keyUp", value: "a" }, { type: "keyUp", value: "\uE009" }] }],
      });
      const selected = await s.execute(async () => {
        const text = String(window.getSelection());
        const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text));
        return { length: text.length, sha: [...new Uint8Array(digest)].map((x) => x.toString(16).padStart(2, "0")).join("") };
      });
      assert.deepEqual(selected, { length: bigText.length, sha: createHash("sha256").update(bigText).digest("hex") });
    });
  });

  test("the key dialog refuses a blank key and closes on the backdrop or Escape, not on its box", async () => {
    await s.click("#btnKey");
    assert.equal(await s.execute(() => document.activeElement.id), "keyInput");
    await s.type("#keyInput", "   ");
    const { toast } = await toastAfter(s, () => s.click("#keySave"), "Введите ключ");
    assert.deepEqual([toast.error, (await view(s)).dialog], [true, true]);
    await s.click(".modal h2");
    assert.equal((await view(s)).dialog, true);
    await s.clickAt(8, 8);
    assert.equal((await view(s)).dialog, false);
    await s.click("#btnKey");
    await s.type("#keyInput", "\uE00C");
    assert.equal((await view(s)).dialog, false, "Escape closes it too");
  });

  test("the key dialog saves the key and a gateway address, and clears the address", async () => {
    const save = async (key, base) => {
      await s.click("#btnKey");
      await s.execute(() => {
        document.getElementById("keyInput").value = "";
        document.getElementById("baseInput").value = "";
      });
      await s.type("#keyInput", key);
      if (base) await s.type("#baseInput", base);
      await toastAfter(s, () => s.click("#keySave"), "Ключ сохранён");
      const v = await view(s);
      assert.equal(v.dialog, false);
      assert.equal(await s.execute(() => document.getElementById("keyInput").value), "");
    };
    await save("  qv-test-key  ", " http://127.0.0.1:9/gw ");
    assert.deepEqual(await s.invoke("get_settings"), { value: { has_key: true, base_url: "http://127.0.0.1:9/gw" } });
    assert.deepEqual(await s.invoke("get_api_key"), { value: "qv-test-key" });
    await openPage(s);
    assert.equal(await s.execute(() => document.getElementById("baseInput").value), "http://127.0.0.1:9/gw");
    assert.equal((await view(s)).modelTag, "", "a known key leaves the model tag empty");

    await save("qv-second-key", "");
    assert.deepEqual(await s.invoke("get_settings"), { value: { has_key: true, base_url: null } });
    await openPage(s);
    assert.equal(await s.execute(() => document.getElementById("baseInput").value), "");

    // The gateway origin itself shows as an empty field.
    await s.invoke("set_api_key", { apiKey: "qv-second-key", baseUrl: GATEWAY_ORIGIN });
    await openPage(s);
    assert.equal(await s.execute(() => document.getElementById("baseInput").value), "");
  });

  test("the composer sends on Enter, breaks lines on Shift+Enter, grows to 144 px and keeps blank text", async () => {
    await openFolder(project, "project");
    const fill = (text) =>
      s.execute((text) => {
        const input = document.getElementById("input");
        input.value = text;
        input.dispatchEvent(new Event("input"));
      }, text);
    await fill("   \n  ");
    await s.click("#btnSend");
    assert.equal((await view(s)).input.value, "   \n  ", "a blank message stays");
    await fill("");

    await s.type("#input", `a${SHIFT}${ENTER}`);
    await s.type("#input", "b");
    assert.equal((await view(s)).input.value, "a\nb");
    await fill("строка\n".repeat(12));
    const size = await s.execute(() => {
      const input = document.getElementById("input");
      return {
        height: input.getBoundingClientRect().height,
        scrolls: input.scrollHeight > input.clientHeight && getComputedStyle(input).overflowY === "auto",
      };
    });
    assert.deepEqual(size, { height: 144, scrolls: true });
    await fill("a\nb");
    const two = await s.execute(() => document.getElementById("input").getBoundingClientRect().height);
    assert.ok(two > 40 && two < 144, `two lines make ${two} px`);

    await fill("");
    await s.type("#input", `  первая задача  ${ENTER}`);
    await turnEnded(s);
    const v = await view(s);
    assert.equal(v.input.value, "");
    assert.deepEqual(v.chat[1], { who: "Вы", text: "первая задача", user: true });
    assert.deepEqual(v.sessions, [{ title: "первая задача", active: true }]);
  });

  test("sessions survive a restart and resume newest first", async () => {
    await s.click("#btnNewSession");
    let v = await view(s);
    assert.equal(v.chat.length, 1, "a new session starts with the hint alone");
    assert.deepEqual(v.sessions, [{ title: "первая задача", active: false }], "a new session has no row yet");
    await s.type("#input", `вторая задача${ENTER}`);
    await turnEnded(s);
    await waitForView(s, "the second session", (v) => v.sessions.length === 2);

    await s.end();
    s = await driver.session(binary);
    await openPage(s);
    v = await openFolder(project, "project");
    assert.deepEqual(v.sessions, [
      { title: "вторая задача", active: true },
      { title: "первая задача", active: false },
    ]);
    // No gateway answers here: each turn ended in a failure, which the session shows again.
    const failed = (m) => m.who === "Агент" && !m.user && m.text.startsWith("Ошибка запроса к шлюзу: нет связи со шлюзом ");
    assert.deepEqual(v.chat[1], { who: "Вы", text: "вторая задача", user: true });
    assert.ok(v.chat.length === 3 && failed(v.chat[2]), JSON.stringify(v.chat));

    await s.click("#sessions .sess:nth-child(2)");
    v = await view(s);
    assert.deepEqual(v.chat[1], { who: "Вы", text: "первая задача", user: true });
    assert.ok(v.chat.length === 3 && failed(v.chat[2]), JSON.stringify(v.chat));
    assert.deepEqual(
      v.sessions.map((r) => r.title),
      ["вторая задача", "первая задача"],
      "opening a session does not move it up",
    );

    // Deleting another session leaves the active one; deleting the active one starts a new one.
    await s.execute(() => document.querySelector("#sessions .sess:not(.active) .sess-del").click());
    v = await view(s);
    assert.deepEqual(v.sessions, [{ title: "первая задача", active: true }]);
    assert.equal(v.chat.length, 3);
    await s.execute(() => document.querySelector("#sessions .sess.active .sess-del").click());
    v = await view(s);
    assert.deepEqual(v.sessions, ["Пока нет сессий. Опишите задачу — она появится здесь."]);
    assert.equal(v.chat.length, 1);
  });

  test("a full storage drops the oldest sessions of any folder, and reports a session too large once", async () => {
    // Old sessions of another folder fill most of the 5 MiB the engine gives the page (two bytes a
    // character here: the text is not all Latin-1).
    await s.execute(() => {
      const filler = (n) => ({
        id: `s_old${n}`,
        root: "/elsewhere",
        name: "elsewhere",
        title: `старая ${n}`,
        updated: 1000 + n,
        messages: [{ role: "user", content: "x".repeat(600_000) }],
      });
      localStorage.setItem("quevra.local.sessions.v1", JSON.stringify([0, 1, 2, 3].map(filler)));
    });
    const send = async (text) => {
      await s.execute((text) => {
        document.getElementById("input").value = text;
        document.getElementById("btnSend").click();
      }, text);
      await turnEnded(s);
    };
    const evicted = "Место в хранилище закончилось: удалены давние сессии (1).";
    const v = await toastAfter(s, () => send("y".repeat(300_000)), evicted);
    assert.deepEqual(v.toasts, [{ text: evicted, error: false }]);
    const stored = () =>
      s.execute(() =>
        JSON.parse(localStorage.getItem("quevra.local.sessions.v1")).map((r) => `${r.id.startsWith("s_old") ? r.id : "new"} ${r.messages.length}`),
      );
    assert.deepEqual(await stored(), ["s_old1 1", "s_old2 1", "s_old3 1", "new 2"]);

    const tooLarge = "Сессия не помещается в локальное хранилище: разговор продолжается, но не сохраняется.";
    const huge = "z".repeat(3_000_000);
    assert.deepEqual((await toastAfter(s, () => send(huge), tooLarge)).toasts, [{ text: tooLarge, error: true }]);
    assert.deepEqual(await stored(), ["s_old1 1", "s_old2 1", "s_old3 1", "new 2"], "nothing is dropped for it");
    await s.execute(() => (window.__toasts.length = 0));
    await send(huge);
    assert.deepEqual(await s.execute(() => window.__toasts), [], "reported once per session");
    assert.equal(await s.execute(() => document.querySelectorAll("#chat .msg.user").length), 3);
  });

  test("Chat and Cowork leave for the web app; Code stays", async () => {
    await openPage(s);
    await s.click("#tabCode");
    assert.equal(await s.url(), PAGE);
    for (const [tab, path] of [
      ["#tabChat", "/chat"],
      ["#tabCowork", "/canvas"],
    ]) {
      await openPage(s);
      await s.click(tab);
      await s.waitFor(async () => (await s.url()) === `${serviceOrigin}${path}`, { what: path });
    }
  });

  test("names with markup show as text, and markup slipped into the page stays inert", async () => {
    const name = "<img src=x onerror=window.__pwned=1>";
    const folder = join(home.home, name);
    mkdirSync(folder);
    writeFileSync(join(folder, "<b onclick=x>.txt"), "<script>window.__pwned=2</script>\n");
    await openPage(s);
    const v = await openFolder(folder, name);
    assert.equal(v.projName, `${name} · ${folder}`);
    assert.deepEqual(v.tree, ["file <b onclick=x>.txt"]);
    await s.click("#tree .node-row.file");
    await waitForView(s, "the file", (v) => v.codeTitle === "<b onclick=x>.txt");
    const result = await s.execute(async () => {
      // What a slip into markup would do: under the page's policy, nothing runs.
      const slip = document.createElement("div");
      slip.innerHTML = '<img src="data:," onerror="window.__pwned=3"><script>window.__pwned=4</script>';
      document.body.append(slip);
      let evaluated;
      try {
        evaluated = eval("1");
      } catch (error) {
        evaluated = error.name;
      }
      await new Promise((r) => setTimeout(r, 300));
      return {
        pwned: window.__pwned ?? null,
        evaluated,
        code: document.querySelector("#codeWrap pre").textContent,
        elements: document.querySelectorAll("#projName *, #tree .nm *, #codeWrap pre *").length,
      };
    });
    assert.deepEqual(result, {
      pwned: null,
      evaluated: "EvalError",
      code: "<script>window.__pwned=2</script>\n",
      elements: 1, // the folder name's own bold element
    });
  });
});
