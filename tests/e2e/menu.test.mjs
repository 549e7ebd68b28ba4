// The application menu driven through its accelerators with real key events into the window.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import { Program, waitUntil } from "./lib/desktop.mjs";
import { localOrigin, privateHome, serviceOrigin, servicePort } from "./lib/program.mjs";
import { WebApp } from "./lib/web_app.mjs";
import { startWindowManager } from "./lib/window_manager.mjs";

describe("application menu", () => {
  let webApp, wm, home, program;

  before(async () => {
    webApp = await WebApp.start(servicePort);
    wm = await startWindowManager();
    home = privateHome();
    program = await Program.start(home.env);
    await waitUntil(async () => (await program.url()) === `${serviceOrigin}/chat`, "the web app");
  });
  after(async () => {
    await program?.stop();
    await wm?.stop();
    await webApp?.stop();
    home?.cleanup();
  });

  test("Ctrl+L shows Local Projects, Ctrl+Home brings back the web app at /chat", async () => {
    program.key("ctrl+l");
    await waitUntil(async () => (await program.url()) === `${localOrigin}/local.html`, "Local Projects");
    program.key("ctrl+Home");
    await waitUntil(async () => (await program.url()) === `${serviceOrigin}/chat`, "the web app");
  });

  test("Ctrl+R reloads the page shown", async () => {
    const before = webApp.requests.filter((r) => r.path === "/chat").length;
    program.key("ctrl+r");
    await waitUntil(() => webApp.requests.filter((r) => r.path === "/chat").length === before + 1, "a reload");
  });

  test("F11 twice returns the window to its earlier state", async () => {
    assert.equal(program.fullscreen(), false);
    program.key("F11");
    await waitUntil(() => program.fullscreen(), "full screen");
    program.key("F11");
    await waitUntil(() => !program.fullscreen(), "the window back");
  });

  test("Ctrl+Q quits with exit code 0", async () => {
    program.key("ctrl+q");
    assert.equal(await Promise.race([program.exited, sleep(10000).then(() => "still running")]), 0);
  });
});
