// The Local Projects page's agent streaming a long reply, in the real program: a user's message,
// the gateway's answer of 1 MB (20,000 deltas) or 2 MB (40,000 deltas) of text as one server-sent
// event stream, the growing text in the agent's bubble, the turn's end. Next to it, in the same
// page and run, the page's stream parser alone on the same chunks; and the time to the first
// paint next to the page's frame interval. Then a reply in Markdown of 1 MB with 200 code blocks
// (and of 2 MB with 400) against the same 1 MB shown as plain text.
// Run it through bench/agent_stream/run.sh (display, session bus, private home).
import { spawnSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { loadavg } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";

import { FolderPortal } from "../../tests/e2e/lib/folder_portal.mjs";
import { gatewayOrigin, gatewayPort, sse } from "../../tests/e2e/lib/gateway.mjs";
import { privateHome } from "../../tests/e2e/lib/program.mjs";
import { Driver } from "../../tests/e2e/lib/webdriver.mjs";
import { random, sourceLines } from "../local_page/texts.js";
import { endSession } from "../shell/processes.mjs";
import { environment, fixed, loadNote, ratioVerdict, saveResults, spread, summary, table } from "../shell/report.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const { values: opts } = parseArgs({
  options: {
    build: { type: "string", default: join(here, "../../build") },
    rounds: { type: "string", default: process.env.QUEVRA_BENCH_ROUNDS || "5" },
    results: { type: "string", default: join(here, "../results") },
  },
});
const binary = join(resolve(opts.build), "quevra_desktop");
const ROUNDS = Number(opts.rounds);
const PAGE = "quevra://localhost/local.html";
const ENTER = "\uE007";
const FRAMES = 30;
const DELTA_BYTES = 50; // of text in each delta: 1 MB is 20,000 of them
const SIZES = { "1 MB": 20000, "2 MB": 40000 };
// Markdown replies: their code blocks, one section each.
const MARKDOWN = { "1 MB": 200, "2 MB": 400 };
const md = (size) => `Markdown ${size}`;
const PLAIN = "Markdown 1 MB as plain text";

// The page's entry, bundled for the page.
const bundled = spawnSync(
  "esbuild",
  [join(here, "page_entry.js"), "--bundle", "--format=iife", "--global-name=agentStreamBench", "--log-level=warning"],
  { encoding: "utf8" },
);
if (bundled.status !== 0) throw new Error(`esbuild: ${bundled.stderr}`);
const pageScript = `${bundled.stdout}
const [job, finished] = arguments;
Promise.resolve().then(() => agentStreamBench.run(job)).then(
  (value) => finished({ value }),
  (error) => finished({ error: String(error) + (error && error.stack ? " at " + error.stack : "") }));`;

// A reply of `count` deltas of prose and code words, Cyrillic among them, each DELTA_BYTES of
// UTF-8: the stream, and the length of its text as the page counts it.
function reply(count, seed) {
  const next = random(seed);
  const words = ["агент", "читает", "файл", "проекта", "и", "отвечает", "const", "value", "=", "compute(x);", "return", "ответ", "строка"];
  const deltas = [];
  let length = 0;
  for (let i = 0; i < count; i++) {
    let text = "";
    for (;;) {
      const word = words[Math.floor(next() * words.length)] + (next() < 0.1 ? "\n" : " ");
      if (Buffer.byteLength(text + word) > DELTA_BYTES) break;
      text += word;
    }
    text += ".".repeat(DELTA_BYTES - Buffer.byteLength(text));
    length += text.length;
    deltas.push(sse.text(text));
  }
  return { body: Buffer.from(deltas.join("") + sse.done), length, text: deltas.map(deltaText).join("") };
}
const deltaText = (event) => JSON.parse(event.slice("data: ".length)).choices[0].delta.content;

// `text` streamed in deltas of DELTA_BYTES of UTF-8 (none cut inside a character).
function streamOf(text) {
  const deltas = [];
  let piece = "";
  let bytes = 0;
  for (const char of text) {
    const size = Buffer.byteLength(char);
    if (bytes + size > DELTA_BYTES) {
      deltas.push(sse.text(piece));
      piece = "";
      bytes = 0;
    }
    piece += char;
    bytes += size;
  }
  if (piece) deltas.push(sse.text(piece));
  return { body: Buffer.from(deltas.join("") + sse.done), length: text.length, text };
}

