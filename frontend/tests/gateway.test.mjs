import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  GatewayError,
  StreamParser,
  callGateway,
  endpointUrl,
  failureDetail,
  requestBody,
} from "../src/agent/gateway.js";
import { TOOLS } from "../src/agent/prompt.js";
import { parseTextToolCall } from "../src/agent/text_tool_call.js";

const bytes = (text) => new TextEncoder().encode(text);
const data = (chunk) => `data: ${JSON.stringify(chunk)}\n\n`;
const text = (content) => data({ choices: [{ delta: { content } }] });
const fragments = (...calls) => data({ choices: [{ delta: { tool_calls: calls } }] });

// Feeds the chunks (strings, or byte arrays for cuts inside a character) and returns the result
// with every text the parser reported along the way.
function parse(chunks) {
  const parser = new StreamParser();
  const texts = [];
  for (const chunk of chunks) {
    const changed = parser.push(typeof chunk === "string" ? bytes(chunk) : chunk);
    if (changed.text) texts.push(parser.text);
    if (changed.failure) throw Object.assign(changed.failure, { texts });
  }
  return { ...parser.result(), texts };
}

describe("the request", () => {
  it("goes to the endpoint under the gateway address", () => {
    for (const [base, url] of [
      ["https://gw.example", "https://gw.example/v1/chat/completions"],
      ["https://gw.example///", "https://gw.example/v1/chat/completions"],
      ["https://gw.example/proxy/openai/", "https://gw.example/proxy/openai/v1/chat/completions"],
      ["", "https://default.example/v1/chat/completions"],
      [null, "https://default.example/v1/chat/completions"],
    ]) {
      assert.equal(endpointUrl(base, "https://default.example"), url, String(base));
    }
  });

  it("carries the conversation and the tools, its keys in order", () => {
    const messages = [{ role: "user", content: "привет" }];
    const body = requestBody(messages);
    assert.deepEqual(Object.keys(JSON.parse(body)), ["model", "messages", "tools", "tool_choice", "stream"]);
    assert.deepEqual(JSON.parse(body), { model: "gpt-4o", messages, tools: TOOLS, tool_choice: "auto", stream: true });
    assert.deepEqual(
      TOOLS.map((t) => [t.type, t.function.name, Object.keys(t.function.parameters.properties), t.function.parameters.required]),
      [
        ["function", "list_dir", [], undefined],
        ["function", "read_file", ["path"], ["path"]],
        ["function", "write_file", ["path", "content"], ["path", "content"]],
        ["function", "run_command", ["program", "args"], ["program"]],
        ["function", "search_files", ["query", "regex", "path"], ["query"]],
        ["function", "edit_file", ["path", "old_text", "new_text", "replace_all"], ["path", "old_text", "new_text"]],
      ],
    );
  });
});

describe("the failure detail of a refused request", () => {
  it("follows the body", () => {
    for (const [body, detail] of [
      ['{"error":{"message":"invalid key","type":"auth"}}', "invalid key"],
      ['{"error":{"message":""}}', '{"error":{"message":""}}'],
      ['{"error":"quota exceeded"}', "quota exceeded"],
      ['{"error":42}', "42"],
      ['{"error":{"code":7}}', '{"error":{"code":7}}'],
      ['{"detail":"nope"}', '{"detail":"nope"}'],
      ["<html>Bad gateway</html>", "502 Bad Gateway"],
      ["", "502 Bad Gateway"],
    ]) {
      assert.equal(failureDetail(502, "Bad Gateway", body), detail, body);
    }
  });
});

