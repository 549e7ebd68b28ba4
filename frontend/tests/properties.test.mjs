// Properties of the parsers that read what the gateway and the model send, and of the line diff,
// checked on generated inputs (fast-check). A failure prints the smallest input found and the seed
// that reproduces it: fc.assert(..., { seed, path }).
import assert from "node:assert/strict";
import { describe, it } from "node:test";

import fc from "fast-check";

import { GatewayError, StreamParser, failureDetail } from "../src/agent/gateway.js";
import { parseTextToolCall } from "../src/agent/text_tool_call.js";
import { diffCounts, lineDiff, splitLines } from "../src/lib/diff.js";
import { createMarkdown, createReader, createScanner, renderMarkdown } from "../src/ui/markdown.js";
import { elements, fakeDocument, picture } from "./fake_document.mjs";

const RUNS = { numRuns: 300 };
const encoder = new TextEncoder();

// ---- the stream parser ----

// Keys a gateway sends, and keys that are dangerous in plain objects.
const KEYS = ["error", "message", "choices", "delta", "content", "tool_calls", "type", "text", "index", "id",
  "function", "name", "arguments", "reasoning", "reasoning_content", "toString", "valueOf", "__proto__"];

// JSON shaped like the chunks of a gateway, but with anything anywhere.
const { chunkLike } = fc.letrec((tie) => ({
  chunkLike: fc.oneof(
    { depthSize: "small", withCrossShrink: true },
    fc.oneof(fc.string(), fc.integer(), fc.boolean(), fc.constant(null), fc.double({ noNaN: true, noDefaultInfinity: true })),
    fc.array(tie("chunkLike"), { maxLength: 3 }),
    fc.dictionary(fc.constantFrom(...KEYS), tie("chunkLike"), { maxKeys: 4 }),
  ),
}));

// An error reported inside the stream, holding anything.
const errorChunk = fc.oneof(chunkLike.map((error) => ({ error })), chunkLike.map((message) => ({ error: { message } })));

// One event of a stream, as the text of its lines.
const textDelta = fc.string({ unit: "binary", maxLength: 12 }).map((content) => ({ choices: [{ delta: { content } }] }));
const partsDelta = fc
  .array(fc.record({ type: fc.constantFrom("text", "thinking"), text: fc.string({ unit: "binary", maxLength: 6 }) }), { maxLength: 3 })
  .map((content) => ({ choices: [{ delta: { content } }] }));
const reasoningDelta = fc.string({ minLength: 1, maxLength: 6 }).map((reasoning) => ({ choices: [{ delta: { reasoning } }] }));
const toolDelta = fc
  .record(
    {
      index: fc.nat(2),
      id: fc.constantFrom("call_1", "call_2", ""),
      function: fc.record({ name: fc.constantFrom("read_file", "write_file", ""), arguments: fc.string({ maxLength: 8 }) }, { requiredKeys: [] }),
    },
    { requiredKeys: ["function"] },
  )
  .map((fragment) => ({ choices: [{ delta: { tool_calls: [fragment] } }] }));
const event = fc.oneof(
  { arbitrary: textDelta, weight: 4 },
  { arbitrary: partsDelta, weight: 1 },
  { arbitrary: reasoningDelta, weight: 1 },
  { arbitrary: toolDelta, weight: 3 },
  { arbitrary: chunkLike, weight: 2 },
  { arbitrary: errorChunk, weight: 1 },
).map((chunk) => `data: ${JSON.stringify(chunk)}`);
const otherLine = fc.constantFrom(": keep-alive", "event: message", "id: 4", "", "data:{not json}", "data:", "data: [DONE");
const streamText = fc
  .tuple(
    fc.array(fc.oneof({ arbitrary: event, weight: 4 }, { arbitrary: otherLine, weight: 1 }), { maxLength: 12 }),
    fc.constantFrom("\n", "\r\n", "\n\n"),
    fc.boolean(),
  )
  .map(([lines, end, done]) => lines.map((line) => line + end).join("") + (done ? "data: [DONE]\n\n" : ""));

