// Which clicks the page hands to the system's default handler, decided without an engine.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";

const source = readFileSync(new URL("../../../src/platform/core/link_clicks.js", import.meta.url), "utf8");
const BASE = "https://app.example/chat";

// Installs the interception into a fake window; returns the decision and a click dispatcher.
function install() {
  const listeners = [];
  const opened = [];
  const window = { addEventListener: (type, fn) => listeners.push([type, fn]) };
  const urlToOpen = (0, eval)(source)(window, (url) => opened.push(url));
  const click = (event) => {
    for (const [type, fn] of listeners) if (type === "click") fn(event);
  };
  return { urlToOpen, click, opened };
}

const link = (href, target = "") => ({
  localName: "a",
  target,
  getAttribute: (name) => (name === "href" ? href : null),
  get href() {
    return new URL(href, BASE).href;
  },
});
const span = { localName: "span", getAttribute: () => null };

function event(path, keys = {}) {
  return {
    button: 0, metaKey: false, altKey: false, ctrlKey: false, shiftKey: false,
    defaultPrevented: false, ...keys,
    composedPath: () => path,
    preventDefault() {
      this.defaultPrevented = true;
    },
  };
}

test("opens the clicks meant for another window with a web, mail or phone scheme", () => {
  const { urlToOpen } = install();
  const blank = link("https://docs.example/x", "_blank");
  const cases = [
    ["_blank web link", event([blank]), "https://docs.example/x"],
    ["relative _blank link, made absolute", event([link("/pricing", "_blank")]), "https://app.example/pricing"],
    ["Ctrl-click", event([link("http://a.example/")], { ctrlKey: true }), "http://a.example/"],
    ["Shift-click", event([link("http://a.example/")], { shiftKey: true }), "http://a.example/"],
    ["click inside the link", event([span, blank]), "https://docs.example/x"],
    ["link inside a shadow root", event([span, { localName: "slot" }, link("https://s.example/", "_blank")]), "https://s.example/"],
    ["mailto", event([link("mailto:a@b.example", "_blank")]), "mailto:a@b.example"],
    ["tel", event([link("tel:+123", "_blank")]), "tel:+123"],
    ["plain click navigates inside", event([link("https://a.example/")]), null],
    ["Alt-click", event([blank], { altKey: true }), null],
    ["Meta-click", event([blank], { metaKey: true }), null],
    ["middle button", event([blank], { button: 1 }), null],
    ["cancelled by the page", event([blank], { defaultPrevented: true }), null],
    ["ftp", event([link("ftp://f.example/", "_blank")]), null],
    ["javascript", event([link("javascript:void 0", "_blank")]), null],
    ["empty href", event([link("", "_blank")]), null],
    ["no link", event([span]), null],
    ["only the first link counts", event([link("ftp://f.example/", "_blank"), blank]), null],
  ];
  for (const [what, e, expected] of cases) assert.equal(urlToOpen(e), expected, what);
});

test("cancels the engine's action only for the clicks it opens", () => {
  const { click, opened } = install();
  const handed = event([link("https://docs.example/x", "_blank")]);
  const kept = event([link("https://docs.example/x")]);
  click(handed);
  click(kept);
  assert.deepEqual(opened, ["https://docs.example/x"]);
  assert.equal(handed.defaultPrevented, true);
  assert.equal(kept.defaultPrevented, false);
});
