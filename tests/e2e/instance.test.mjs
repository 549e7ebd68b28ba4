// One running program per user, and how the program ends when it cannot start.
import assert from "node:assert/strict";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { after, before, describe, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import { appId, binary, privateHome, servicePort } from "./lib/program.mjs";
import { WebApp } from "./lib/web_app.mjs";

function visibleWindows(pid) {
  const r = spawnSync("xdotool", ["search", "--onlyvisible", "--pid", String(pid), "--name", "^QUEVRA$"]);
  return r.stdout.toString().trim().split("\n").filter(Boolean);
}

// The program's processes that run with this test's private home.
function programPids(home) {
  const r = spawnSync("pgrep", ["-x", "quevra_desktop"]);
  return r.stdout.toString().trim().split("\n").filter(Boolean).filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/environ`, "utf8").split("\0").includes(`HOME=${home}`);
    } catch {
      return false;
    }
  });
}

describe("single instance", () => {
  let webApp, home, first;

  before(async () => {
    webApp = await WebApp.start(servicePort);
    home = privateHome();
    first = spawn(binary, [], { env: { ...process.env, ...home.env }, stdio: "ignore" });
    execFileSync("gdbus", ["wait", "--session", "--timeout", "15", appId]);
  });
  after(async () => {
    first?.kill();
    await webApp?.stop();
    home?.cleanup();
  });

  test("the window opens on the web app, with the program's user agent", async () => {
    for (let i = 0; i < 100 && !webApp.requests.some((r) => r.path === "/chat"); i++) await sleep(100);
    const first = webApp.requests.find((r) => r.path === "/chat");
    assert.ok(first, "the web app was asked for /chat");
    assert.match(first.userAgent, / QUEVRA-Desktop\/0\.1\.0$/);
  });

  test("a second start hands over and ends, leaving one window and one process", async () => {
    for (let i = 0; i < 100 && visibleWindows(first.pid).length === 0; i++) await sleep(100);
    assert.equal(visibleWindows(first.pid).length, 1);

    const second = spawnSync(binary, [], { env: { ...process.env, ...home.env }, timeout: 15000 });
    assert.equal(second.status, 0, second.stderr.toString());

    assert.deepEqual(programPids(home.home), [String(first.pid)]);
    assert.equal(visibleWindows(first.pid).length, 1);
  });
});

test("without a display the program stops with status 101 and says why", () => {
  const home = privateHome();
  try {
    const env = { ...process.env, ...home.env };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const r = spawnSync(binary, ["--automation"], { env, timeout: 15000 });
    assert.equal(r.status, 101);
    assert.match(r.stderr.toString(), /^error while running QUEVRA desktop application: /m);
  } finally {
    home.cleanup();
  }
});