// The bytes cut at the given places.
function cut(bytes, places) {
  const at = [...new Set(places.map((p) => p % (bytes.length + 1)))].sort((a, b) => a - b);
  const chunks = [];
  let from = 0;
  for (const to of [...at, bytes.length]) {
    chunks.push(bytes.subarray(from, to));
    from = to;
  }
  return chunks;
}

// What a reader of the parser sees: pushes until a failure, as the gateway client does.
function read(chunks) {
  const parser = new StreamParser();
  const texts = [];
  let reasoning = false;
  let failure = null;
  for (const chunk of chunks) {
    const changed = parser.push(chunk);
    if (changed.text) texts.push(parser.text);
    reasoning ||= changed.reasoning;
    if (changed.failure) {
      failure = changed.failure;
      break;
    }
  }
  return { ...parser.result(), reasoning, failure: failure && failure.message, failureType: failure && failure.constructor, texts };
}

// Streams in the shapes gateways send (as the end-to-end gateway sends them), tried first.
const sse = (chunk) => `data: ${JSON.stringify(chunk)}\n\n`;
const call = (index, id, name, args) =>
  sse({ choices: [{ index: 0, delta: { tool_calls: [{ index, id, type: "function", function: { name, arguments: args } }] } }] });
const say = (content) => sse({ choices: [{ index: 0, delta: { content } }] });
const REAL_STREAMS = [
  `${say("Го")}${say("тово 🙂")}data: [DONE]\n\n`,
  `${say("Читаю")}${call(0, "call_1", "read_file", "")}${call(0, "", "", '{"pa')}${call(0, "", "", 'th":"a.txt"}')}${call(1, "call_2", "list_dir", "{}")}data: [DONE]\n\n`,
  `: keep-alive\n\n${sse({ choices: [{ delta: { reasoning_content: "думаю" } }] })}event: message\r\n${say("Да")}\r\n`,
  `${say("Начинаю")}event: error\n${sse({ error: { message: "upstream overloaded" } })}${say("lost")}`,
];

describe("the stream parser, on generated streams", () => {
  it("reads the same answer however the stream is cut into chunks", () => {
    fc.assert(
      fc.property(streamText, fc.array(fc.nat(), { maxLength: 8 }), (stream, places) => {
        const bytes = encoder.encode(stream);
        const whole = read([bytes]);
        const pieces = read(cut(bytes, places));
        for (const key of ["content", "toolCalls", "reasoning", "failure"]) assert.deepEqual(pieces[key], whole[key], key);
        // The text only ever grows, and what was shown is where it ends.
        for (const texts of [whole.texts, pieces.texts]) {
          texts.forEach((t, i) => assert.ok((texts[i + 1] ?? whole.content).startsWith(t)));
        }
      }),
      { ...RUNS, examples: REAL_STREAMS.flatMap((stream) => [[stream, []], [stream, [1, 7, 40, 41, 42, 90]]]) },
    );
  });

  it("takes any bytes without throwing; a failure is a gateway error with a message", () => {
    const anyBytes = fc.oneof(
      fc.uint8Array({ maxLength: 200 }),
      streamText.map((s) => encoder.encode(s)),
      fc.array(fc.oneof(chunkLike, errorChunk), { maxLength: 4 }).map((chunks) => encoder.encode(chunks.map((c) => `data: ${JSON.stringify(c)}\n`).join(""))),
    );
    fc.assert(
      fc.property(anyBytes, fc.array(fc.nat(), { maxLength: 6 }), (bytes, places) => {
        const seen = read(cut(bytes, places));
        if (seen.failure !== null) {
          assert.equal(seen.failureType, GatewayError);
          assert.equal(typeof seen.failure, "string");
          assert.notEqual(seen.failure, "");
        }
        assert.equal(typeof seen.content, "string");
        for (const call of seen.toolCalls) {
          assert.ok(typeof call.name === "string" && call.name !== "");
          assert.equal(typeof call.args, "string");
        }
      }),
      RUNS,
    );
  });

  it("reports an error object with a message whatever the message holds", () => {
    // A message that is a list holding an object with a "toString" member made the parser throw
    // a TypeError instead of reporting the failure (and the same for a failed request's body).
    const seen = read([encoder.encode(`data: ${JSON.stringify({ error: { message: [{ toString: 1 }] } })}\n`)]);
    assert.equal(seen.failureType, GatewayError);
    assert.equal(seen.failure, '[{"toString":1}]');
    assert.equal(failureDetail(500, "Internal Server Error", '{"error":{"message":[[]]}}'), "[[]]");
  });

  it("ignores everything after [DONE], however the stream is cut into chunks", () => {
    fc.assert(
      fc.property(streamText, streamText, fc.array(fc.nat(), { maxLength: 8 }), (before, after, places) => {
        const bytes = encoder.encode(`${before}data: [DONE]\n\n${after}`);
        const done = read([encoder.encode(`${before}data: [DONE]\n\n`)]);
        const pieces = read(cut(bytes, places));
        for (const key of ["content", "toolCalls", "failure"]) assert.deepEqual(pieces[key], done[key], key);
      }),
      RUNS,
    );
  });
});

