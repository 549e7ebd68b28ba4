// Downloads that the web app starts ("Content-Disposition: attachment"), saved as a browser saves
// them: into the user's download folder (the home folder when the desktop names none), under a
// name that overwrites nothing, with a notification naming the file.
import assert from "node:assert/strict";
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { DesktopServices } from "./lib/desktop_services.mjs";
import { binary, privateHome, serviceOrigin, servicePort } from "./lib/program.mjs";
import { WebApp } from "./lib/web_app.mjs";
import { Driver } from "./lib/webdriver.mjs";

// Starts the program with `home`, lets the web app start a download of `path`, and waits for the
// notification that tells of it.
async function downloadIn(s, services, path) {
  const before = services.notifications.length;
  await s.navigate(`${serviceOrigin}/chat`);
  await s.execute((path) => void (location.href = path), path);
  await services.waitFor(() => services.notifications.length > before, `the notification for ${path}`);
  return services.notifications.at(-1);
}

describe("downloads from the web app", () => {
  let webApp, services;

  before(async () => {
    webApp = await WebApp.start(servicePort);
    services = await DesktopServices.start("notifications");
    webApp.attachment("/files/report", "report.pdf", "%PDF new");
    webApp.attachment("/files/hostile", "../../.bashrc", "echo owned", "text/plain");
  });
  after(async () => {
    await services?.stop();
    await webApp?.stop();
  });

  describe("with a download folder", () => {
    let driver, home, s, folder;

    before(async () => {
      home = privateHome();
      folder = join(home.home, "Загрузки");
      mkdirSync(folder);
      mkdirSync(home.env.XDG_CONFIG_HOME, { recursive: true });
      writeFileSync(join(home.env.XDG_CONFIG_HOME, "user-dirs.dirs"), 'XDG_DOWNLOAD_DIR="$HOME/Загрузки"\n');
      writeFileSync(join(folder, "report.pdf"), "the user's own report");
      driver = await Driver.start({ env: home.env });
      s = await driver.session(binary);
    });
    after(async () => {
      await s?.end().catch(() => {});
      await driver?.stop();
      home?.cleanup();
    });

    test("goes there under a free name, overwriting nothing, and the user is told its name", async () => {
      for (const expected of ["report (1).pdf", "report (2).pdf"]) {
        assert.deepEqual(await downloadIn(s, services, "/files/report"), {
          summary: "Download finished",
          body: `${expected} was saved in ${folder}`,
        });
        assert.equal(readFileSync(join(folder, expected), "utf8"), "%PDF new");
      }
      assert.equal(readFileSync(join(folder, "report.pdf"), "utf8"), "the user's own report");
    });

    test("a name that reaches out of the folder or hides the file is made plain", async () => {
      assert.deepEqual(await downloadIn(s, services, "/files/hostile"), {
        summary: "Download finished",
        body: `bashrc was saved in ${folder}`,
      });
      assert.equal(readFileSync(join(folder, "bashrc"), "utf8"), "echo owned");
      assert.deepEqual(readdirSync(folder).sort(), ["bashrc", "report (1).pdf", "report (2).pdf", "report.pdf"]);
    });
  });

  test("without a download folder the home folder takes it", async () => {
    const home = privateHome();
    const driver = await Driver.start({ env: home.env });
    const s = await driver.session(binary);
    try {
      assert.deepEqual(await downloadIn(s, services, "/files/report"), {
        summary: "Download finished",
        body: `report.pdf was saved in ${home.home}`,
      });
      assert.equal(readFileSync(join(home.home, "report.pdf"), "utf8"), "%PDF new");
    } finally {
      await s.end().catch(() => {});
      await driver.stop();
      home.cleanup();
    }
  });
});
