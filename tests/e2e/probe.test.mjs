// The start-up reachability probe against loopback listeners standing in for the service host
// (the test build's service origin names its port), and the offline page standing in for any page
// of the service that fails to load later.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { after, before, describe, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import { binary, localOrigin, privateHome, serviceOrigin, servicePort } from "./lib/program.mjs";
import { Driver } from "./lib/webdriver.mjs";
import { WebApp } from "./lib/web_app.mjs";

const offlinePage = `${localOrigin}/error.html`;

// A listener whose accept queue is full: connecting to it times out, as with a host that drops
// packets.
async function silentListener(port) {
  const child = spawn("/usr/bin/python3", ["-c", `
import socket, sys, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", ${port})); s.listen(0)
fillers = []
for _ in range(4):
    c = socket.socket(); c.setblocking(False); c.connect_ex(("127.0.0.1", ${port})); fillers.append(c)
print("ready", flush=True)
time.sleep(600)
`], { stdio: ["ignore", "pipe", "inherit"] });
  await new Promise((resolve) => child.stdout.once("data", resolve));
  return { stop: () => child.kill() };
}

// The window of the newest program started, as the X server has it.
function mainWindow() {
  const pid = execFileSync("pgrep", ["-n", "-f", binary]).toString().trim();
  return execFileSync("xdotool", ["search", "--onlyvisible", "--pid", pid, "--name", "^QUEVRA$"]).toString().trim().split("\n")[0];
}

describe("reachability probe", () => {
  let driver, home;

  before(async () => {
    home = privateHome();
    driver = await Driver.start({ env: home.env });
  });
  after(async () => {
    await driver?.stop();
    home?.cleanup();
  });

  test("nothing listening: the offline page comes within moments; Ctrl+R reloads it", async () => {
    const s = await driver.session(binary);
    try {
      await s.waitFor(async () => (await s.url()) === offlinePage, { timeout: 3000, what: "the offline page" });

      // The shortcuts reach the menu even while the page has the focus, and not the page.
      await s.execute(() => {
        window.marker = "before the reload";
        window.keys = [];
        addEventListener("keydown", (e) => window.keys.push(e.key), true);
      });
      const win = mainWindow();
      execFileSync("xdotool", ["windowfocus", "--sync", win]);
      execFileSync("xdotool", ["key", "F11", "F11"]);
      await sleep(300);
      assert.deepEqual(await s.execute(() => window.keys), []);
      execFileSync("xdotool", ["key", "ctrl+r"]);
      await s.waitFor(() => s.execute(() => window.marker === undefined), { what: "the reload" });
      assert.equal(await s.url(), offlinePage);
    } finally {
      await s.end();
    }
  });

  test("a listener that accepts: the window stays on the web app", async () => {
    const webApp = await WebApp.start(servicePort);
    const s = await driver.session(binary);
    try {
      await s.navigate(`${serviceOrigin}/chat`);
      await sleep(1500);
      assert.equal(await s.url(), `${serviceOrigin}/chat`);
    } finally {
      await s.end();
      await webApp.stop();
    }
  });

  test("the web app gone after start-up: the Chat tab, Open App and a retry each end on the offline page, ready to retry", async () => {
    let webApp = await WebApp.start(servicePort);
    const s = await driver.session(binary);
    try {
      // With the web app there, the probe finds it and leaves the window alone.
      await s.navigate(`${serviceOrigin}/chat`);
      await sleep(1500);
      assert.equal(await s.url(), `${serviceOrigin}/chat`);
      await webApp.stop();
      webApp = null;

      const fromLocalProjects = async (what, leave) => {
        await s.navigate(`${localOrigin}/local.html`);
        await s.waitFor(() => s.execute(() => !document.querySelector(".frame[aria-busy]")), { what: "Local Projects" });
        await leave();
        await s.waitFor(async () => (await s.url()) === offlinePage, { what: `the offline page after ${what}` });
      };
      await fromLocalProjects("the Chat tab", () => s.click("#tabChat"));
      await fromLocalProjects("View › Open App", () => {
        execFileSync("xdotool", ["windowfocus", "--sync", mainWindow()]);
        execFileSync("xdotool", ["key", "ctrl+Home"]);
      });

      // Still unreachable: the retry fails too and lands on a fresh offline page, ready again.
      await s.execute(() => {
        window.marker = "before the retry";
        document.getElementById("retry").click();
      });
      const fresh = await s.waitFor(
        () => s.execute(() => window.marker === undefined && { disabled: document.getElementById("retry").disabled, spinner: !document.getElementById("spinner").hidden }),
        { what: "a fresh offline page" },
      );
      assert.deepEqual(fresh, { disabled: false, spinner: false });
      assert.equal(await s.url(), offlinePage);

      webApp = await WebApp.start(servicePort);
      await s.click("#retry");
      await s.waitFor(async () => (await s.url()) === `${serviceOrigin}/chat`, { what: "the web app back" });
    } finally {
      await s.end();
      await webApp?.stop();
    }
  });

  test("a probe that fails late replaces Local Projects with the offline page", async () => {
    const listener = await silentListener(servicePort);
    const s = await driver.session(binary);
    try {
      await s.navigate(`${localOrigin}/local.html`);
      assert.equal(await s.url(), `${localOrigin}/local.html`);
      await s.waitFor(async () => (await s.url()) === offlinePage, { timeout: 12000, what: "the offline page" });
    } finally {
      await s.end();
      listener.stop();
    }
  });
});
