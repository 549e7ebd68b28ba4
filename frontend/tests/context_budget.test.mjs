import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  DEFAULT_BUDGET,
  KEEP,
  budgetFor,
  estimateRequest,
  estimateTextTokens,
  fitHarder,
  fitToBudget,
  isContextTooLong,
  leftOut,
  shortenText,
} from "../src/agent/context_budget.js";
import { GatewayError } from "../src/agent/gateway.js";

const call = (id, name, args) => ({ id, type: "function", function: { name, arguments: JSON.stringify(args) } });

// A session of two turns. The first read a big file and answered at length; the second, the
// one that runs now, wrote a big file and read another.
const bigRead = `${"a".repeat(15000)}\n${"b".repeat(5000)}`;
const conversation = [
  /* 0 */ { role: "system", content: `Системное сообщение. ${"s".repeat(9000)}` },
  /* 1 */ { role: "user", content: "Прочитай данные" },
  /* 2 */ { role: "assistant", content: "", tool_calls: [call("c1", "read_file", { path: "data.txt" })] },
  /* 3 */ { role: "tool", tool_call_id: "c1", content: bigRead },
  /* 4 */ { role: "assistant", content: "Разбор: ".padEnd(10000, "р") },
  /* 5 */ { role: "user", content: `Перепиши всё. ${"u".repeat(9000)}` },
  /* 6 */ { role: "assistant", content: "Пишу.", tool_calls: [call("c2", "write_file", { path: "out.txt", content: "w".repeat(10000) }), call("c3", "read_file", { path: "x" })] },
  /* 7 */ { role: "tool", tool_call_id: "c2", content: "Файл out.txt записан (пользователь подтвердил)." },
  /* 8 */ { role: "tool", tool_call_id: "c3", content: "x".repeat(20000) },
];

// Each assistant message with tool calls is followed by one tool message per call, in order,
// before any other message.
function answersEveryCall(messages) {
  for (const [at, message] of messages.entries()) {
    for (const [n, c] of (message.tool_calls ?? []).entries()) {
      const answer = messages[at + 1 + n];
      if (answer?.role !== "tool" || answer.tool_call_id !== c.id) return false;
    }
  }
  return true;
}

const changedAt = (sent) => sent.messages.flatMap((m, i) => (m === conversation[i] ? [] : [i]));

describe("the size estimate", () => {
  it("counts characters by script, leaning to the large side", () => {
    for (const [text, tokens] of [
      ["", 0],
      [undefined, 0],
      ["abcdefghij", 3], // ASCII: 0.3 each
      ["function f() { return 1; }", 8],
      ["привет мир", 5], // Cyrillic letters 0.5, the space 0.3 (4.8 rounded up)
      ["漢字かな", 4], // CJK and kana: 1 each
      ["😀😀", 2], // outside the basic plane: 1 each
    ]) {
      assert.equal(estimateTextTokens(text), tokens, JSON.stringify(text));
    }
  });

  it("gives the budget from the model's context length, or the default", () => {
    for (const [context, budget] of [
      [undefined, DEFAULT_BUDGET],
      [0, DEFAULT_BUDGET],
      [128000, 96000],
      [8192, 6144],
      [1000000, 750000],
    ]) {
      assert.equal(budgetFor(context), budget, String(context));
    }
  });
});

