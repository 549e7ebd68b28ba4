// Which link clicks leave the window for the default handler (stood in for by a recording one),
// in a built-in page and in the loopback web app.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import { binary, localOrigin, privateHome, serviceOrigin, servicePort } from "./lib/program.mjs";
import { recordingUrlHandler } from "./lib/url_handler.mjs";
import { Driver } from "./lib/webdriver.mjs";
import { WebApp } from "./lib/web_app.mjs";

// [what, link, keys held, the URL the handler gets or null]
const CASES = [
  ["_blank web link", { href: "https://docs.example/blank", target: "_blank" }, [], "https://docs.example/blank"],
  ["Ctrl-click", { href: "https://docs.example/ctrl" }, ["Control"], "https://docs.example/ctrl"],
  ["Shift-click", { href: "https://docs.example/shift" }, ["Shift"], "https://docs.example/shift"],
  ["mailto link", { href: "mailto:team@docs.example", target: "_blank" }, [], "mailto:team@docs.example"],
  ["link inside a shadow root", { href: "https://docs.example/shadow", target: "_blank", shadow: true }, [], "https://docs.example/shadow"],
  ["Alt-click", { href: "https://docs.example/alt", target: "_blank" }, ["Alt"], null],
  ["cancelled click", { href: "https://docs.example/cancelled", target: "_blank", cancel: true }, [], null],
  ["ftp link", { href: "ftp://docs.example/file", target: "_blank" }, [], null],
];

// Puts one link (#link) into the page, as the page itself would.
function addLink({ href, target, shadow, cancel }) {
  const a = document.createElement("a");
  a.href = href;
  if (target) a.target = target;
  a.textContent = "a link with enough text to click";
  a.style.cssText = "display:block;font-size:24px;padding:8px";
  if (cancel) a.addEventListener("click", (e) => e.preventDefault());
  let clicked = a;
  if (shadow) {
    clicked = document.createElement("div");
    clicked.attachShadow({ mode: "open" }).append(a);
  }
  clicked.id = "link";
  clicked.style.cssText += ";position:fixed;left:10px;top:10px;z-index:99999;background:#fff";
  document.body.append(clicked);
}

describe("links that leave the window", () => {
  let webApp, driver, home, handler, s;

  before(async () => {
    webApp = await WebApp.start(servicePort);
    home = privateHome();
    handler = recordingUrlHandler(home.env);
    driver = await Driver.start({ env: home.env });
    s = await driver.session(binary);
  });
  after(async () => {
    await s?.end();
    await driver?.stop();
    await webApp?.stop();
    home?.cleanup();
  });

  for (const [where, page] of [["a built-in page", `${localOrigin}/local.html`], ["the web app", `${serviceOrigin}/chat`]]) {
    test(`the click table in ${where}`, async () => {
      const start = handler.opened().length;
      for (const [what, link, keys, expected] of CASES) {
        await s.navigate(page);
        await s.execute(addLink, link);
        await s.clickWith("#link", keys);
        if (expected) {
          await s.waitFor(() => handler.opened().includes(expected), { what: `${what} opened` });
        }
        assert.equal(await s.url(), page, `${what}: the window stays`);
      }
      await sleep(1000);
      const expected = CASES.map((c) => c[3]).filter(Boolean);
      assert.deepEqual(handler.opened().slice(start).sort(), expected.sort());

      // A plain click navigates inside the window.
      await s.navigate(page);
      await s.execute(addLink, { href: `${serviceOrigin}/plain` });
      await s.click("#link");
      await s.waitFor(async () => (await s.url()) === `${serviceOrigin}/plain`, { what: "the navigation" });
      assert.equal(handler.opened().length, start + expected.length);
    });
  }

  test("a script-made window.open without a gesture opens nothing", async () => {
    const start = handler.opened().length;
    await s.navigate(`${serviceOrigin}/chat`);
    await s.execute(() => void window.open("https://docs.example/popup", "_blank"));
    await sleep(1000);
    assert.equal(handler.opened().length, start);
    assert.equal(await s.url(), `${serviceOrigin}/chat`);
  });
});
