// The opened folder stays the one the user picked: moving it away and putting a link to another
// folder in its place must not make any command act in that other folder.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readdirSync, renameSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { FolderPortal } from "./lib/folder_portal.mjs";
import { binary, localOrigin, privateHome, servicePort } from "./lib/program.mjs";
import { Driver } from "./lib/webdriver.mjs";
import { WebApp } from "./lib/web_app.mjs";


describe("confinement", () => {
  let webApp, portal, driver, home, s;

  before(async () => {
    webApp = await WebApp.start(servicePort);
    home = privateHome();
    portal = await FolderPortal.start(home.home);
    driver = await Driver.start({ env: { ...home.env, GTK_USE_PORTAL: "1" } });
    s = await driver.session(binary);
    await s.navigate(`${localOrigin}/local.html`);
  });
  after(async () => {
    await s?.end();
    await driver?.stop();
    portal?.stop();
    await webApp?.stop();
    home?.cleanup();
  });

  test("a link put in place of the opened folder leads nowhere", async () => {
    const project = join(home.home, "project");
    const outside = join(home.home, "outside");
    mkdirSync(project);
    mkdirSync(outside);
    writeFileSync(join(project, "notes.txt"), "inside\n");
    writeFileSync(join(outside, "notes.txt"), "outside\n");
    portal.answer(project);
    assert.deepEqual(await s.invoke("pick_folder"), { value: { root: project, name: "project" } });
    assert.deepEqual(await s.invoke("read_file", { path: "notes.txt" }), { value: "inside\n" });

    renameSync(project, join(home.home, "project-moved"));
    symlinkSync(outside, project);

    const calls = [
      ["read_file", { path: "notes.txt" }],
      ["write_file", { path: "new.txt", content: "x" }],
      ["write_file", { path: "notes.txt", content: "changed" }],
      ["run_command", { program: "touch", args: ["ran.txt"] }],
      ["list_dir", {}],
    ];
    for (const [command, args] of calls) {
      const { error } = await s.invoke(command, args);
      assert.match(error ?? "(succeeded)", /^project root unavailable: /, command);
    }
    assert.deepEqual(readdirSync(outside), ["notes.txt"]);
    assert.equal(existsSync(join(home.home, "project-moved", "ran.txt")), false);

    // Picking the folder again, at its new place, opens it there.
    portal.answer(join(home.home, "project-moved"));
    assert.equal((await s.invoke("pick_folder")).value.name, "project-moved");
    assert.deepEqual(await s.invoke("read_file", { path: "notes.txt" }), { value: "inside\n" });
  });
});