// A reply in Markdown as models write them: `sections` sections of about 5 KB, each a heading,
// prose with emphasis, code spans and a link, a list, a code block of some 2.5 KB, every tenth a
// small table.
function markdownText(sections, seed) {
  const next = random(seed);
  const pick = (list) => list[Math.floor(next() * list.length)];
  const words = ["агент", "читает", "файл", "проекта", "и", "отвечает", "функция", "значение", "returns", "the", "value", "ответ"];
  const sentence = () => {
    let text = "";
    for (let i = 0; i < 14; i++) {
      const word = pick(words);
      const r = next();
      text += r < 0.08 ? `**${word}**` : r < 0.14 ? `*${word}*` : r < 0.2 ? `\`${word}()\`` : word;
      text += " ";
    }
    return `${text.trim()}.`;
  };
  const parts = [];
  for (let s = 0; s < sections; s++) {
    parts.push(`## Шаг ${s + 1}: ${pick(words)} ${pick(words)}\n`);
    for (let p = 0; p < 3; p++) parts.push(`${sentence()} ${sentence()}\n${sentence()} См. [документацию](https://docs.example/${s}/${p}).\n`);
    parts.push(Array.from({ length: 4 }, (_, i) => `${i + 1}. ${sentence()}`).join("\n") + "\n");
    if (s % 10 === 0) {
      const rows = Array.from({ length: 5 }, (_, i) => `| src/file_${s}_${i}.js | ${Math.floor(next() * 999)} | \`ok\` |`);
      parts.push(["| Файл | Строк | Статус |", "|:--|--:|:-:|", ...rows].join("\n") + "\n");
    }
    const code = sourceLines(60, seed * 1000 + s, `v${s}_`).join("\n");
    parts.push(`\`\`\`js\n${code}\n\`\`\`\n`);
    parts.push(`> ${sentence()}\n`);
  }
  return parts.join("\n");
}

const replies = Object.fromEntries(Object.entries(SIZES).map(([size, count], i) => [size, reply(count, i + 1)]));
for (const [size, sections] of Object.entries(MARKDOWN)) {
  // The 2 MB text continues the 1 MB one, so that the two differ only in length.
  replies[md(size)] = streamOf(markdownText(sections, 7));
}
// The same 1 MB inside a fence of five backticks, which no fence of the text closes: the page shows
// it as it is, in one plain block.
replies[PLAIN] = streamOf(`\`\`\`\`\`\n${replies[md("1 MB")].text}\n\`\`\`\`\``);

// The gateway: the whole stream in one write, so that the network is not what the page waits on.
const gateway = { requests: 0, body: null };
const server = createServer(async (req, res) => {
  res.setHeader("Access-Control-Allow-Origin", req.headers.origin ?? "*");
  res.setHeader("Access-Control-Allow-Headers", "Authorization, Content-Type");
  res.setHeader("Access-Control-Allow-Methods", "POST");
  if (req.method === "OPTIONS") return res.writeHead(204).end();
  for await (const _ of req);
  // A gateway without a models list: the page offers its default model, as it does then.
  if (req.method !== "POST") return res.writeHead(404).end();
  gateway.requests++;
  res.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-cache" });
  res.end(gateway.body);
});
await new Promise((resolve, reject) => server.once("error", reject).listen(gatewayPort, "127.0.0.1", resolve));

const home = privateHome();
const project = join(home.home, "project");
mkdirSync(project);
writeFileSync(join(project, "README.md"), "# Проект\n");
const data = { environment: environment(), rounds: ROUNDS, deltaBytes: DELTA_BYTES, turns: {} };
for (const kind of Object.keys(replies)) data.turns[kind] = [];

spawnSync("gnome-keyring-daemon", ["--unlock", "--components=secrets"], {
  input: "bench",
  env: { ...process.env, ...home.env },
  stdio: ["pipe", "ignore", "ignore"],
});
const portal = await FolderPortal.start(home.home);
const driver = await Driver.start({ env: { ...home.env, GTK_USE_PORTAL: "1" } });
let s;
async function page(job) {
  const answer = await s.call("POST", "/execute/async", { script: pageScript, args: [job] });
  if (answer && "error" in answer) throw new Error(`${job.what}: ${answer.error}`);
  return answer.value;
}
const started = () => s.waitFor(() => s.execute(() => !document.querySelector(".frame[aria-busy]")), { what: "start-up" });

