import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { startOfflinePage } from "../src/offline.js";

const HOME = "https://quevra.test/chat";

// The offline page as the script sees it: the #retry button, the hidden #spinner, a window that
// raises events and a location that records navigations.
function offlinePage() {
  const button = Object.assign(new EventTarget(), { disabled: false });
  const spinner = { hidden: true };
  const navigations = [];
  const location = {
    assign: (url) => navigations.push(["assign", url]),
    replace: (url) => navigations.push(["replace", url]),
  };
  const window = Object.assign(new EventTarget(), { location });
  const elements = { retry: button, spinner };
  const document = { getElementById: (id) => elements[id] ?? null };
  startOfflinePage({ window, document, homeUrl: HOME });
  return { button, spinner, window, navigations };
}

function pageShow(persisted) {
  return Object.assign(new Event("pageshow"), { persisted });
}

const triggers = [
  { name: "a click on Retry", fire: (page) => page.button.dispatchEvent(new Event("click")) },
  { name: "the online event", fire: (page) => page.window.dispatchEvent(new Event("online")) },
];

describe("offline page", () => {
  it("waits with the button enabled and the spinner hidden", () => {
    const page = offlinePage();
    page.window.dispatchEvent(new Event("offline"));
    page.window.dispatchEvent(pageShow(false));
    assert.equal(page.button.disabled, false);
    assert.equal(page.spinner.hidden, true);
    assert.deepEqual(page.navigations, []);
  });

  for (const trigger of triggers) {
    it(`retries on ${trigger.name}: disables the button, shows the spinner, goes to the web app`, () => {
      const page = offlinePage();
      trigger.fire(page);
      assert.equal(page.button.disabled, true);
      assert.equal(page.spinner.hidden, false);
      assert.deepEqual(page.navigations, [["assign", HOME]]);
    });
  }

  it("starts one navigation however often it is triggered", () => {
    const page = offlinePage();
    for (const trigger of [...triggers, ...triggers]) trigger.fire(page);
    assert.deepEqual(page.navigations, [["assign", HOME]]);
  });

  it("starts again as new when restored from the history mid-retry", () => {
    const page = offlinePage();
    triggers[0].fire(page);
    page.window.dispatchEvent(pageShow(true));
    assert.equal(page.button.disabled, false);
    assert.equal(page.spinner.hidden, true);
    triggers[1].fire(page);
    assert.deepEqual(page.navigations, [
      ["assign", HOME],
      ["assign", HOME],
    ]);
  });
});
