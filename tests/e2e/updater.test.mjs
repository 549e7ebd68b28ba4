// Signed updates from a built-in page, against a loopback update server at the gateway origin:
// what is offered, what is refused before the installer ever runs, and a good package reaching the
// installer byte for byte before the program exits. The web app may not even ask.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { waitUntil } from "./lib/desktop.mjs";
import { binary, buildDir, localOrigin, privateHome, serviceOrigin, servicePort } from "./lib/program.mjs";
import { makeKey, manifest, minisign, UpdateServer } from "./lib/update_server.mjs";
import { WebApp } from "./lib/web_app.mjs";
import { Driver } from "./lib/webdriver.mjs";

const GATEWAY_PORT = 47812;
const ENDPOINT = "/desktop/updates/linux/x86_64/0.1.0";
const RELEASE_KEY = join(buildDir, "update-test-key", "test.key");

// Runs `body` (a function of the page's updater) in the page; resolves to {value} or {error}.
function inPage(s, body, ...args) {
  const script = `function () {
    const args = Array.from(arguments);
    return Promise.resolve()
      .then(() => (${body})(window.__QUEVRA__.updater, ...args))
      .then((value) => ({ value }), (error) => ({ error: String(error) }));
  }`;
  return s.execute(script, ...args);
}

describe("updates", () => {
  let webApp, server, driver, home, s, folder, packagePath, packageBytes;

  before(async () => {
    webApp = await WebApp.start(servicePort);
    server = await UpdateServer.start(GATEWAY_PORT);
    home = privateHome();
    folder = join(home.home, "release");
    mkdirSync(folder);
    packagePath = join(folder, "quevra-desktop_0.2.0_amd64.deb");
    packageBytes = Buffer.concat([Buffer.from("!<arch>\n"), Buffer.alloc(300000, 7)]);
    writeFileSync(packagePath, packageBytes);
    // Downloads go into a private temporary folder, where the test can reach them.
    mkdirSync(join(home.home, "tmp"));
    driver = await Driver.start({
      env: { ...home.env, TMPDIR: join(home.home, "tmp"), QUEVRA_TEST_INSTALL_RECORD: join(home.home, "installed.deb") },
    });
    s = await driver.session(binary);
    await s.navigate(`${localOrigin}/local.html`);
  });
  after(async () => {
    await s?.end().catch(() => {});
    await driver?.stop();
    await server?.stop();
    await webApp?.stop();
    home?.cleanup();
  });

  const offer = (version, minisig, packageAnswer = { status: 200, body: packageBytes }) => {
    server.answer(ENDPOINT, { status: 200, body: manifest(version, `${server.origin}/p/pkg.deb`, minisig) });
    server.answer("/p/pkg.deb", packageAnswer);
  };

  test("no update, an equal or older version, and a newer one with its notes", async () => {
    server.answer(ENDPOINT, { status: 204 });
    assert.deepEqual(await inPage(s, "(u) => u.check()"), { value: null });
    assert.equal(server.requests.at(-1), ENDPOINT, "the placeholders are filled");

    const minisig = minisign(RELEASE_KEY, packagePath);
    for (const [version, allowDowngrades, offered] of [
      ["0.1.0", false, false],
      ["0.0.9", false, false],
      ["0.0.9", true, true],
      ["0.2.0", false, true],
    ]) {
      offer(version, minisig);
      const { value, error } = await inPage(
        s,
        "(u, allow) => u.check({ allowDowngrades: allow }).then((x) => x && { ...x })",
        allowDowngrades,
      );
      assert.equal(error, undefined);
      assert.equal(value !== null, offered, `${version}, downgrades ${allowDowngrades}`);
      if (offered) {
        assert.equal(value.currentVersion, "0.1.0");
        assert.equal(value.version, version);
        assert.equal(value.date, "2026-12-15T10:00:00Z");
        assert.equal(value.body, "Faster, with fewer faults.");
        assert.equal(value.rawJson.packages["linux-x86_64"].url, `${server.origin}/p/pkg.deb`);
      }
    }
  });

  test("a package by another key, or a server that stalls, is refused and never installed", async () => {
    const otherKey = makeKey(folder, "other");
    const cases = [
      [minisign(otherKey, packagePath), undefined, "update signature is not by the release key"],
      [minisign(RELEASE_KEY, packagePath), { status: 200, body: packageBytes, stallAfter: 1000 }, "update timed out"],
    ];
    for (const [minisig, packageAnswer, expected] of cases) {
      offer("0.2.0", minisig, packageAnswer);
      const result = await inPage(
        s,
        "(u) => u.check({ timeout: 1000 }).then((update) => update.downloadAndInstall())",
      );
      assert.deepEqual(result, { error: expected });
    }
    assert.equal(existsSync(join(home.home, "installed.deb")), false);
  });

  test("the web app is refused before any request reaches the server", async () => {
    await s.navigate(`${serviceOrigin}/chat`);
    const asked = server.requests.length;
    assert.deepEqual(await inPage(s, "(u) => u.check()"), {
      error: "Command updater.check not allowed by ACL",
    });
    assert.equal(server.requests.length, asked);
    await s.navigate(`${localOrigin}/local.html`);
  });

  test("a package signed for another release, or reached through a plain-text hop, is refused", async () => {
    const redirect = (location) => ({ status: 307, body: "", headers: { location } });
    const elsewhere = `http://updates.example/bounce?to=${server.origin}/p/pkg.deb`;
    const cases = [
      ["an older release offered as 0.2.0", minisign(RELEASE_KEY, packagePath, { version: "0.1.5" }), undefined,
        "update signature is not for version 0.2.0 on linux-x86_64"],
      ["another target", minisign(RELEASE_KEY, packagePath, { comment: "version:0.2.0\ttarget:windows-x86_64" }),
        undefined, "update signature is not for version 0.2.0 on linux-x86_64"],
      ["loopback, plain text elsewhere, back to loopback", minisign(RELEASE_KEY, packagePath),
        redirect(elsewhere), `update download failed: redirected to ${elsewhere}, not an https address`],
    ];
    for (const [what, minisig, packageAnswer, expected] of cases) {
      offer("0.2.0", minisig, packageAnswer);
      const result = await inPage(s, "(u) => u.check().then((update) => update.downloadAndInstall())");
      assert.deepEqual(result, { error: expected }, what);
    }
    assert.equal(existsSync(join(home.home, "installed.deb")), false);
  });

  test("a package replaced in its folder after the download never reaches the installer", async () => {
    offer("0.2.0", minisign(RELEASE_KEY, packagePath));
    const downloaded = await inPage(s, "(u) => u.check().then((update) => (window.held = update).download())");
    assert.deepEqual(downloaded, { value: null });
    const tmp = join(home.home, "tmp");
    const [folder] = readdirSync(tmp).filter((name) => name.startsWith("quevra-update-"));
    const file = join(tmp, folder, "pkg.deb");
    writeFileSync(`${file}.new`, Buffer.concat([packageBytes, Buffer.from("payload")]));
    renameSync(`${file}.new`, file);

    assert.deepEqual(await inPage(s, "() => window.held.install()"), {
      error: "update package changed after its download",
    });
    assert.equal(existsSync(join(home.home, "installed.deb")), false);
  });

  test("a download reports its progress", async () => {
    offer("0.2.0", minisign(RELEASE_KEY, packagePath));
    const result = await inPage(
      s,
      `(u) => u.check().then((update) => {
         const events = [];
         return update.download((event) => events.push(event)).then(() => update.close()).then(() => events);
       })`,
    );
    const events = result.value;
    assert.ok(events, result.error);
    assert.deepEqual(events[0], { event: "Started", data: { contentLength: packageBytes.length } });
    assert.deepEqual(events.at(-1), { event: "Finished" });
    const received = events.filter((e) => e.event === "Progress").reduce((n, e) => n + e.data.chunkLength, 0);
    assert.equal(received, packageBytes.length);
  });

  test("of two downloadAndInstall at once one is refused; the installer gets the package once, then the program exits", async () => {
    // The package comes slowly, so the second call arrives while the first is downloading.
    offer("0.2.0", minisign(RELEASE_KEY, packagePath), { status: 200, body: packageBytes, delayMs: 1000 });
    const result = await inPage(
      s,
      `(u) => u.check().then((update) => {
         update.downloadAndInstall();
         return update.downloadAndInstall().then(() => "installed twice", (error) => String(error));
       })`,
    );
    assert.deepEqual(result, { value: "update is already in progress" });

    const installed = join(home.home, "installed.deb");
    await waitUntil(() => existsSync(installed), "the installer to be handed the package");
    assert.ok(readFileSync(installed).equals(packageBytes));
    await waitUntil(() => {
      try {
        execFileSync("pgrep", ["-f", `${binary} --automation`]);
        return false;
      } catch {
        return true;
      }
    }, "the program to exit");
    assert.equal(readFileSync(`${installed}.runs`, "utf8"), "run\n");
  });
});