// ---- the tool request written into the text ----

// Prose around a request: anything but braces and backticks, which would be read as JSON or fences.
const prose = fc.string({ unit: "binary", maxLength: 40 }).map((s) => s.replace(/[{}`]/g, ""));
const request = fc.record({
  tool: fc.string({ minLength: 1, maxLength: 12 }),
  args: fc.dictionary(fc.string({ maxLength: 6 }), fc.jsonValue({ maxDepth: 2 }), { maxKeys: 3 }),
});

describe("parseTextToolCall, on generated text", () => {
  it("never throws, and finds only a named request", () => {
    const text = fc.oneof(
      fc.string({ unit: "binary", maxLength: 200 }),
      fc.array(fc.constantFrom("{", "}", '"tool"', ":", '"x"', ",", "```", "```json", "\n", " ", "[", "]"), { maxLength: 40 }).map((a) => a.join("")),
    );
    fc.assert(
      fc.property(text, (t) => {
        const found = parseTextToolCall(t);
        if (found === null) return;
        assert.ok(typeof found.name === "string" && found.name !== "");
        assert.ok(t.includes("{") && t.includes("}"));
      }),
      RUNS,
    );
  });

  it("finds a request written plainly or in a fenced block, whatever prose surrounds it", () => {
    fc.assert(
      fc.property(prose, request, prose, fc.constantFrom("plain", "fenced", "fenced json"), (before, req, after, how) => {
        const json = JSON.stringify(req);
        const block = how === "plain" ? json : `\`\`\`${how === "fenced json" ? "json" : ""}\n${json}\n\`\`\``;
        assert.deepEqual(parseTextToolCall(`${before}${block}${after}`), { name: req.tool, args: JSON.parse(json).args });
      }),
      RUNS,
    );
  });
});

// ---- the line diff ----

// Texts over few distinct lines, so that the old and the new text have much in common.
const lineText = fc.array(fc.constantFrom("a", "b", "c", "", "a\r", "ё"), { maxLength: 14 }).map((lines) => lines.join("\n"));

// The length of the longest common subsequence, the plain way.
function lcsLength(a, b) {
  let row = new Array(b.length + 1).fill(0);
  for (let i = 1; i <= a.length; i++) {
    const next = [0];
    for (let j = 1; j <= b.length; j++) next[j] = a[i - 1] === b[j - 1] ? row[j - 1] + 1 : Math.max(row[j], next[j - 1]);
    row = next;
  }
  return row[b.length];
}

