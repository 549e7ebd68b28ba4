// The built-in splash and offline pages, served from the local asset origin.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { artifacts, binary, localOrigin, privateHome, serviceOrigin, servicePort } from "./lib/program.mjs";
import { Driver } from "./lib/webdriver.mjs";
import { WebApp } from "./lib/web_app.mjs";

describe("built-in pages", () => {
  let webApp, driver, home, s;

  before(async () => {
    mkdirSync(artifacts, { recursive: true });
    webApp = await WebApp.start(servicePort);
    home = privateHome();
    driver = await Driver.start({ env: home.env });
    s = await driver.session(binary);
  });
  after(async () => {
    await s?.end();
    await driver?.stop();
    await webApp?.stop();
    home?.cleanup();
  });

  test("the bare origin shows the splash, which forwards to the web app without a history entry", async () => {
    await s.navigate(`${serviceOrigin}/before`);
    await s.navigate(`${localOrigin}/`);
    const shown = Date.now();
    assert.equal(await s.title(), "QUEVRA");
    const splash = await s.execute(() => ({
      length: history.length,
      tagline: document.body.innerText.includes("Один ключ — десятки моделей."),
      fetched: performance.getEntriesByType("resource").map((e) => e.name),
    }));
    assert.ok(splash.tagline);
    assert.deepEqual(splash.fetched, [], "the splash loads nothing");
    writeFileSync(join(artifacts, "splash.png"), await s.screenshot());

    await s.waitFor(async () => (await s.url()) === `${serviceOrigin}/chat`, { what: "forward" });
    const waited = Date.now() - shown;
    assert.ok(waited >= 1000, `forwarded after ${waited} ms`);
    assert.equal(await s.execute(() => history.length), splash.length, "the splash replaced itself");
  });

  test("a path that names no page shows the splash", async () => {
    for (const path of ["/docs/", "/nothing-here", "/index"]) {
      await s.navigate(`${localOrigin}${path}`);
      assert.equal(await s.title(), "QUEVRA", path);
    }
  });

  describe("offline page", () => {
    before(() => {
      // The web app answers slowly, so the page is still there to be looked at after a retry.
      webApp.delayMs = 3000;
    });
    after(() => {
      webApp.delayMs = 0;
    });

    test("renders on its own with the retry ready", async () => {
      await s.navigate(`${localOrigin}/error.html`);
      const page = await s.execute(() => ({
        title: document.title,
        button: document.getElementById("retry").textContent.trim(),
        disabled: document.getElementById("retry").disabled,
        spinner: document.getElementById("spinner").hidden,
        fetched: performance.getEntriesByType("resource").map((e) => e.name),
      }));
      assert.deepEqual(page, {
        title: "QUEVRA — Нет соединения",
        button: "Повторить",
        disabled: false,
        spinner: true,
        fetched: [],
      });
      writeFileSync(join(artifacts, "offline.png"), await s.screenshot());
    });

    for (const [trigger, fire] of [
      ["a click on Повторить", () => document.getElementById("retry").click()],
      ["the online event", () => window.dispatchEvent(new Event("online"))],
    ]) {
      test(`${trigger} disables the button and shows the spinner at once, then goes to the web app`, async () => {
        await s.navigate(`${localOrigin}/error.html`);
        const state = await s.execute((fireSource) => {
          new Function(`(${fireSource})()`)();
          return {
            disabled: document.getElementById("retry").disabled,
            spinner: !document.getElementById("spinner").hidden,
          };
        }, fire.toString());
        assert.deepEqual(state, { disabled: true, spinner: true });
        await s.waitFor(async () => (await s.url()) === `${serviceOrigin}/chat`, {
          timeout: 10000,
          what: "the web app",
        });
      });
    }
  });
});
