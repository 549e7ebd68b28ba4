import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { createServer } from "node:http";

import {
  ANSWER_LIMITS,
  GatewayError,
  REDIRECTED,
  StreamParser,
  answerTooLong,
  argumentsTooLong,
  callGateway,
  endpointUrl,
  failureCode,
  failureDetail,
  lineTooLong,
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
function parse(chunks, limits) {
  const parser = new StreamParser(limits);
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
    // The user's model changes nothing else.
    assert.equal(requestBody(messages, "llama-3.1-70b"), body.replace('"gpt-4o"', '"llama-3.1-70b"'));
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
  });

  it("ends the answer at [DONE]: nothing after it counts, a tool call neither", () => {
    const parser = new StreamParser();
    const first = parser.push(bytes(`${text("a")}data: [DONE]\n\n${text("lost")}`));
    assert.deepEqual(first, { text: true, added: "a", reasoning: false, failure: null, done: true });
    for (const later of [text("c"), fragments({ index: 0, id: "x", function: { name: "run_command", arguments: "{}" } })]) {
      assert.deepEqual(parser.push(bytes(later)), { text: false, added: "", reasoning: false, failure: null, done: false });
    }
    assert.deepEqual(parser.result(), { content: "a", toolCalls: [] });
  });

  it("notices reasoning, which is not answer text", () => {
    const parser = new StreamParser();
    for (const delta of [{ reasoning_content: "думаю" }, { reasoning: "ещё" }]) {
      assert.deepEqual(parser.push(bytes(data({ choices: [{ delta }] }))), {
        text: false,
        added: "",
        reasoning: true,
        failure: null,
        done: false,
      });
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

describe("the bounds of one answer", () => {
  const limits = { callArgs: 10, answer: 30, line: 200 };
  const call = (id, name, args) => fragments({ index: id === "b" ? 1 : 0, id, function: { name, arguments: args } });

  it("fails the answer that passes them, keeping what came within them", () => {
    for (const [chunks, message, within] of [
      [[text("x".repeat(20)), text("y".repeat(10))], null, "x".repeat(20) + "y".repeat(10)],
      [[text("x".repeat(20)), text("y".repeat(11))], answerTooLong(30), "x".repeat(20)],
      [[call("a", "write_file", "1234567890")], null, ""],
      [[call("a", "write_file", "12345"), call("a", "", "678901")], argumentsTooLong("write_file", 10), ""],
      [[call("a", "", "12345678901")], argumentsTooLong("", 10), ""],
      // The text and the arguments of every call count together.
      [[text("x".repeat(15)), call("a", "list_dir", "1234567890"), call("b", "list_dir", "123456")], answerTooLong(30), "x".repeat(15)],
      // So does a line that never ends, however it is cut.
      [["data: ", `"${"z".repeat(150)}`, "z".repeat(50)], lineTooLong(200), ""],
      [[`: ${"k".repeat(210)}\n`], lineTooLong(200), ""],
      [[`: ${"k".repeat(198)}\n${text("ok")}`], null, "ok"],
    ]) {
      const what = JSON.stringify(chunks).slice(0, 80);
      if (message === null) {
        assert.equal(parse(chunks, limits).content, within, what);
        continue;
      }
      assert.throws(
        () => parse(chunks, limits),
        (error) => error instanceof GatewayError && error.message === message && error.texts.join("") === within,
        what,
      );
    }
    assert.equal(argumentsTooLong("write_file", 10), "аргументы вызова write_file длиннее 10 символов: шаг прерван");
    assert.equal(answerTooLong(30), "ответ модели длиннее 30 символов: шаг прерван");
  });

  it("take the largest write the program accepts, in its most verbose JSON", () => {
    // {"path":"…","content":"\u0001\u0001…"}: 8 MiB of content, six characters a byte.
    const line = (args) => bytes(`data: {"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"name":"write_file","arguments":"${args}"}}]}}]}\n`);
    const [start, content, end] = [line(`{\\"path\\":\\"${"p".repeat(4096)}\\",\\"content\\":\\"`), line("\\\\u0001".repeat(1 << 20)), line('\\"}')];
    const parser = new StreamParser();
    for (const piece of [start, ...Array(8).fill(content), end]) assert.equal(parser.push(piece).failure, null);
    const args = parser.result().toolCalls[0].args;
    assert.equal(args.length, '{"path":"","content":""}'.length + 4096 + 6 * 8 * 1024 * 1024);
    // The same call escaped once more fits into one line of the stream.
    assert.ok(JSON.stringify(args).length + 200 < ANSWER_LIMITS.line);
  });

  it("read a long line cut into many small pieces once, not again with every piece", { timeout: 60_000 }, () => {
    // Looking through the whole unfinished line for each piece would take minutes here.
    const line = bytes(text("ж".repeat(6 * 1024 * 1024)));
    const parser = new StreamParser();
    for (let at = 0; at < line.length; at += 256) parser.push(line.subarray(at, at + 256));
    assert.equal(parser.result().content.length, 6 * 1024 * 1024);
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
    // An endless body is not read to its end: the status stands for it.
    const endless = new ReadableStream({ pull: (controller) => controller.enqueue(bytes("{".repeat(65536))) });
    const huge = fakeFetch({ status: 500, statusText: "Internal Server Error", body: endless });
    await assert.rejects(callGateway([], null, options(huge.fetch)), { message: "500 Internal Server Error" });
    const empty = fakeFetch({ body: null });
    await assert.rejects(callGateway([], null, options(empty.fetch)), { message: "пустой ответ шлюза" });
  });

  it("sends the chosen model, and gives a refusal's status and error code with it", async () => {
    const body = '{"error":{"message":"too long","type":"invalid_request_error","code":"context_length_exceeded"}}';
    const { fetch, calls } = fakeFetch({ status: 400, statusText: "Bad Request", body });
    await assert.rejects(callGateway([], null, options(fetch, { model: "qwen3-coder" })), {
      name: "GatewayError",
      message: "too long",
      status: 400,
      code: "context_length_exceeded",
    });
    assert.equal(JSON.parse(calls[0].init.body).model, "qwen3-coder");
    for (const [text, code] of [
      ['{"error":{"message":"x","type":"invalid_request_error"}}', "invalid_request_error"],
      ['{"error":"x"}', null],
      ["not json", null],
    ]) {
      assert.equal(failureCode(text), code, text);
    }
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

  // A fetch whose body is the given underlying source.
  const streaming = (source) => () => Promise.resolve(new Response(new ReadableStream(source)));

  it("ends the answer at [DONE] though the connection stays open, and reads no further", async () => {
    let cancelled = false;
    const fetch = streaming({
      start(controller) {
        controller.enqueue(bytes(text("a") + "data: [DONE]\n\n"));
        controller.enqueue(bytes(fragments({ index: 0, id: "x", function: { name: "run_command", arguments: "{}" } })));
      },
      cancel() {
        cancelled = true;
      },
    });
    const result = await callGateway([], null, options(fetch, { limits: { idleMs: 2_000 } }));
    assert.deepEqual(result, { content: "a", toolCalls: [] });
    assert.ok(cancelled);
  });

  it("ends a gateway that sends nothing but keep-alive comments at the total limit", async () => {
    let beat;
    const fetch = streaming({
      start(controller) {
        beat = setInterval(() => controller.enqueue(bytes(": keep-alive\n\n")), 10);
      },
      cancel: () => clearInterval(beat),
    });
    await assert.rejects(callGateway([], null, options(fetch, { limits: { idleMs: 100, totalMs: 300 } })), {
      name: "GatewayError",
      message: "шлюз не закончил ответ за 0.3 с",
    });
    clearInterval(beat);
  });

  it("counts only the wait for the network against the idle limit, not the page's own work", async () => {
    const fetch = streaming({
      start(controller) {
        for (const piece of ["a", "b"]) controller.enqueue(bytes(text(piece)));
        controller.close();
      },
    });
    const busy = () => {
      for (const until = performance.now() + 150; performance.now() < until; );
    };
    const result = await callGateway([], busy, options(fetch, { limits: { idleMs: 100 } }));
    assert.equal(result.content, "ab");
  });

  it("stops an endless answer at its bound, or at once when asked", async () => {
    const endless = () =>
      streaming({
        pull(controller) {
          controller.enqueue(bytes(text("x".repeat(1000)).repeat(64)));
        },
      });
    const answerLimits = { callArgs: 1000, answer: 1_000_000, line: 10_000 };
    await assert.rejects(callGateway([], null, options(endless(), { answerLimits })), {
      name: "GatewayError",
      message: answerTooLong(1_000_000),
    });
    const stop = new AbortController();
    const reason = new DOMException("stopped", "AbortError");
    const call = callGateway([], () => stop.abort(reason), options(endless(), { signal: stop.signal }));
    await assert.rejects(call, (error) => error === reason);
  });

  it("marks an answer cut off when the body ends before [DONE] and before a finish reason", async () => {
    const ending = (...pieces) =>
      streaming({
        start(controller) {
          for (const piece of pieces) controller.enqueue(bytes(piece));
          controller.close();
        },
      });
    const finish = (reason) => data({ choices: [{ delta: {}, finish_reason: reason }] });
    for (const [name, pieces, cut] of [
      ["[DONE]", [text("a"), "data: [DONE]\n\n"], false],
      ["a finish reason without [DONE]", [text("a"), finish("stop")], false],
      ["a finish reason for the calls", [fragments({ index: 0, id: "x", function: { name: "list_dir", arguments: "{}" } }), finish("tool_calls")], false],
      ["neither", [text("a"), text("b")], true],
      ["a null finish reason", [text("a"), finish(null)], true],
      ["nothing at all", [], true],
    ]) {
      const result = await callGateway([], null, options(ending(...pieces)));
      assert.equal(result.cut === true, cut, name);
    }
  });

  it("names the address it could not reach, and keeps the status of a refusal", async () => {
    const url = "http://127.0.0.1:9/v1/chat/completions";
    const unreachable = () => Promise.reject(new TypeError("Load failed"));
    await assert.rejects(callGateway([], null, { ...options(unreachable), url }), {
      name: "GatewayError",
      unreachable: true,
      message: `нет связи со шлюзом ${url} (Load failed). Проверьте адрес шлюза в окне «Ключ», что шлюз запущен и что есть подключение к сети.`,
    });
    for (const status of [401, 403, 500]) {
      const { fetch } = fakeFetch({ status, statusText: "x", body: '{"error":"нет"}' });
      await assert.rejects(callGateway([], null, options(fetch)), { message: "нет", status, unreachable: false });
    }
  });

  it("refuses a redirect, which would carry the conversation to another address", async () => {
    const listen = (handler) =>
      new Promise((resolve) => {
        const server = createServer(handler).listen(0, "127.0.0.1", () => resolve(server));
      });
    const elsewhere = [];
    const other = await listen((req, res) => {
      elsewhere.push(req.method);
      res.end();
    });
    const target = `http://127.0.0.1:${other.address().port}/v1/chat/completions`;
    let status;
    const gateway = await listen((req, res) => {
      req.resume();
      res.writeHead(status, { location: target }).end();
    });
    try {
      for (status of [301, 302, 307, 308]) {
        const url = `http://127.0.0.1:${gateway.address().port}/v1/chat/completions`;
        await assert.rejects(callGateway([{ role: "user", content: "секрет" }], null, { fetch, url, apiKey: "k" }), {
          name: "GatewayError",
          message: REDIRECTED,
        });
      }
      assert.deepEqual(elsewhere, []);
    } finally {
      gateway.close();
      other.close();
    }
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

  it("finds what the two patterns of its definition find, on many mixed texts", () => {
    // The definition, written as the two patterns it names; fine for short texts only.
    const reference = (input) => {
      if (!input) return null;
      const candidate =
        /```(?:json)?\s*(\{[\s\S]*?\})\s*```/.exec(input)?.[1] ?? /\{[\s\S]*"tool"[\s\S]*\}/.exec(input)?.[0];
      try {
        const request = JSON.parse(candidate);
        if (!request || typeof request !== "object" || Array.isArray(request) || !request.tool || typeof request.tool !== "string") return null;
        return { name: request.tool, args: request.args ?? request.arguments ?? request };
      } catch {
        return null;
      }
    };
    const pieces = ["```", "json", " ", "\n", "\u00a0", "{", "}", '"tool"', ":", '"list_dir"', ",", '"args":{}', '{"tool":"read_file","path":"a"}', "`", "x"];
    let seed = 7;
    const next = (n) => {
      seed = (seed * 1103515245 + 12345) % 2 ** 31;
      return seed % n;
    };
    let found = 0;
    for (let round = 0; round < 20000; round++) {
      let input = "";
      for (let i = next(14); i > 0; i--) input += pieces[next(pieces.length)];
      const expected = reference(input);
      if (expected) found++;
      assert.deepEqual(parseTextToolCall(input), expected, JSON.stringify(input));
    }
    assert.ok(found > 500, `${found} texts held a request`);
  });

  it("reads a text of a million braces or fences without trying every start", { timeout: 60_000 }, () => {
    // Each of these takes minutes with a pattern that starts over at every brace or fence.
    const n = 1_000_000;
    for (const [input, expected] of [
      ["{".repeat(n), null],
      [`${"{".repeat(n)}"tool"`, null],
      [`${'{"tool"'.repeat(n / 10)}`, null],
      ["```{".repeat(n / 4), null],
      [`${"```json {".repeat(n / 10)}${"}".repeat(n / 10)}`, null],
      [`${"}".repeat(n)}\n\`\`\`json\n{"tool":"list_dir"}\n\`\`\``, { name: "list_dir", args: { tool: "list_dir" } }],
    ]) {
      assert.deepEqual(parseTextToolCall(input), expected, input.slice(0, 40));
    }
  });
});