describe("the stream", () => {
  it("grows the text delta by delta and ends without tool calls", () => {
    const r = parse([text("При"), text("вет"), "data: [DONE]\n\n"]);
    assert.deepEqual(r, { content: "Привет", toolCalls: [], texts: ["При", "Привет"] });
  });

  it("assembles a tool call from many fragments", () => {
    const r = parse([
      fragments({ index: 0, id: "call_1", type: "function", function: { name: "read_file", arguments: "" } }),
      fragments({ index: 0, function: { arguments: '{"pa' } }),
      fragments({ index: 0, function: { arguments: 'th":"a.txt"}' } }),
    ]);
    assert.deepEqual(r.toolCalls, [{ id: "call_1", name: "read_file", args: '{"path":"a.txt"}' }]);
    assert.equal(r.content, "");
  });

  it("orders interleaved calls by index, puts an indexless fragment at 0 and drops nameless calls", () => {
    const r = parse([
      fragments({ index: 1, id: "b", function: { name: "list_dir", arguments: "{" } }),
      fragments({ index: 0, id: "a", function: { name: "read_file", arguments: '{"path":' } }),
      fragments({ index: 1, function: { arguments: "}" } }),
      fragments({ function: { arguments: '"x"}' } }),
      fragments({ index: 2, id: "c", function: { arguments: "{}" } }),
    ]);
    assert.deepEqual(r.toolCalls, [
      { id: "a", name: "read_file", args: '{"path":"x"}' },
      { id: "b", name: "list_dir", args: "{}" },
    ]);
  });

  it("takes nulls as absent: tool_calls, index and the fields of a fragment", () => {
    const r = parse([
      data({ choices: [{ delta: { content: "a", tool_calls: null } }] }),
      fragments({ index: null, id: "x", function: { name: "list_dir", arguments: null } }),
      fragments({ index: 0, id: null, function: { name: null, arguments: "{}" } }),
      fragments({ index: 0, function: null }),
    ]);
    assert.deepEqual(r, { content: "a", toolCalls: [{ id: "x", name: "list_dir", args: "{}" }], texts: ["a"] });
  });

  it("reads text sent as a list of parts, skipping parts that are not text", () => {
    const r = parse([
      data({ choices: [{ delta: { content: [{ type: "thinking", thinking: "hm" }, { type: "text", text: "Да" }] } }] }),
      data({ choices: [{ delta: { content: [{ type: "text", text: "!" }] } }] }),
    ]);
    assert.equal(r.content, "Да!");
  });

  it("ignores comments, event lines, blank lines, lines that are not JSON and chunks without choices", () => {
    const r = parse([
      ": keep-alive\n\n",
      "event: message\nid: 4\nretry: 100\n",
      "data:{not json}\n",
      data({ usage: { total_tokens: 3 } }),
      data({ choices: [] }),
      'data:{"choices":[{"delta":{"content":"a"}}]}\n',
      'data:   {"choices":[{"delta":{"content":"b"}}]}   \r\n\r\n',
    ]);
    assert.deepEqual(r, { content: "ab", toolCalls: [], texts: ["a", "ab"] });
  });

  it("decodes a character split across chunks, and lines split anywhere", () => {
    const whole = bytes(text("ёж🙂"));
    const cuts = [];
    for (let i = 0; i < whole.length; i += 3) cuts.push(whole.slice(i, i + 3));
    assert.equal(parse(cuts).content, "ёж🙂");
    assert.equal(parse([whole.slice(0, 30), whole.slice(30)]).content, "ёж🙂");
  });

  it("drops a last line without a line feed, and the rest of the chunk after [DONE]", () => {
    assert.equal(parse([text("a"), 'data: {"choices":[{"delta":{"content":"b"}}]}']).content, "a");
    assert.equal(parse([`${text("a")}data: [DONE]\n\n${text("lost")}`, text("c")]).content, "ac");
  });

  it("notices reasoning, which is not answer text", () => {
    const parser = new StreamParser();
    for (const delta of [{ reasoning_content: "думаю" }, { reasoning: "ещё" }]) {
      assert.deepEqual(parser.push(bytes(data({ choices: [{ delta }] }))), { text: false, reasoning: true, failure: null });
    }
    assert.equal(parser.result().content, "");
  });

  it("fails on an error sent inside the stream, in each of the shapes gateways use", () => {
    for (const [chunks, message] of [
      [[text("начало") + data({ error: { message: "upstream overloaded", code: 529 } })], "upstream overloaded"],
      [["event: error\n", data({ error: { message: "rate limited" } })], "rate limited"],
      [[data({ error: "boom", choices: [{ delta: { content: "x" } }] })], "boom"],
      [[data({ error: { type: "server_error" } })], '{"type":"server_error"}'],
    ]) {
      assert.throws(() => parse(chunks), (error) => error instanceof GatewayError && error.message === message);
    }
    // Text before the error in the same chunk is still reported: it stays on screen.
    assert.throws(
      () => parse([text("нач") + text("ало") + data({ error: "x" }) + text("потеряно")]),
      (error) => error.texts.join("|") === "начало",
    );
    // An empty error beside the choices is no error.
    assert.equal(parse([data({ error: null, choices: [{ delta: { content: "ok" } }] })]).content, "ok");
  });
});

