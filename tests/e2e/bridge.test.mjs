// The bridge and its gate, in the real program: built-in pages reach the workspace commands and
// their granted window operations; the web app, and anything framed or framing, reaches nothing.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { FolderPortal } from "./lib/folder_portal.mjs";
import { binary, localOrigin, privateHome, serviceOrigin, servicePort } from "./lib/program.mjs";
import { Driver } from "./lib/webdriver.mjs";
import { startWindowManager } from "./lib/window_manager.mjs";
import { WebApp } from "./lib/web_app.mjs";

const LOCAL_PAGE = `${localOrigin}/local.html`;
// A built-in page served without a Content-Security-Policy, so frames can be put in and around it.
const OPEN_PAGE = `${localOrigin}/error.html`;


const refused = (command) => ({ error: `Command ${command} not allowed by ACL` });

describe("bridge", () => {
  let webApp, portal, driver, home, project, s, wm;

  before(async () => {
    wm = await startWindowManager();
    webApp = await WebApp.start(servicePort);
    home = privateHome();
    project = join(home.home, "project");
    mkdirSync(project);
    writeFileSync(join(project, "notes.txt"), "привет\n");
    portal = await FolderPortal.start(home.home);
    portal.answer(project);
    // The folder chooser goes through the desktop portal, as in a sandboxed desktop session.
    driver = await Driver.start({ env: { ...home.env, GTK_USE_PORTAL: "1" } });
    s = await driver.session(binary);
    await s.navigate(LOCAL_PAGE);
    assert.deepEqual(await s.invoke("pick_folder"), { value: { root: project, name: "project" } });
  });
  after(async () => {
    await s?.end();
    await driver?.stop();
    portal?.stop();
    await webApp?.stop();
    await wm?.stop();
    home?.cleanup();
  });

  test("a built-in page runs the workspace commands", async () => {
    await s.navigate(LOCAL_PAGE);
    assert.deepEqual(await s.invoke("read_file", { path: "notes.txt" }), { value: "привет\n" });
    assert.deepEqual(await s.invoke("get_settings"), { value: { has_key: false, base_url: null } });
    assert.match((await s.invoke("read_file", {})).error, /path/, "a missing argument is refused");
    assert.deepEqual(await s.invoke("Read_File", { path: "notes.txt" }), refused("Read_File"));
  });

  test("the folder chooser is titled «Открыть папку» and opens on the home folder, then beside the open folder", async () => {
    const inner = join(home.home, "work", "inner");
    mkdirSync(inner, { recursive: true });
    await s.navigate(LOCAL_PAGE);
    portal.answer(inner);
    assert.deepEqual(await s.invoke("pick_folder"), { value: { root: inner, name: "inner" } });
    portal.answer(project);
    assert.deepEqual(await s.invoke("pick_folder"), { value: { root: project, name: "project" } });
    const asked = portal.requests();
    const first = { title: "Открыть папку", directory: true, modal: true, current_folder: home.home };
    assert.deepEqual(asked[0], first, "the first chooser, with no folder open yet");
    assert.deepEqual(asked.at(-1), { ...first, current_folder: join(home.home, "work") });
  });

  test("records arrive with their members in their documented order, every time", async () => {
    await s.navigate(LOCAL_PAGE);
    const texts = await s.execute(async () => {
      const out = [];
      for (let i = 0; i < 10; i++) {
        out.push(JSON.stringify(await window.__QUEVRA__.invoke("pick_folder")));
        for (let j = 0; j < 5; j++) out.push(JSON.stringify(await window.__QUEVRA__.invoke("get_settings")));
      }
      return out;
    });
    const picked = JSON.stringify({ root: project, name: "project" });
    const settings = '{"has_key":false,"base_url":null}';
    assert.deepEqual(new Set(texts), new Set([picked, settings]));
  });

  test("arguments that are not plain JSON data are refused at once", async () => {
    await s.navigate(LOCAL_PAGE);
    const answers = await s.execute(() => {
      const cyclic = { path: "notes.txt" };
      cyclic.self = cyclic;
      let deep = {};
      for (let i = 0; i < 100; i++) deep = { deep };
      const cases = {
        function: { path: "notes.txt", f() {} },
        symbol: { path: Symbol("notes.txt") },
        cycle: cyclic,
        deep,
        infinity: { path: "notes.txt", n: Infinity },
        date: { path: "notes.txt", when: new Date(0) },
      };
      // Each must settle before a timer that is already due gets its turn.
      return Promise.all(
        Object.entries(cases).map(([name, args]) =>
          Promise.race([
            window.__QUEVRA__.invoke("read_file", args).then((value) => ({ value }), (error) => ({ error })),
            new Promise((resolve) => setTimeout(() => resolve({ unsettled: true }), 0)),
          ]).then((answer) => [name, answer]),
        ),
      ).then(Object.fromEntries);
    });
    const refused = (reason) => ({ error: `invalid args for command \`read_file\`: ${reason}` });
    assert.deepEqual(answers, {
      function: refused("a function is not JSON data"),
      symbol: refused("a Symbol is not JSON data"),
      cycle: refused("the arguments contain themselves (a cycle)"),
      deep: refused("nested deeper than 64 levels"),
      infinity: refused("Infinity is not a finite number"),
      date: refused("[object Date] is not a plain object"),
    });
  });

  test("a wide argument object is answered within a second, and the window answers meanwhile", async () => {
    await s.navigate(LOCAL_PAGE);
    const timings = await s.execute(async () => {
      const wide = { path: "notes.txt" };
      for (let i = 0; i < 200000; i++) wide[`key${i}`] = i;
      const settled = [];
      const started = performance.now();
      const big = window.__QUEVRA__.invoke("read_file", wide).then(
        (value) => (settled.push("wide"), { value, ms: performance.now() - started }),
        (error) => (settled.push("wide"), { error, ms: performance.now() - started }),
      );
      const query = await window.__QUEVRA__.invoke("window.is_visible");
      settled.push("window");
      return { big: await big, query, settled };
    });
    assert.equal(timings.query, true);
    assert.deepEqual(timings.settled, ["window", "wide"], "the window answered while the wide call ran");
    assert.equal(timings.big.value, "привет\n");
    assert.ok(timings.big.ms < 1000, `the wide call was answered after ${timings.big.ms} ms`);
  });

  test("a built-in page may show, hide, focus, unminimize and go full screen, but not close or retitle", async () => {
    await s.navigate(LOCAL_PAGE);
    assert.deepEqual(await s.invoke("window.hide"), { value: null });
    assert.deepEqual(await s.invoke("window.is_visible"), { value: false });
    assert.deepEqual(await s.invoke("window.show"), { value: null });
    assert.deepEqual(await s.invoke("window.is_visible"), { value: true });
    for (const command of ["window.set_focus", "window.unminimize"]) {
      assert.deepEqual(await s.invoke(command), { value: null }, command);
    }
    assert.deepEqual(await s.invoke("window.set_fullscreen", { fullscreen: true }), { value: null });
    await s.waitFor(async () => (await s.invoke("window.is_fullscreen")).value === true, {
      what: "full screen",
    });
    assert.deepEqual(await s.invoke("window.set_fullscreen", { fullscreen: false }), { value: null });
    await s.waitFor(async () => (await s.invoke("window.is_fullscreen")).value === false, {
      what: "leaving full screen",
    });
    assert.deepEqual(await s.invoke("window.title"), { value: "QUEVRA" });

    assert.deepEqual(await s.invoke("window.close"), refused("window.close"));
    assert.deepEqual(await s.invoke("window.set_title", { title: "x" }), refused("window.set_title"));
    assert.deepEqual(await s.invoke("window.title"), { value: "QUEVRA" });
  });

  test("the opener opens only web, mail and telephone addresses", async () => {
    await s.navigate(LOCAL_PAGE);
    assert.deepEqual(await s.invoke("opener.open_url", { url: "ftp://example.test/x" }), {
      error: "Not allowed to open url ftp://example.test/x",
    });
  });

  test("the web app is refused every command, and nothing runs", async () => {
    await s.navigate(`${serviceOrigin}/chat`);
    assert.equal(await s.execute(() => typeof window.__QUEVRA__.invoke), "function");
    for (const [command, args] of [
      ["read_file", { path: "notes.txt" }],
      ["get_api_key", {}],
      ["write_file", { path: "from-web-app.txt", content: "x" }],
      ["write_target", { path: "notes.txt" }],
      ["window.show", {}],
      ["opener.open_url", { url: "https://example.test/" }],
      ["pick_folder", {}],
    ]) {
      assert.deepEqual(await s.invoke(command, args), refused(command), command);
    }
    assert.equal(existsSync(join(project, "from-web-app.txt")), false);
  });

  test("a web page that calls and at once navigates to a built-in page is refused", async () => {
    await s.navigate(`${serviceOrigin}/chat`);
    await s.execute((target) => {
      window.__QUEVRA__.invoke("write_file", { path: "raced.txt", content: "x" });
      window.location.href = target;
    }, LOCAL_PAGE);
    await s.waitFor(async () => (await s.url()) !== `${serviceOrigin}/chat`, { what: "navigation" });
    // Give a wrongly admitted write every chance to land.
    await s.invoke("get_settings").catch(() => {});
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(existsSync(join(project, "raced.txt")), false);
  });

  test("a web frame inside a built-in page is refused", async () => {
    webApp.page(
      "/frame",
      `<!doctype html><script>
        window.__QUEVRA__.invoke("write_file", { path: "framed.txt", content: "x" }).then(
          (value) => parent.postMessage({ value }, "*"),
          (error) => parent.postMessage({ error }, "*"));
      </script>`,
    );
    await s.navigate(OPEN_PAGE);
    const answer = await s.execute(
      (src) =>
        new Promise((resolve) => {
          window.addEventListener("message", (e) => resolve(e.data), { once: true });
          const frame = document.createElement("iframe");
          frame.src = src;
          document.body.appendChild(frame);
        }),
      `${serviceOrigin}/frame`,
    );
    assert.deepEqual(answer, refused("write_file"));
    assert.equal(existsSync(join(project, "framed.txt")), false);
  });

  test("a built-in page inside a web frame is refused", async () => {
    webApp.page("/framing", `<!doctype html><iframe id="f" src="${OPEN_PAGE}"></iframe>`);
    await s.navigate(`${serviceOrigin}/framing`);
    const frame = await s.find("#f");
    await s.call("POST", "/frame", { id: { "element-6066-11e4-a52e-4f735466cecf": frame } });
    try {
      assert.deepEqual(await s.invoke("read_file", { path: "notes.txt" }), refused("read_file"));
      assert.deepEqual(await s.invoke("write_file", { path: "inner.txt", content: "x" }), refused("write_file"));
    } finally {
      await s.call("POST", "/frame", { id: null });
    }
    assert.equal(existsSync(join(project, "inner.txt")), false);
  });
});
