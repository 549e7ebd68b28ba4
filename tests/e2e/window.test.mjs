// The window as the user gets it: title, size, minimum size, user agent, remembered geometry.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { after, before, describe, test } from "node:test";

import { readFileSync } from "node:fs";
import { join } from "node:path";

import { appId, binary, localOrigin, privateHome, serviceOrigin, servicePort } from "./lib/program.mjs";
import { Driver } from "./lib/webdriver.mjs";
import { WebApp } from "./lib/web_app.mjs";

const UA =
  "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) " +
  "Chrome/124.0.0.0 Safari/537.36 QUEVRA-Desktop/0.1.0";

// Titles of the program's top-level windows, as the X server has them.
function windowTitles(pid) {
  try {
    const ids = execFileSync("xdotool", ["search", "--onlyvisible", "--pid", String(pid), "--name", "."])
      .toString().trim().split("\n").filter(Boolean);
    return ids.map((id) => execFileSync("xdotool", ["getwindowname", id]).toString().trim());
  } catch {
    return [];
  }
}

describe("main window", () => {
  let webApp, driver, home;

  before(async () => {
    webApp = await WebApp.start(servicePort);
    home = privateHome();
    driver = await Driver.start({ env: home.env });
  });
  after(async () => {
    await driver?.stop();
    await webApp?.stop();
    home?.cleanup();
  });

  test("opens at 1200 x 800 and refuses to shrink below 900 x 600", async () => {
    const s = await driver.session(binary);
    try {
      const rect = await s.rect();
      assert.deepEqual([rect.width, rect.height], [1200, 800]);

      await s.setRect({ width: 500, height: 400 });
      const shrunk = await s.rect();
      assert.ok(shrunk.width >= 900 && shrunk.height >= 600, JSON.stringify(shrunk));
    } finally {
      await s.end();
    }
  });

  test("is titled QUEVRA whatever the page's title", async () => {
    const s = await driver.session(binary);
    try {
      await s.navigate(`${serviceOrigin}/titled`);
      const pid = execFileSync("pgrep", ["-n", "-f", binary]).toString().trim();
      assert.deepEqual(windowTitles(pid), ["QUEVRA"]);
    } finally {
      await s.end();
    }
  });

  test("pages get the program's exact user agent", async () => {
    const s = await driver.session(binary);
    try {
      webApp.requests.length = 0;
      await s.navigate(`${serviceOrigin}/ua`);
      assert.equal(await s.execute(() => navigator.userAgent), UA);
      assert.equal(webApp.requests.find((r) => r.path === "/ua")?.userAgent, UA);

      await s.navigate(`${localOrigin}/error.html`);
      assert.equal(await s.execute(() => navigator.userAgent), UA);
    } finally {
      await s.end();
    }
  });

  test("geometry and local storage survive a restart", async () => {
    const first = await driver.session(binary);
    await first.navigate(`${localOrigin}/local.html`);
    await first.execute(() => localStorage.setItem("kept", "yes"));
    await first.setRect({ x: 40, y: 30, width: 1000, height: 700 });
    const moved = await first.rect();
    assert.deepEqual([moved.width, moved.height], [1000, 700]);
    await first.end();
    // Closing the window is not hiding it: the next start shows it.
    const saved = JSON.parse(readFileSync(join(home.env.XDG_CONFIG_HOME, appId, ".window-state.json")));
    assert.deepEqual(saved.main, {
      width: 1000, height: 700, x: 40, y: 30,
      maximized: false, visible: true, decorated: true, fullscreen: false,
    });

    const second = await driver.session(binary);
    try {
      const rect = await second.rect();
      assert.deepEqual([rect.x, rect.y, rect.width, rect.height], [40, 30, 1000, 700]);
      await second.navigate(`${localOrigin}/local.html`);
      assert.equal(await second.execute(() => localStorage.getItem("kept")), "yes");
    } finally {
      await second.end();
    }
  });
});
