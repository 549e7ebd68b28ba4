// alert, confirm and Notification in a page that holds the grant, without an engine.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";

const source = readFileSync(new URL("../../../src/platform/core/page_replacements.js", import.meta.url), "utf8");

function install(answer) {
  const sent = [];
  const window = {};
  (0, eval)(source)(window, (command, args) => {
    sent.push([command, args]);
    return answer(command, args);
  });
  return { window, sent };
}

test("alert, confirm and Notification reach the native facilities", async () => {
  const { window, sent } = install((command) =>
    Promise.resolve(command === "dialog.message" ? true : null));
  window.alert("Saved");
  assert.equal(await window.confirm("Delete?"), true);
  new window.Notification("Done", { body: "3 files" });
  new window.Notification(42);
  assert.equal(window.Notification.permission, "granted");
  assert.equal(await window.Notification.requestPermission(), "granted");
  assert.deepEqual(sent, [
    ["dialog.message", { message: "Saved", ask: false }],
    ["dialog.message", { message: "Delete?", ask: true }],
    ["notification.notify", { title: "Done", body: "3 files" }],
    ["notification.notify", { title: "42", body: "" }],
  ]);
});

test("confirm answers false when the question is closed or the call is refused", async () => {
  for (const answer of [() => Promise.resolve(false), () => Promise.reject("refused")]) {
    const { window } = install(answer);
    assert.equal(await window.confirm("Delete?"), false);
  }
});
