// The page side of the bridge without an engine: what it refuses before sending, what it sends,
// and how it reads the reply.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";

const source = readFileSync(new URL("../../../src/platform/core/page_interface.js", import.meta.url), "utf8");

// A message read as the native side reads it (split_call_text): one string, split at its first
// and its last line feed.
function read(message) {
  assert.equal(typeof message, "string");
  const first = message.indexOf("\n");
  const last = message.lastIndexOf("\n");
  assert.ok(first >= 0 && last > first, `not a call: ${JSON.stringify(message)}`);
  return { command: message.slice(first + 1, last), args: message.slice(last + 1), pass: message.slice(0, first) };
}

// Installs the interface into a fresh `window`, with a transport that records each message (as
// read by the native side) and answers with `reply(message)`.
function install(reply = () => '{"ok":true,"value":null}', pass = "p4ss") {
  const sent = [];
  globalThis.window = {};
  (0, eval)(source)((message) => {
    sent.push(read(message));
    return Promise.resolve(reply(message));
  }, pass);
  return { api: globalThis.window.__QUEVRA__, sent };
}

test("sends the command, the arguments as JSON text and the pass", async () => {
  const { api, sent } = install();
  await api.invoke("read_file", { path: "a.txt", skipped: undefined });
  await api.invoke("list_dir");
  await api.window.setFullscreen(true);
  assert.deepEqual(sent, [
    { command: "read_file", args: '{"path":"a.txt"}', pass: "p4ss" },
    { command: "list_dir", args: "{}", pass: "p4ss" },
    { command: "window.set_fullscreen", args: '{"fullscreen":true}', pass: "p4ss" },
  ]);
});

test("a name or an argument with line feeds, and a page without the pass, read back whole", async () => {
  const { api, sent } = install(undefined, null);
  await api.invoke("odd\nname", { text: "two\nlines", "key\n": ["\n"] });
  assert.deepEqual(sent, [
    { command: "odd\nname", args: '{"text":"two\\nlines","key\\n":["\\n"]}', pass: "" },
  ]);
});

test("refuses arguments that are not plain JSON data without sending them", async () => {
  const { api, sent } = install();
  const cyclic = { a: [] };
  cyclic.a.push(cyclic);
  let deep = [];
  for (let i = 0; i < 63; i++) deep = [deep]; // 64 levels: one too many inside the arguments
  const cases = [
    [{ f() {} }, "a function is not JSON data"],
    [{ s: Symbol("s") }, "a Symbol is not JSON data"],
    [{ [Symbol("k")]: 1 }, "a Symbol key is not JSON data"],
    [{ n: 10n }, "a BigInt is not JSON data"],
    [{ n: NaN }, "NaN is not a finite number"],
    [{ list: [1, undefined] }, "undefined is not JSON data"],
    [{ when: new Date(0) }, "[object Date] is not a plain object"],
    [{ map: new Map() }, "[object Map] is not a plain object"],
    [cyclic, "the arguments contain themselves (a cycle)"],
    [{ deep }, "nested deeper than 64 levels"],
    [{ get boom() { throw new Error("getter failed"); } }, "getter failed"],
  ];
  for (const [args, reason] of cases) {
    await assert.rejects(api.invoke("write_file", args), (error) => {
      assert.equal(error, `invalid args for command \`write_file\`: ${reason}`);
      return true;
    });
  }
  assert.deepEqual(sent, []);

  // Shared (not cyclic) members, null prototypes and 64 levels in all are plain data.
  const shared = { x: 1 };
  await api.invoke("x", { a: shared, b: [shared], c: Object.create(null), deep: deep[0] });
  assert.equal(sent.length, 1);
});

test("resolves with the reply's value, members in the order of its text", async () => {
  const { api } = install(() => '{"ok":true,"value":{"root":"/p","name":"p"}}');
  const value = await api.invoke("pick_folder");
  assert.deepEqual(Object.keys(value), ["root", "name"]);
});

test("rejects with the plain message text", async () => {
  for (const [reply, message] of [
    ['{"ok":false,"error":"no project folder is open"}', "no project folder is open"],
    ['{"ok":false}', "invalid reply from the bridge"],
    ["not json", "invalid reply from the bridge"],
  ]) {
    const { api } = install(() => reply);
    await assert.rejects(api.invoke("list_dir"), (error) => error === message);
  }
});

test("without a transport every call rejects", async () => {
  globalThis.window = {};
  (0, eval)(source)(null, null);
  await assert.rejects(window.__QUEVRA__.invoke("list_dir"), (error) => error === "the bridge is not available");
});