describe("lineDiff, on generated texts", () => {
  const budgets = [{}, { tableCells: 0 }, { tableCells: 0, searchCells: 4 }, { tableCells: 0, searchSteps: 3 }];

  it("turns the old text into the new one, with counts that agree, within every budget", () => {
    fc.assert(
      fc.property(lineText, lineText, fc.constantFrom(...budgets), (oldText, newText, budget) => {
        const a = splitLines(oldText);
        const b = splitLines(newText);
        const { entries, simplified } = lineDiff(a, b, budget);
        // Keeping context and removed lines gives the old text; context and added lines the new.
        assert.equal(entries.filter((e) => e.type !== "add").map((e) => e.text).join("\n"), oldText);
        assert.equal(entries.filter((e) => e.type !== "del").map((e) => e.text).join("\n"), newText);
        const counts = diffCounts(entries);
        assert.equal(counts.added, entries.filter((e) => e.type === "add").length);
        assert.equal(counts.removed, entries.filter((e) => e.type === "del").length);
        assert.equal(entries.length - counts.added - counts.removed + counts.removed, a.length);
        // Exact unless it says otherwise: as many context lines as the two texts have in common.
        if (!simplified) assert.equal(entries.length - counts.added - counts.removed, lcsLength(a, b));
        // Within each changed stretch, the removed lines come before the added ones.
        for (let i = 1; i < entries.length; i++) {
          assert.ok(!(entries[i - 1].type === "add" && entries[i].type === "del"), `del after add at ${i}`);
        }
      }),
      RUNS,
    );
  });
});

// ---- the Markdown of answers ----

// Pieces of Markdown and of what a model or an attacker may write, strung together anyhow.
const MARKDOWN_PIECES = ["*", "**", "_", "~~", "`", "```js", "~~~", "[", "]", "(", ")", "![", "<", ">", "\\", "#", "## ",
  "- ", "* ", "+ ", "1. ", "2) ", "> ", "| ", " | ", "|---|", ":-:", "---", "\n", "\n", "\n\n", "  ", "    ", "\t", "\r\n",
  "https://a.example/x", "http://b.example", "javascript:alert(1)", "data:text/html,x", "file:///etc", "<script>",
  "word", "слово", "a_b", "x"];
const markdownText = fc
  .array(fc.oneof({ arbitrary: fc.constantFrom(...MARKDOWN_PIECES), weight: 5 }, { arbitrary: fc.string({ maxLength: 4 }), weight: 1 }), {
    maxLength: 60,
  })
  .map((pieces) => pieces.join(""));

// What the renderer may make, and nothing else.
const ALLOWED = new Set(["div", "p", "h1", "h2", "h3", "h4", "h5", "h6", "em", "strong", "del", "code", "a", "ul", "ol", "li",
  "blockquote", "hr", "pre", "span", "button", "table", "thead", "tbody", "tr", "th", "td"]);

// The text a reader sees: the text, and a code block's language that the style sheet shows.
const readText = (node) =>
  node.nodeType === 3 ? node.data : (node.attributes["data-lang"] ?? "") + node.childNodes.map(readText).join("");
const letters = (text) => text.replace(/[^\p{L}]/gu, "");