// One turn on a fresh page, with the folder open in a new session.
async function turn(size) {
  const { body, length, text } = replies[size];
  gateway.body = body;
  const asked = gateway.requests;
  await s.execute(() => localStorage.clear());
  await s.navigate(PAGE);
  await started();
  portal.answer(project);
  await s.click("#btnOpen");
  await s.waitFor(() => s.execute(() => !document.getElementById("input").disabled), { what: "the folder" });
  const { gaps } = await page({ what: "watch", expected: length, text, frames: FRAMES });
  await s.type("#input", `Напиши длинный ответ${ENTER}`);
  const measured = await page({ what: "result" });
  const parser = await page({ what: "parser", runs: 3 });
  const layout = await page({ what: "layout" });
  if (gateway.requests !== asked + 1) throw new Error(`${gateway.requests - asked} requests in one turn`);
  const { delivery } = await page({ what: "delivery", url: `${gatewayOrigin}/v1/chat/completions` });
  return {
    ...measured,
    frame: summary(gaps).median,
    parser: parser.times,
    layout: layout.whole,
    blocks: layout.blocks,
    textLength: length,
    deliveryAlone: delivery,
  };
}

try {
  s = await driver.session(binary);
  await s.call("POST", "/timeouts", { script: 120000 });
  await s.navigate(PAGE);
  await started();
  await s.invoke("set_api_key", { apiKey: "k", baseUrl: "" });
  for (let r = 0; r < ROUNDS; r++) {
    for (const kind of Object.keys(replies)) data.turns[kind].push(await turn(kind));
    process.stderr.write(`  round ${r + 1} of ${ROUNDS} done\n`);
  }
  // The last turn's page has the folder open and its session stored.
  data.sessions = await page({ what: "sessions", long: 400, answerBytes: 1e6, rounds: 2 * ROUNDS });
} finally {
  if (s) await endSession(driver, s);
  await driver.stop();
  portal.stop();
  server.closeAllConnections();
  server.close();
  home.cleanup();
}

