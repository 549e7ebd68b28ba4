import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { FORWARD_DELAY_MS, startSplash } from "../src/splash.js";

const HOME = "https://quevra.test/chat";

// A page location that records every navigation, and a clock whose timers fire on demand.
function fakes(protocol) {
  const navigations = [];
  const location = {
    protocol,
    replace: (url) => navigations.push(["replace", url]),
    assign: (url) => navigations.push(["assign", url]),
    set href(url) {
      navigations.push(["href", url]);
    },
  };
  const timers = [];
  const setTimeout = (callback, delay) => timers.push({ callback, delay });
  return { location, navigations, timers, setTimeout };
}

describe("splash page", () => {
  it("sets one timer of 1500 ms and does not navigate before it fires", () => {
    const { location, navigations, timers, setTimeout } = fakes("quevra:");
    startSplash({ location, setTimeout, homeUrl: HOME });
    assert.equal(FORWARD_DELAY_MS, 1500);
    assert.deepEqual(
      timers.map((t) => t.delay),
      [1500],
    );
    assert.deepEqual(navigations, []);
  });

  const cases = [
    { protocol: "quevra:", expected: [["replace", HOME]] },
    { protocol: "http:", expected: [["replace", HOME]] },
    { protocol: "file:", expected: [["replace", HOME]] },
    { protocol: "https:", expected: [] },
  ];
  for (const { protocol, expected } of cases) {
    it(`served over ${protocol} ${expected.length ? "replaces itself with the web app" : "stays"}`, () => {
      const { location, navigations, timers, setTimeout } = fakes(protocol);
      startSplash({ location, setTimeout, homeUrl: HOME });
      timers[0].callback();
      assert.deepEqual(navigations, expected);
    });
  }
});
