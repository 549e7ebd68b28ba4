// The tray icon with a tray host's watcher played on the private session bus.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import { busCall, DesktopServices } from "./lib/desktop_services.mjs";
import { Program, waitUntil } from "./lib/desktop.mjs";
import { privateHome, servicePort } from "./lib/program.mjs";
import { WebApp } from "./lib/web_app.mjs";
import { startWindowManager } from "./lib/window_manager.mjs";

const ITEM = "/StatusNotifierItem";
const MENU = "/MenuBar";

describe("tray icon", () => {
  let webApp, wm, home, watcher, program;

  before(async () => {
    webApp = await WebApp.start(servicePort);
    wm = await startWindowManager();
    home = privateHome();
    watcher = await DesktopServices.start("watcher");
    program = await Program.start(home.env);
  });
  after(async () => {
    await program?.stop();
    await watcher?.stop();
    await wm?.stop();
    await webApp?.stop();
    home?.cleanup();
  });

  test("registers with the tray host, and again when the host restarts", async () => {
    const name = await watcher.waitFor(() => watcher.registered[0], "the registration");
    const id = await busCall(name, ITEM, "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "Id");
    assert.equal(id, "(<'quevra-tray'>,)");
    const tooltip = await busCall(name, ITEM, "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "Title");
    assert.equal(tooltip, "(<'QUEVRA'>,)");

    await watcher.stop();
    watcher = await DesktopServices.start("watcher");
    assert.equal(await watcher.waitFor(() => watcher.registered[0], "the second registration"), name);
  });

  test("the menu holds Show QUEVRA and Quit", async () => {
    const layout = await busCall(watcher.registered[0], MENU, "com.canonical.dbusmenu.GetLayout", "0", "-1", "[]");
    const labels = [...layout.matchAll(/'label': <'([^']*)'>/g)].map((m) => m[1]);
    assert.deepEqual(labels, ["Show QUEVRA", "Quit"]);
  });

  test("a left click hides the window, the next shows and focuses it", async () => {
    const name = watcher.registered[0];
    await waitUntil(() => program.mapped(), "the window shown");
    await busCall(name, ITEM, "org.kde.StatusNotifierItem.Activate", "0", "0");
    await waitUntil(() => !program.mapped(), "the window hidden");
    await busCall(name, ITEM, "org.kde.StatusNotifierItem.Activate", "0", "0");
    await waitUntil(() => program.mapped() && program.focused(), "the window shown with the focus");
  });

  test("Show QUEVRA shows the hidden window, Quit exits with code 0", async () => {
    const name = watcher.registered[0];
    await busCall(name, ITEM, "org.kde.StatusNotifierItem.Activate", "0", "0");
    await waitUntil(() => !program.mapped(), "the window hidden");
    await busCall(name, MENU, "com.canonical.dbusmenu.Event", "1", "clicked", "<''>", "0");
    await waitUntil(() => program.mapped() && program.focused(), "the window shown with the focus");
    await busCall(name, MENU, "com.canonical.dbusmenu.EventGroup", "[(2, 'clicked', <''>, 0)]");
    assert.equal(await Promise.race([program.exited, sleep(10000).then(() => "still running")]), 0);
  });
});
