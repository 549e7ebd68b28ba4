import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { createNative, errorText, findInvoke } from "../src/bridge/native.js";
import { cloudUrls } from "../src/lib/urls.js";

describe("bridge client", () => {
  it("sends each workspace command under its name with its argument keys", async () => {
    const calls = [];
    const native = createNative(async (command, args) => calls.push([command, args]));
    await native.pickFolder();
    await native.listDir();
    await native.readFile("src/a.ts");
    await native.writeFile("src/a.ts", "text");
    await native.writeTarget("src/a.ts");
    await native.runCommand("npm", ["test"]);
    await native.getSettings();
    await native.getApiKey();
    await native.setApiKey("qv-key", "");
    assert.deepEqual(calls, [
      ["pick_folder", {}],
      ["list_dir", {}],
      ["read_file", { path: "src/a.ts" }],
      ["write_file", { path: "src/a.ts", content: "text" }],
      ["write_target", { path: "src/a.ts" }],
      ["run_command", { program: "npm", args: ["test"] }],
      ["get_settings", {}],
      ["get_api_key", {}],
      ["set_api_key", { apiKey: "qv-key", baseUrl: "" }],
    ]);
  });

  it("finds the injected invoke function, or none outside the program", () => {
    const invoke = () => {};
    assert.equal(findInvoke({ __QUEVRA__: { invoke } }), invoke);
    assert.equal(findInvoke({}), null);
    assert.equal(findInvoke({ __QUEVRA__: { invoke: "no" } }), null);
  });

  it("shows a failure as the bridge's message", () => {
    assert.equal(errorText("path is a directory"), "path is a directory");
    assert.equal(errorText(new TypeError("boom")), "boom");
  });
});

describe("mode tabs", () => {
  it("lead to the web app's chat and canvas", () => {
    assert.deepEqual(cloudUrls("http://127.0.0.1:47811"), {
      chat: "http://127.0.0.1:47811/chat",
      cowork: "http://127.0.0.1:47811/canvas",
    });
  });
});
