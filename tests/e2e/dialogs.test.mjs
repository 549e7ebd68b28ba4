// alert, confirm and Notification: the program's own in built-in pages, the engine's own in the
// web app.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { after, before, describe, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import { busCall, DesktopServices } from "./lib/desktop_services.mjs";
import { binary, localOrigin, privateHome, serviceOrigin, servicePort } from "./lib/program.mjs";
import { Driver } from "./lib/webdriver.mjs";
import { WebApp } from "./lib/web_app.mjs";

function visibleWindows() {
  const pid = execFileSync("pgrep", ["-n", "-f", binary]).toString().trim();
  try {
    return execFileSync("xdotool", ["search", "--onlyvisible", "--pid", pid, "--name", ""])
      .toString().trim().split("\n").filter(Boolean);
  } catch {
    return [];
  }
}

// A real Escape key press into the window.
function pressEscape(win) {
  execFileSync("xdotool", ["windowfocus", "--sync", win]);
  execFileSync("xdotool", ["key", "Escape"]);
}

describe("alert, confirm and notifications", () => {
  let webApp, driver, home, services, s;

  before(async () => {
    webApp = await WebApp.start(servicePort);
    home = privateHome();
    services = await DesktopServices.start("notifications");
    driver = await Driver.start({ env: home.env });
    s = await driver.session(binary);
  });
  after(async () => {
    await s?.end();
    await driver?.stop();
    await services?.stop();
    await webApp?.stop();
    home?.cleanup();
  });

  test("a built-in page gets a native message box and question", async () => {
    await s.navigate(`${localOrigin}/local.html`);
    const main = visibleWindows();
    await s.execute(() => void alert("Saved"));
    const box = await s.waitFor(() => visibleWindows().find((w) => !main.includes(w)), { what: "the message box" });
    pressEscape(box);
    await s.waitFor(() => !visibleWindows().includes(box), { what: "the message box closed" });

    await s.execute(() => {
      window.answer = "none";
      confirm("Delete?").then((a) => (window.answer = a));
    });
    const question = await s.waitFor(() => visibleWindows().find((w) => !main.includes(w)), { what: "the question" });
    pressEscape(question);
    assert.equal(await s.waitFor(() => s.execute(() => window.answer !== "none" && String(window.answer))), "false");
  });

  test("a built-in page's Notification reaches the notification service", async () => {
    await s.navigate(`${localOrigin}/local.html`);
    const answers = await s.execute(async () => {
      const asked = await Notification.requestPermission();
      new Notification("Done", { body: "3 files written" });
      return [Notification.permission, asked];
    });
    assert.deepEqual(answers, ["granted", "granted"]);
    await services.waitFor(() => services.notifications.length === 1, "the notification");
    assert.deepEqual(services.notifications, [{ summary: "Done", body: "3 files written" }]);
  });

  test("the web app keeps the engine's own confirm and Notification", async () => {
    await s.navigate(`${serviceOrigin}/chat`);
    await s.execute(() => void setTimeout(() => (window.answer = confirm("Delete?")), 0));
    assert.equal(await s.waitFor(() => s.alertText()), "Delete?");
    await s.dismissAlert();
    assert.equal(await s.execute(() => window.answer), false);

    assert.notEqual(await s.execute(() => Notification.permission), "granted");
    await s.execute(() => void new Notification("Not shown"));
    await sleep(500);
    assert.equal(services.notifications.length, 1);
  });
});

// The program started by a WebDriver session: running or not.
function programRunning() {
  try {
    execFileSync("pgrep", ["-f", `${binary} --automation`]);
    return true;
  } catch {
    return false;
  }
}

// A confirm() waits for its answer without holding up the program: the window can close and the
// tray's Quit ends the program while the question is open, cleanly.
describe("a question that waits", () => {
  let webApp, watcher, driver, home, s;

  before(async () => {
    webApp = await WebApp.start(servicePort);
    watcher = await DesktopServices.start("watcher");
  });
  after(async () => {
    await s?.end().catch(() => {});
    await driver?.stop();
    await watcher?.stop();
    await webApp?.stop();
    home?.cleanup();
  });

  // Starts the program on the Local Projects page with a confirm() open; returns its question box.
  async function startWithQuestion() {
    home = privateHome();
    driver = await Driver.start({ env: home.env });
    s = await driver.session(binary);
    await s.navigate(`${localOrigin}/local.html`);
    const main = visibleWindows();
    await s.execute(() => void confirm("Delete everything?"));
    return s.waitFor(() => visibleWindows().find((w) => !main.includes(w)), { what: "the question" });
  }

  async function stopProgram() {
    await s.end().catch(() => {});
    await driver.stop();
    home.cleanup();
    s = driver = home = undefined;
  }

  test("closing the window while confirm() waits closes the question and ends the program", async () => {
    await startWithQuestion();
    await s.call("DELETE", "/window").catch(() => {});
    await s.waitFor(() => !programRunning(), { what: "the program to end", timeout: 10000 });
    assert.doesNotMatch(driver.stderr(), /CRITICAL|WARNING|AddressSanitizer|Segmentation/);
    await stopProgram();
  });

  test("Quit in the tray while confirm() waits ends the program at once", async () => {
    const registered = watcher.registered.length;
    await startWithQuestion();
    const item = await watcher.waitFor(() => watcher.registered[registered], "the tray registration");
    await busCall(item, "/MenuBar", "com.canonical.dbusmenu.EventGroup", "[(2, 'clicked', <''>, 0)]");
    await s.waitFor(() => !programRunning(), { what: "the program to end", timeout: 10000 });
    assert.doesNotMatch(driver.stderr(), /CRITICAL|AddressSanitizer|Segmentation/);
    await stopProgram();
  });
});