// The table.
const of = (size, key) => summary(data.turns[size].map((t) => t[key]));
const coldParser = (size) => summary(data.turns[size].map((t) => t.parser[0]));
const warmParser = (size) => summary(data.turns[size].flatMap((t) => t.parser.slice(1)));
const frame = summary(Object.values(data.turns).flatMap((turns) => turns.map((t) => t.frame)));
const rows = [];
for (const size of Object.keys(SIZES)) {
  const ours = of(size, "stream");
  const baseline = coldParser(size);
  const chunks = summary(data.turns[size].map((t) => t.chunks)).median;
  const bytes = data.turns[size][0].bytes;
  rows.push({
    metric: `${size} reply, ${SIZES[size].toLocaleString("en")} deltas: first byte to final text painted (ms)`,
    ours: spread(ours, 1),
    baseline: spread(baseline, 1),
    ...ratioVerdict(ours.median, baseline.median, 2),
    goal: "<= 2x parser",
  });
  rows.push({
    metric: "  of which: to the whole text set and laid out in the bubble (ms)",
    ours: spread(summary(data.turns[size].map((t) => t.steps.finalText)), 1),
    goal: "(info)",
  });
  rows.push({ metric: "  the parser alone, warm (ms)", baseline: spread(warmParser(size), 1), goal: "(info)" });
  {
    // What the page cannot go below: the stream's delivery through the engine, and the parsing.
    const alone = of(size, "deliveryAlone");
    const floor = summary(data.turns[size].map((t) => t.deliveryAlone + t.parser[0]));
    rows.push({ metric: "  (floor) the same stream read by a reader doing nothing else, first to last chunk (ms)", baseline: spread(alone, 1), goal: "(info)" });
    rows.push({
      metric: "  (floor) against that delivery plus the parser alone (ms)",
      ours: spread(ours, 1),
      baseline: spread(floor, 1),
      ratio: `${fixed(ours.median / floor.median, 2)}x`,
      goal: "(info)",
    });
  }
  rows.push({
    metric: "  (reference) the engine laying out that text once in a new bubble (ms)",
    baseline: spread(of(size, "layout"), 1),
    goal: "(info)",
  });
  rows.push({
    metric: "  (reference) the same in 16 KB blocks, off-screen ones skipped (ms)",
    baseline: spread(of(size, "blocks"), 1),
    goal: "(info)",
  });
  rows.push({
    metric: "  longest task during the turn (ms)",
    ours: spread(of(size, "longest"), 1),
    goal: "<= 50 ms",
    verdict: of(size, "longest").median <= 50 ? "PASS" : "FAIL",
  });
  rows.push({ metric: "  send to the turn's end, wall (ms)", ours: spread(of(size, "wall"), 1), goal: "(info)" });
  rows.push({ metric: "  send to the first byte (ms)", ours: spread(of(size, "sendToFirstChunk"), 1), goal: "(info)" });
  rows.push({
    metric: `  first to last chunk handed on, ${chunks} chunks (median) of ${fixed(bytes / 1e6, 2)} MB (ms)`,
    ours: spread(of(size, "delivery"), 1),
    goal: "(info)",
  });
}
const [one, two] = Object.keys(SIZES);
rows.push({
  metric: `${two} / ${one}: first byte to final text painted`,
  ours: `${fixed(of(two, "stream").median / of(one, "stream").median, 2)}x`,
  baseline: `${fixed(coldParser(two).median / coldParser(one).median, 2)}x`,
  goal: "<= 2.3x",
  verdict: of(two, "stream").median / of(one, "stream").median <= 2.3 ? "PASS" : "FAIL",
});
for (const size of Object.keys(SIZES)) {
  rows.push({
    metric: `${size} reply: first byte to first text painted (ms)`,
    ours: spread(of(size, "firstPaint"), 1),
    baseline: spread(frame, 1),
    ...ratioVerdict(of(size, "firstPaint").median, frame.median, 1),
    goal: "<= 1 frame",
  });
}
{
  const sessions = data.sessions;
  const short = summary(sessions.times.short);
  const long = summary(sessions.times.long);
  rows.push({
    metric: "a stored 400-message session (tool calls, a 1 MB answer) opened, click to laid out (ms), against a 4-message one",
    ours: spread(long, 1),
    baseline: spread(short, 1),
    ...ratioVerdict(long.median, short.median, 2),
    goal: "<= 2x",
  });
  const wholeShort = summary(sessions.whole.short);
  const wholeLong = summary(sessions.whole.long);
  rows.push({
    metric: "  click to the whole conversation in the column (ms), against the 4-message one",
    ours: spread(wholeLong, 1),
    baseline: spread(wholeShort, 1),
    ratio: `${(wholeLong.median / wholeShort.median).toFixed(2)}x`,
    goal: "(info)",
  });
  rows.push({
    metric: `  longest task (ms); ${sessions.shown} messages shown, the answer whole: ${sessions.lastWhole}`,
    ours: fixed(sessions.longest, 1),
    goal: "<= 50 ms",
    verdict: sessions.longest <= 50 ? "PASS" : "FAIL",
  });
}
{
  const mbOf = (kind) => fixed(Buffer.byteLength(replies[kind].text) / 1e6, 2);
  const one = of(md("1 MB"), "stream");
  const two = of(md("2 MB"), "stream");
  const plain = of(PLAIN, "stream");
  rows.push({
    metric: `Markdown reply of ${mbOf(md("1 MB"))} MB, ${MARKDOWN["1 MB"]} code blocks: first byte to final text painted (ms), against the same shown plain`,
    ours: spread(one, 1),
    baseline: spread(plain, 1),
    ...ratioVerdict(one.median, plain.median, 1.5),
    goal: "<= 1.5x plain",
  });
  for (const kind of [md("1 MB"), PLAIN, md("2 MB")]) {
    const longest = of(kind, "longest");
    rows.push({
      metric: `  longest task during the turn, ${kind} (ms)`,
      ours: spread(longest, 1),
      goal: "<= 50 ms",
      verdict: longest.median <= 50 ? "PASS" : "FAIL",
    });
  }
  rows.push({
    metric: `Markdown reply of ${mbOf(md("2 MB"))} MB, ${MARKDOWN["2 MB"]} code blocks, against the one of ${mbOf(md("1 MB"))} MB: first byte to final text painted (ms)`,
    ours: spread(two, 1),
    baseline: spread(one, 1),
    ...ratioVerdict(two.median, one.median, 2.4),
    goal: "<= 2.4x (linear)",
  });
}
rows.push({ metric: `(reference) frame interval: median gap of ${FRAMES} frames before each turn (ms)`, baseline: spread(frame, 1), goal: "(info)" });