describe("fitting the conversation to the budget", () => {
  const whole = estimateRequest(conversation);
  const before = structuredClone(conversation);

  it("shortens the oldest tool results first, then the oldest assistant texts, and never the rest", () => {
    for (const [budget, shortened, fits] of [
      [whole, [], true],
      [whole - 100, [3], true], // the old read alone frees enough
      [whole - 6000, [3, 4], true], // then the old answer's text
      [whole - 11000, [3, 4, 6], true], // then the running turn's write, its arguments
      [1000, [3, 4, 6], false], // system, user messages and this turn's results stay whole
    ]) {
      const sent = fitToBudget(conversation, { budget });
      assert.deepEqual(changedAt(sent), shortened, `budget ${budget}`);
      assert.equal(sent.shortened, shortened.length);
      assert.equal(sent.fits, fits, `budget ${budget}`);
      assert.equal(sent.tokens, estimateRequest(sent.messages));
      assert.ok(answersEveryCall(sent.messages));
      assert.deepEqual(
        sent.messages.map((m) => Object.keys(m)),
        conversation.map((m) => Object.keys(m)),
      );
    }
    assert.deepEqual(conversation, before, "what is shown and stored stays whole");
  });

  it("keeps a head and a tail with a marker of how much was left out", () => {
    const sent = fitToBudget(conversation, { budget: 1000 });
    const { head, tail } = KEEP.normal;
    assert.equal(sent.messages[3].content, `${bigRead.slice(0, head)}${leftOut(20001 - head - tail)}${bigRead.slice(-tail)}`);
    assert.match(sent.messages[3].content, /\[… пропущено символов: 18001 …\]/);
    // Arguments stay the JSON record they were, their long text shortened the same way.
    const args = JSON.parse(sent.messages[6].tool_calls[0].function.arguments);
    assert.equal(args.path, "out.txt");
    assert.equal(args.content, shortenText("w".repeat(10000), KEEP.normal));
    assert.equal(sent.messages[6].tool_calls[1], conversation[6].tool_calls[1]);
  });

  it("shortens harder after a refusal: less is kept, and the budget is at most half of what was sent", () => {
    const first = fitToBudget(conversation, { budget: DEFAULT_BUDGET });
    const harder = fitHarder(conversation, { budget: DEFAULT_BUDGET, sentTokens: first.tokens });
    assert.deepEqual(changedAt(first), []);
    assert.deepEqual(changedAt(harder), [3, 4, 6]);
    assert.ok(harder.tokens <= first.tokens / 2, `${harder.tokens} of ${first.tokens}`);
    assert.equal(harder.messages[3].content.length, KEEP.harder.head + KEEP.harder.tail + leftOut(19501).length);
    assert.ok(answersEveryCall(harder.messages));
  });

  it("never splits a character, and leaves alone a text that shortening would not shorten", () => {
    const emoji = "😀".repeat(2000);
    const short = shortenText(emoji, { head: 301, tail: 201 });
    assert.equal(short.isWellFormed(), true);
    assert.ok(short.startsWith("😀".repeat(150)) && short.endsWith("😀".repeat(100)));
    const text = "x".repeat(540);
    assert.equal(shortenText(text, { head: 500, tail: 20 }), text);
    // Arguments that are not JSON are shortened as text; a conversation without a user message
    // has no old tool results to shorten.
    const odd = [
      { role: "assistant", content: "", tool_calls: [{ id: "c", type: "function", function: { name: "write_file", arguments: `{"path": ${"x".repeat(5000)}` } }] },
      { role: "tool", tool_call_id: "c", content: "y".repeat(5000) },
    ];
    const sent = fitToBudget(odd, { budget: 10 });
    assert.match(sent.messages[0].tool_calls[0].function.arguments, /^\{"path": x+\n\[… пропущено символов: 3009 …\]\nx+$/);
    assert.equal(sent.messages[1], odd[1]);
  });
});

describe("a refusal for length", () => {
  it("is a 400 or 413 whose code or text says the context is too long", () => {
    const refused = (status, message, code = null) => new GatewayError(message, { status, code });
    for (const [error, tooLong] of [
      [refused(400, "This model's maximum context length is 128000 tokens. However, your messages resulted in 130211 tokens."), true],
      [refused(400, "Bad request", "context_length_exceeded"), true],
      [refused(400, "prompt is too long: 210000 tokens > 200000 maximum"), true],
      [refused(400, "Input tokens exceed the configured limit of 272000 tokens."), true],
      [refused(413, "Request too large: input is too long for the model"), true],
      [refused(400, "Invalid value for 'model': no such model"), false],
      [refused(500, "context length exceeded"), false],
      [refused(401, "context_length_exceeded"), false],
      [new GatewayError("Load failed"), false],
      ["context length exceeded", false],
      [null, false],
    ]) {
      assert.equal(isContextTooLong(error), tooLong, String(error?.message ?? error));
    }
  });
});
