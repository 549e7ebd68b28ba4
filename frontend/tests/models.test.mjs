import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { REDIRECTED } from "../src/agent/gateway.js";
import {
  EMPTY_LIST,
  MAX_MODELS,
  MODEL_KEY,
  NOT_A_LIST,
  TIMED_OUT,
  fetchModels,
  filterModels,
  modelsUrl,
  parseModels,
  storedModel,
  storeModel,
} from "../src/agent/models.js";

const ids = (result) => result.models.map((m) => m.id);

describe("the models list", () => {
  it("is read from the list shape, sorted, each id once, with the context length where given", () => {
    const text = JSON.stringify({
      object: "list",
      data: [
        { id: "gpt-4o-mini", object: "model", owned_by: "x" },
        { id: "claude-sonnet", context_length: 200000 },
        { id: "gpt-4o", context_window: 128000 },
        { id: "qwen3-coder", top_provider: { context_length: 262144 } },
        { id: "gpt-4o", context_window: 1 }, // repeated: the first counts
        { id: "llama", max_model_len: 100 }, // not a context anyone has
      ],
    });
    assert.deepEqual(parseModels(text), {
      models: [
        { id: "claude-sonnet", context: 200000 },
        { id: "gpt-4o", context: 128000 },
        { id: "gpt-4o-mini", context: undefined },
        { id: "llama", context: undefined },
        { id: "qwen3-coder", context: 262144 },
      ],
      error: null,
    });
  });

  it("skips entries without a usable id, and says so when nothing is left or the shape is wrong", () => {
    for (const [text, expected, error] of [
      ['{"data":[{"id":"a"},{"name":"b"},{"id":7},{"id":""},{"id":"  "},null,"c",["d"],{"id":"e\\nf"}]}', ["a", "c"], null],
      ['{"models":[{"id":"m1"}]}', ["m1"], null], // the other shape some gateways use
      ['[{"id":"m2"},"m3"]', ["m2", "m3"], null], // a bare list
      [`{"data":[{"id":"${"x".repeat(257)}"},{"id":"${"y".repeat(256)}"}]}`, ["y".repeat(256)], null],
      ['{"data":[]}', [], EMPTY_LIST],
      ['{"data":[{"name":"no id"}]}', [], EMPTY_LIST],
      ['{"data":{"id":"a"}}', [], NOT_A_LIST],
      ['{"object":"list"}', [], NOT_A_LIST],
      ['"gpt-4o"', [], NOT_A_LIST],
      ["null", [], NOT_A_LIST],
      ["<html>Not Found</html>", [], NOT_A_LIST],
      ["", [], NOT_A_LIST],
    ]) {
      const result = parseModels(text);
      assert.deepEqual([ids(result), result.error], [expected, error], text.slice(0, 80));
    }
    const many = JSON.stringify({ data: Array.from({ length: MAX_MODELS + 10 }, (_, i) => ({ id: `m${i}` })) });
    assert.equal(parseModels(many).models.length, MAX_MODELS);
  });

  it("is searched by every typed word, ignoring case", () => {
    const models = ["gpt-4o", "gpt-4o-mini", "GPT-4.1", "claude-sonnet-4", "qwen3-coder"].map((id) => ({ id }));
    for (const [query, expected] of [
      ["", ["gpt-4o", "gpt-4o-mini", "GPT-4.1", "claude-sonnet-4", "qwen3-coder"]],
      ["gpt", ["gpt-4o", "gpt-4o-mini", "GPT-4.1"]],
      ["  4O   MINI ", ["gpt-4o-mini"]],
      ["sonnet 4", ["claude-sonnet-4"]],
      ["llama", []],
    ]) {
      assert.deepEqual(
        filterModels(models, query).map((m) => m.id),
        expected,
        query,
      );
    }
  });

  it("is asked for under the gateway address, as the completions are", () => {
    assert.equal(modelsUrl("https://gw.example/proxy/", "https://d.example"), "https://gw.example/proxy/v1/models");
    assert.equal(modelsUrl("", "https://d.example"), "https://d.example/v1/models");
  });
});

describe("the chosen model", () => {
  const memory = (value) => {
    const items = new Map(value === undefined ? [] : [[MODEL_KEY, value]]);
    return { items, getItem: (k) => items.get(k) ?? null, setItem: (k, v) => items.set(k, String(v)) };
  };

  it("is remembered, and anything stored that is not a model id reads as the default", () => {
    const storage = memory();
    assert.equal(storedModel(storage), "gpt-4o");
    storeModel(storage, "qwen3-coder");
    assert.equal(storedModel(storage), "qwen3-coder");
    for (const stored of ["", "   ", "a\nb", "x".repeat(300)]) assert.equal(storedModel(memory(stored)), "gpt-4o");
    const broken = {
      getItem: () => {
        throw new Error("SecurityError");
      },
      setItem: () => {
        throw new Error("QuotaExceededError");
      },
    };
    assert.equal(storedModel(broken), "gpt-4o");
    assert.doesNotThrow(() => storeModel(broken, "m"));
  });
});

describe("fetchModels", () => {
  const answer = (status, body, extra = {}) => {
    const calls = [];
    const fetch = (url, init) => {
      calls.push({ url, init });
      // What the engine gives for a redirect not followed is not a Response that can be made.
      if (extra.opaque) return Promise.resolve({ type: "opaqueredirect", status: 0, ok: false, body: null });
      return Promise.resolve(new Response(body, { status, statusText: extra.statusText ?? "" }));
    };
    return { fetch, calls };
  };

  it("asks with the key, refuses redirects, and resolves with the models", async () => {
    const { fetch, calls } = answer(200, '{"data":[{"id":"b"},{"id":"a"}]}');
    assert.deepEqual(await fetchModels({ fetch, url: "https://gw/v1/models", apiKey: "k-1" }), [
      { id: "a", context: undefined },
      { id: "b", context: undefined },
    ]);
    assert.deepEqual(calls[0].init.headers, { Authorization: "Bearer k-1" });
    assert.equal(calls[0].init.method, "GET");
    assert.equal(calls[0].init.redirect, "manual");
  });

  it("fails with what went wrong", async () => {
    for (const [status, body, message, extra] of [
      [404, '{"error":{"message":"Not found"}}', "Not found"],
      [404, "nothing here", "404 Not Found", { statusText: "Not Found" }],
      [200, "<html></html>", NOT_A_LIST],
      [200, '{"data":[]}', EMPTY_LIST],
      [302, null, REDIRECTED],
      [0, null, REDIRECTED, { opaque: true }],
    ]) {
      const { fetch } = answer(status, body, extra);
      await assert.rejects(fetchModels({ fetch, url: "u", apiKey: "k" }), { message }, `${status} ${body}`);
    }
    const refused = () => Promise.reject(new TypeError("Load failed"));
    await assert.rejects(fetchModels({ fetch: refused, url: "u", apiKey: "k" }), { message: "Load failed" });
  });

  it("gives up at its time limit, and a stop ends it as the stop", async () => {
    const hold = (url, init) => new Promise((_, reject) => init.signal.addEventListener("abort", () => reject(new Error("aborted"))));
    const timers = { setTimeout: (fn) => setTimeout(fn, 5), clearTimeout };
    await assert.rejects(fetchModels({ fetch: hold, url: "u", apiKey: "k", timers }), { message: TIMED_OUT });
    const stop = new AbortController();
    const pending = fetchModels({ fetch: hold, url: "u", apiKey: "k", signal: stop.signal });
    stop.abort(new Error("stopped"));
    await assert.rejects(pending, { message: "stopped" });
  });
});