describe("Markdown rendering, on generated texts", () => {
  const doc = fakeDocument();

  it("makes only allowed elements, links only to http(s), the same tree however the text streams in", () => {
    fc.assert(
      fc.property(markdownText, fc.array(fc.integer({ min: 1, max: 12 }), { minLength: 1, maxLength: 8 }), (text, sizes) => {
        const whole = renderMarkdown(doc, doc.createElement("div"), text);
        for (const node of elements(whole)) {
          assert.ok(ALLOWED.has(node.localName), node.localName);
          if (node.localName === "a") {
            assert.match(node.href, /^https?:\/\//);
            assert.equal(node.title, node.href);
          }
        }
        const root = doc.createElement("div");
        const markdown = createMarkdown(doc, root);
        for (let at = 0, i = 0; at < text.length; at += sizes[i++ % sizes.length]) {
          markdown.append(text.slice(at, at + sizes[i % sizes.length]));
        }
        assert.equal(picture(root), picture(whole));
      }),
      RUNS,
    );
  });

  // A line that comes whole in one piece is looked at where it lies in it; one cut across pieces
  // is put together first. Both must find the same places to cut.
  it("finds the same section starts however the text is cut into pieces", () => {
    const starts = (pieces) => {
      const scanner = createScanner({ section: 1, paragraph: 1 });
      const found = [];
      let offset = 0;
      for (const piece of pieces) {
        for (const [at, goesOn] of scanner.scan(piece)) found.push([offset + at, goesOn]);
        offset += piece.length;
      }
      return found;
    };
    fc.assert(
      fc.property(markdownText, fc.array(fc.integer({ min: 1, max: 30 }), { minLength: 1, maxLength: 8 }), (text, sizes) => {
        const whole = starts([text]);
        assert.deepEqual(starts([...text]), whole, "a character at a time");
        const pieces = [];
        for (let at = 0, i = 0; at < text.length; at += sizes[i++ % sizes.length]) pieces.push(text.slice(at, at + sizes[i % sizes.length]));
        assert.deepEqual(starts(pieces), whole, "in pieces");
      }),
      RUNS,
    );
  });

  // The reader of each section knows only its own text: the sections must be cut where that
  // changes nothing. Sections as small as the cutting allows, some held until read at the end.
  it("cut into sections, read now or later, gives what one reader of the whole text gives", () => {
    const blocksOf = (root) => root.childNodes.flatMap((section) => section.childNodes);
    const joined = (blocks) => {
      const out = [];
      for (const block of blocks) {
        const inner = block.childNodes.map((n) => picture(n)).join("");
        if (block.className === "md-p md-p-cont" && out.at(-1)?.[0] === "p") out.at(-1)[1] += `\n${inner}`;
        else out.push([block.localName, inner]);
      }
      return out.map(([tag, inner]) => `<${tag}>${inner}</${tag}>`).join("");
    };
    class IntersectionObserver {
      observe() {}
      unobserve() {}
    }
    const page = fakeDocument({ IntersectionObserver, performance: { now: () => 0 }, setTimeout: () => {} });
    fc.assert(
      fc.property(markdownText, fc.array(fc.integer({ min: 1, max: 12 }), { minLength: 1, maxLength: 8 }), fc.boolean(), (text, sizes, held) => {
        const one = doc.createElement("div");
        createReader(doc, one).append(text);
        const root = page.createElement("div");
        const options = { sizes: { section: 1, paragraph: 1 }, viewport: held ? page.createElement("div") : null };
        const markdown = createMarkdown(page, root, options);
        for (let at = 0, i = 0; at < text.length; at += sizes[i++ % sizes.length]) {
          markdown.append(text.slice(at, at + sizes[i % sizes.length]));
        }
        markdown.readAll();
        assert.equal(joined(blocksOf(root)), joined(one.childNodes));
      }),
      RUNS,
    );
  });

  // (An inline link's address is not text; the table of cases covers those.)
  it("shows every letter of the answer, in order: syntax goes, text stays", () => {
    fc.assert(
      fc.property(markdownText, (text) => {
        fc.pre(!text.includes("]("));
        assert.equal(letters(readText(renderMarkdown(doc, doc.createElement("div"), text))), letters(text));
      }),
      RUNS,
    );
  });

  it("keeps plain prose as paragraphs of its lines", () => {
    const prose = fc
      .array(fc.constantFrom("Слово", "word", " ", "  ", "\t", ",", ".", "\n", "\n", "\n \n"), { maxLength: 40 })
      .map((pieces) => pieces.join(""));
    fc.assert(
      fc.property(prose, (text) => {
        const paragraphs = [];
        let lines = [];
        for (const line of `${text}\n`.split("\n")) {
          if (line.trim() !== "") lines.push(line.replace(/^[ \t]+/, ""));
          else if (lines.length > 0) paragraphs.push(lines.join("\n")), (lines = []);
        }
        const root = renderMarkdown(doc, doc.createElement("div"), text);
        const blocks = root.childNodes.flatMap((section) => section.childNodes);
        assert.deepEqual(blocks.map((p) => [p.localName, p.textContent]), paragraphs.map((p) => ["p", p]));
      }),
      RUNS,
    );
  });
});