const notes = [
  `${ROUNDS} turns of each size, each on a freshly loaded page with a new session; values are the`,
  "  median [p25-p75]; ratio = ours / baseline of the medians.",
  `reply: text of ${DELTA_BYTES} UTF-8 bytes a delta (words, some Cyrillic, some line breaks), one`,
  "  server-sent event per delta, then [DONE]; the loopback gateway writes the whole stream at once.",
  "ours: the real turn. The page's fetch is wrapped so the body reaches the agent through a reader",
  "  that notes when each chunk is handed on; from the first chunk to the first animation frame",
  "  callback after the bubble reaches the reply's full length (the page lays the text out as it",
  "  scrolls to it, so this is the frame that paints it). This is wall time on the page's main",
  "  thread, waits for chunks included; with the gateway writing at once those are short.",
  "baseline: the page's StreamParser (push per chunk, result at the end) on the very chunks that turn",
  "  received, in the same page right after it, in a freshly evaluated copy of its code (cold, as the",
  "  page's own parser is in the first turn after loading); 'warm' is its next two runs.",
  "floor: after the turn, the same stream asked for once more and read through the same wrapped",
  "  fetch by a reader that does nothing with it: how long the engine takes to hand it over, which",
  "  the parser baseline leaves out; against it, that delivery and the cold parser added up.",
  "first paint: from the first chunk to the first animation frame callback after the bubble's",
  "  first text; judged against the page's frame interval measured just before each turn.",
  "references: the engine alone showing the whole reply, set once into a new agent bubble in the",
  "  emptied column and scrolled to, as the page does: as one text, and cut at line ends into blocks",
  "  of about 16 KB with content-visibility: auto (what the page's bubble could do).",
  "longest task: the longest gap in a chain of zero-delay timers run alongside (a task with its",
  "  rendering, plus the timers' clamp of up to 4 ms).",
  "sessions: two stored sessions of the opened folder, a 4-message one and one of 400 messages",
  "  (user tasks, read_file calls and their answers, short replies, a 1 MB answer last), opened",
  "  in turns by a click on the row, until the column is laid out (the page puts a long one back",
  "  from its end, the earlier messages in short tasks after the click), and until it holds the",
  "  whole conversation (first opening of each excepted: it counts what the whole is).",
  "Markdown: sections of a heading, three paragraphs (emphasis, code spans, a link), a numbered",
  "  list, a code block of 60 source-like lines, a quote, every tenth a table; the 2 MB reply goes on",
  "  from the 1 MB one. 'Shown plain' is the same 1 MB inside one fence of five backticks: the page",
  "  shows it as it is, in one block of 16 KB parts, as answers were shown before they were read as",
  "  Markdown. Each in the same deltas of 50 bytes, one turn each per round.",
  "'painted' (every reply, each read as Markdown): the frame after the bubble shows what the page's",
  "  renderer gives for the whole reply: as many sections, and the last one's text as long (the page",
  "  reads the newest section; one finished away from the view holds its text until it comes near",
  "  it). After the turn each section is checked to show its text read, or to hold it as it is.",
  `frames: in ${Object.values(data.turns).flat().filter((t) => t.noFrames).length} turns a frame did not come within 200 ms of a change;`,
  "  there \"painted\" is when the text was set and laid out.",
  "wall: from the Enter that sends the message to the stop control hiding at the turn's end.",
  loadNote(data.environment),
];
data.loadAfter = loadavg();
const text = table("Local Projects page: the agent streaming a long reply (quevra://localhost/local.html)", rows, notes);
console.log(text);
saveResults(opts.results, "agent_stream", text, data);