// A fetch that answers with the given status and body, the body in the given chunks.
function fakeFetch({ status = 200, statusText = "OK", chunks = [], body, hold = false }) {
  const calls = [];
  const fetch = (url, init) => {
    calls.push({ url, init });
    if (hold) {
      return new Promise((_, reject) => init.signal.addEventListener("abort", () => reject(init.signal.reason)));
    }
    const stream = new ReadableStream({
      start(controller) {
        for (const chunk of chunks) controller.enqueue(bytes(chunk));
        controller.close();
      },
    });
    return Promise.resolve(new Response(body === null ? null : (body ?? stream), { status, statusText }));
  };
  return { fetch, calls };
}

describe("callGateway", () => {
  const options = (fetch, extra = {}) => ({ fetch, url: "https://gw/v1/chat/completions", apiKey: "k-1", ...extra });

  it("posts the conversation with the key and resolves with the streamed result", async () => {
    const { fetch, calls } = fakeFetch({ chunks: [text("Го"), text("тово"), "data: [DONE]\n\n"] });
    const texts = [];
    const result = await callGateway([{ role: "user", content: "x" }], (t) => texts.push(t), options(fetch));
    assert.deepEqual(result, { content: "Готово", toolCalls: [] });
    assert.deepEqual(texts, ["Го", "Готово"]);
    assert.equal(calls[0].url, "https://gw/v1/chat/completions");
    assert.equal(calls[0].init.method, "POST");
    assert.deepEqual(calls[0].init.headers, { "Content-Type": "application/json", Authorization: "Bearer k-1" });
    assert.equal(JSON.parse(calls[0].init.body).messages[0].content, "x");
  });

  it("rejects with the failure detail of a refused request, and on an empty body", async () => {
    const { fetch } = fakeFetch({ status: 401, statusText: "Unauthorized", body: '{"error":{"message":"bad key"}}' });
    await assert.rejects(callGateway([], null, options(fetch)), { name: "GatewayError", message: "bad key" });
    const empty = fakeFetch({ body: null });
    await assert.rejects(callGateway([], null, options(empty.fetch)), { message: "пустой ответ шлюза" });
  });

  it("names the limit it ran out of, and a stop is reported as the stop", async () => {
    const { fetch } = fakeFetch({ hold: true });
    await assert.rejects(callGateway([], null, options(fetch, { limits: { headersMs: 100, idleMs: 1000 } })), {
      name: "GatewayError",
      message: "шлюз не начал отвечать за 0.1 с",
    });
    const stop = new AbortController();
    const call = callGateway([], null, options(fetch, { signal: stop.signal }));
    const reason = new DOMException("stopped", "AbortError");
    stop.abort(reason);
    await assert.rejects(call, (error) => error === reason);
  });

  it("fails a stream that stalls, keeping what it streamed on screen", async () => {
    const texts = [];
    const fetch = (url, init) => {
      const stream = new ReadableStream({
        start(controller) {
          controller.enqueue(bytes(text("часть")));
          init.signal.addEventListener("abort", () => controller.error(init.signal.reason));
        },
      });
      return Promise.resolve(new Response(stream));
    };
    await assert.rejects(
      callGateway([], (t) => texts.push(t), options(fetch, { limits: { headersMs: 1000, idleMs: 100 } })),
      { name: "GatewayError", message: "шлюз не присылал данных 0.1 с" },
    );
    assert.deepEqual(texts, ["часть"]);
  });
});

describe("parseTextToolCall", () => {
  it("finds a tool request written into the text", () => {
    const table = [
      ["", null],
      ["просто текст", null],
      ['Читаю:\n```json\n{"tool":"read_file","args":{"path":"a.txt"}}\n```', { name: "read_file", args: { path: "a.txt" } }],
      ['```{"tool":"read_file","arguments":{"path":"b"}}```', { name: "read_file", args: { path: "b" } }],
      ['```json {"tool":"read_file","path":"c"} ```', { name: "read_file", args: { tool: "read_file", path: "c" } }],
      ['Вызов {"tool": "list_dir"} далее', { name: "list_dir", args: { tool: "list_dir" } }],
      ['```json\n{"a":1}\n```\n{"tool":"list_dir"}', null],
      ['{"x":1} и {"tool":"list_dir"}', null],
      ['```json\n{"tool":"",' + '"args":{}}\n```', null],
      ['```json\n{"tool":"read_file", broken}\n```', null],
      ["```json\n[1]\n```", null],
    ];
    for (const [input, expected] of table) assert.deepEqual(parseTextToolCall(input), expected, input);
  });
});
