// The bridge between built-in pages and the program, measured in the real program on
// quevra://localhost/local.html through WebDriver's execute/async, with the page's own clock:
//  - small commands, 8,000 sequential calls (timed in batches of 400) and 1,000 concurrent calls
//    a round, next to the engine's bare round trip (a malformed message the bridge refuses on the
//    spot);
//  - a 2 MiB text file handed to the page by read_file, next to the page fetching the same bytes
//    with the engine's own loader from a loopback HTTP server.
// Run it through bench/bridge/run.sh (display, session bus, private home).
import { createServer } from "node:http";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { setTimeout as sleep } from "node:timers/promises";
import { parseArgs } from "node:util";

import { FolderPortal } from "../../tests/e2e/lib/folder_portal.mjs";
import { privateHome } from "../../tests/e2e/lib/program.mjs";
import { Driver } from "../../tests/e2e/lib/webdriver.mjs";
import { endSession } from "../shell/processes.mjs";
import {
  environment,
  fixed,
  loadNote,
  ratioVerdict,
  saveResults,
  spread,
  summary,
  table,
} from "../shell/report.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const { values: opts } = parseArgs({
  options: {
    build: { type: "string", default: join(here, "../../build") },
    calls: { type: "string", default: "8000" },
    // The page's clock steps by a whole millisecond: a batch of 400 calls of ~0.1 ms lasts ~40 ms
    // or more, so one step of the clock is at most 2.5 % of one sample, and the median over the
    // batches resolves a few microseconds per call.
    batch: { type: "string", default: "400" },
    concurrent: { type: "string", default: "1000" },
    rounds: { type: "string", default: process.env.QUEVRA_BENCH_ROUNDS || "5" },
    transfers: { type: "string", default: process.env.QUEVRA_BENCH_TRANSFERS || "15" },
    results: { type: "string", default: join(here, "../results") },
  },
});
const build = resolve(opts.build);
const binary = join(build, "quevra_desktop");
const CALLS = Number(opts.calls);
const BATCH = Number(opts.batch);
const CONCURRENT = Number(opts.concurrent);
const ROUNDS = Number(opts.rounds);
const TRANSFERS = Number(opts.transfers);
const PAGE = "quevra://localhost/local.html";
const pageScript = readFileSync(join(here, "page.js"), "utf8");
if (!existsSync(binary)) {
  console.error(`missing program: ${binary}`);
  process.exit(2);
}

// Text like a source file: quotes, backslashes, tabs and some Cyrillic, so the hand-over has
// characters to escape and multi-byte ones; exactly `bytes` long, valid UTF-8.
function sourceText(bytes) {
  const lines = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const line =
      i % 7 === 0
        ? `  // Проверка ${i}: значение "${i % 13}" передаётся дальше\n`
        : `  const item${i} = format("value ${i}", { path: "src\\\\module${i % 97}.ts", sep: "\\t" });\n`;
    lines.push(line);
    size += Buffer.byteLength(line);
  }
  let buffer = Buffer.from(lines.join(""));
  let cut = bytes;
  while ((buffer[cut] & 0xc0) === 0x80) cut--; // never split a character
  buffer = Buffer.concat([buffer.subarray(0, cut), Buffer.alloc(bytes - cut, 0x20)]);
  return buffer;
}

const home = privateHome();
const root = join(home.home, "project");
mkdirSync(root);
const files = {
  "small.txt": sourceText(1024),
  "medium.txt": sourceText(256 * 1024),
  "large.txt": sourceText(2 * 1024 * 1024),
};
const expect = {};
for (const [name, bytes] of Object.entries(files)) {
  writeFileSync(join(root, name), bytes);
  expect[name] = bytes.toString("utf8").length;
}

// The same files over loopback HTTP, from memory, readable from the built-in page's origin.
const server = createServer((req, res) => {
  const body = files[req.url.slice(1)];
  if (!body) {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, {
    "content-type": "text/plain; charset=utf-8",
    "content-length": body.length,
    "cache-control": "no-store",
    "access-control-allow-origin": "*",
  });
  res.end(body);
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const httpBase = `http://127.0.0.1:${server.address().port}`;

// The folder chooser is answered by the test desktop portal, as in the end-to-end tests.
const portal = await FolderPortal.start(home.home);
portal.answer(root);
const driver = await Driver.start({ env: { ...home.env, GTK_USE_PORTAL: "1" } });
let session;

async function page(job) {
  const answer = await session.call("POST", "/execute/async", { script: pageScript, args: [job] });
  if (answer && "error" in answer) throw new Error(`${job.what}: ${answer.error}`);
  return answer.value;
}

// Opens the project folder through the program's folder chooser.
async function openFolder() {
  await page({ what: "pick" });
  for (let i = 0; i < 50; i++) {
    await sleep(100);
    const outcome = await page({ what: "picked" });
    if (outcome) {
      return outcome.error ?? (outcome.value?.root === root ? null : `opened ${JSON.stringify(outcome.value)}`);
    }
  }
  return "the folder chooser did not answer";
}

const data = {
  environment: environment(),
  calls: CALLS,
  batch: BATCH,
  concurrent: CONCURRENT,
  rounds: ROUNDS,
  transfers: TRANSFERS,
};
try {
  session = await driver.session(binary);
  await session.call("POST", "/timeouts", { script: 600000 });
  // The program's own first load (the web app) can still be under way when the navigation comes,
  // and may cut it short: navigate again until the page is shown and its calls get through.
  data.navigations = 0;
  for (;;) {
    data.navigations += 1;
    await session.navigate(PAGE);
    const shown = (await session.url()) === PAGE && (await page({ what: "ready" }));
    if (shown) break;
    if (data.navigations === 5) throw new Error(`${PAGE} is not shown after 5 navigations`);
    await sleep(500);
  }
  data.clockStepMs = await page({ what: "clock" });

  // Small commands: rounds of sequential and concurrent calls, the kinds interleaved.
  const kinds = ["floor", "nameless", "is_visible", "list_dir", "fetch_page"];
  const sequentialKinds = [...kinds, "inner_size", "app_version", "floor_still", "is_visible_still"];
  data.small = Object.fromEntries(sequentialKinds.map((k) => [k, { sequential: [], concurrent: [] }]));
  for (let round = 0; round < ROUNDS; round++) {
    // "_still": the same calls with the page's endless animations paused, to show what they cost.
    const seq = await page({
      what: "sequential",
      kinds: sequentialKinds,
      count: CALLS,
      batch: BATCH,
      warmup: 100,
    });
    data.animations = seq.animations;
    for (const call of sequentialKinds) {
      data.small[call].sequential.push({ ...summary(seq[call].samples), total: seq[call].total });
    }
    for (const call of kinds) {
      const con = await page({ what: "concurrent", call, count: CONCURRENT });
      data.small[call].concurrent.push({ ...summary(con.samples), total: con.total });
    }
    process.stderr.write(`  small commands: round ${round + 1}/${ROUNDS} done\n`);
  }

  // The project folder, for read_file.
  const failure = await openFolder();
  data.folder = failure ? `not opened: ${failure}` : "opened through the folder chooser";

  if (data.folder.startsWith("opened")) {
    data.sameBytes = await page({ what: "sameText", path: "large.txt", url: `${httpBase}/large.txt` });
    data.transfer = {};
    const series = (key) => (data.transfer[key] ??= []);
    for (let i = 0; i < 2; i++) {
      // warm-up
      await page({ what: "readFile", path: "large.txt", expect: expect["large.txt"] });
      await page({ what: "fetchText", url: `${httpBase}/large.txt`, expect: expect["large.txt"] });
    }
    for (let i = 0; i < TRANSFERS; i++) {
      const order = i % 2 === 0 ? ["read", "fetch"] : ["fetch", "read"];
      for (const which of order) {
        if (which === "read") {
          series("read_large").push(
            await page({ what: "readFile", path: "large.txt", expect: expect["large.txt"] }),
          );
        } else {
          series("fetch_large").push(
            await page({ what: "fetchText", url: `${httpBase}/large.txt`, expect: expect["large.txt"] }),
          );
        }
      }
      series("read_medium").push(
        await page({ what: "readFile", path: "medium.txt", expect: expect["medium.txt"] }),
      );
      series("fetch_medium").push(
        await page({ what: "fetchText", url: `${httpBase}/medium.txt`, expect: expect["medium.txt"] }),
      );
      series("read_small").push(
        await page({ what: "readFile", path: "small.txt", expect: expect["small.txt"] }),
      );
      series("fetch_small").push(
        await page({ what: "fetchText", url: `${httpBase}/small.txt`, expect: expect["small.txt"] }),
      );
      const pages = await page({ what: "fetchPages", count: 410 });
      series("asset_pages").push(pages.ms);
      data.assetPagesChars = pages.chars;
    }
    process.stderr.write(`  hand-over: ${TRANSFERS} rounds done\n`);
  }
} finally {
  if (session) await endSession(driver, session);
  await driver.stop();
  portal.stop();
  server.close();
  home.cleanup();
}

// The table.
const rows = [];
const perRound = (call, mode, key) => summary(data.small[call][mode].map((r) => r[key]));
const compare = (metric, ours, baseline, digits, goal, ratio = ours.median / baseline.median) => {
  const row = {
    metric,
    ours: spread(ours, digits),
    baseline: spread(baseline, digits),
    ratio: `${ratio.toFixed(2)}x`,
    goal: "(info)",
  };
  if (goal) Object.assign(row, goal);
  rows.push(row);
};
// A sequential p50 against the floor's is taken round by round (the median of the rounds' ratios):
// the machine's load drifts between rounds more than the calls differ within one.
const pairedRatio = (call) =>
  summary(data.small[call].sequential.map((r, i) => r.median / data.small.floor.sequential[i].median)).median;
// An operation on the event-loop thread is judged against the floor; one on a worker has a
// thread hop to make and is judged by its time alone.
const FLOOR_LIMIT = 1.1;
for (const [call, label, onEventLoop] of [
  ["is_visible", "window.is_visible [main thread]", true],
  ["list_dir", "list_dir, refused [worker thread]", false],
]) {
  const seq = perRound(call, "sequential", "median");
  const floor = perRound("floor", "sequential", "median");
  const ratio = pairedRatio(call);
  compare(
    `${label}: sequential p50 (ms)`,
    seq,
    floor,
    4,
    onEventLoop
      ? { goal: `<= ${FLOOR_LIMIT.toFixed(2)}x`, verdict: ratio <= FLOOR_LIMIT ? "PASS" : "FAIL" }
      : { goal: "< 0.5 ms", verdict: seq.median < 0.5 ? "PASS" : "FAIL" },
    ratio,
  );
  compare(
    `${label}: sequential p95 (ms)`,
    perRound(call, "sequential", "p95"),
    perRound("floor", "sequential", "p95"),
    4,
  );
  compare(
    `${label}: concurrent p50 (ms)`,
    perRound(call, "concurrent", "median"),
    perRound("floor", "concurrent", "median"),
    1,
  );
  compare(
    `${label}: concurrent p95 (ms)`,
    perRound(call, "concurrent", "p95"),
    perRound("floor", "concurrent", "p95"),
    1,
  );
  compare(
    `${label}: concurrent, all answered (ms)`,
    perRound(call, "concurrent", "total"),
    perRound("floor", "concurrent", "total"),
    1,
  );
}
for (const [call, label] of [
  ["inner_size", "window.inner_size [main thread]: sequential p50 (ms)"],
  ["app_version", "app.version [main thread]: sequential p50 (ms)"],
]) {
  const ratio = pairedRatio(call);
  compare(
    label,
    perRound(call, "sequential", "median"),
    perRound("floor", "sequential", "median"),
    4,
    { goal: `<= ${FLOOR_LIMIT.toFixed(2)}x`, verdict: ratio <= FLOOR_LIMIT ? "PASS" : "FAIL" },
    ratio,
  );
}
compare(
  "  call-shaped message without a command, refused: seq p50 (ms)",
  perRound("nameless", "sequential", "median"),
  perRound("floor", "sequential", "median"),
  4,
  null,
  pairedRatio("nameless"),
);
compare(
  "  window.is_visible, animations paused: seq p50 (ms)",
  perRound("is_visible_still", "sequential", "median"),
  perRound("floor_still", "sequential", "median"),
  4,
);
compare(
  "  small built-in page fetch: sequential p50 (ms)",
  perRound("fetch_page", "sequential", "median"),
  perRound("floor", "sequential", "median"),
  4,
);

const notes = [
  `small commands: ${ROUNDS} rounds of ${CALLS} sequential and ${CONCURRENT} concurrent calls of each kind; values`,
  "  are the median [p25-p75] of the rounds' results; ratio = ours / baseline of those medians, except",
  "  for a sequential p50 against the floor's: the median of the rounds' own ratios (load drifts between rounds).",
  "  sequential batches of the kinds are interleaved, in orders where each kind follows every other kind",
  "  equally often, so that all meet the same load and none alone inherits what one other leaves behind.",
  `  the page clock steps by ${fixed(data.clockStepMs, 3)} ms, so sequential calls are timed in batches of ${BATCH}`,
  `  (one step is ${fixed((100 * data.clockStepMs) / (BATCH * perRound("floor", "sequential", "median").median), 1)} % of a floor sample at its median): p50/p95 are over`,
  `  the ${CALLS / BATCH} batch means of a round; concurrent calls are timed one by one.`,
  "  baseline: the engine's own reply round trip (a malformed message, which the bridge refuses without",
  "  any work): the floor any command can reach through this channel.",
  `  "animations paused": the page's ${data.animations} endless animations paused during those batches, both columns.`,
];
const t = data.transfer;
if (t && t.read_large?.length) {
  const read = summary(t.read_large);
  const fetched = summary(t.fetch_large);
  const judged = ratioVerdict(read.median, fetched.median, 3);
  compare("2 MiB text to the page: read_file vs fetch (ms)", read, fetched, 1, {
    goal: "<= 3.00x",
    verdict: judged.verdict,
  });
  compare("  256 KiB text: read_file vs fetch (ms)", summary(t.read_medium), summary(t.fetch_medium), 1);
  compare("  1 KiB text: read_file vs fetch (ms)", summary(t.read_small), summary(t.fetch_small), 1);
  rows.push({
    metric: `  asset origin: 410 page fetches at once, ${(data.assetPagesChars / 1048576).toFixed(2)} MiB (ms)`,
    baseline: spread(summary(t.asset_pages), 1),
    goal: "(info)",
  });
  notes.push(
    `2 MiB: ${TRANSFERS} transfers of each, alternating, after 2 unmeasured; the file is exactly 2 MiB (the read`,
    "  limit) of source-like text with quotes, backslashes, tabs and Cyrillic; the time runs from the call",
    "  until the page holds the whole string.",
    `  baseline: the same bytes (${data.sameBytes ? "checked equal" : "NOT equal"}) fetched by the page, with the engine's own loader,`,
    "  from a loopback HTTP server. The local asset origin serves only the built-in pages of a few KiB, so",
    "  it cannot hand over one 2 MiB body; 410 concurrent fetches of one page add up to 2 MiB and are",
    "  shown for reference only: their time is per-request overhead, not the cost of moving 2 MiB.",
    `  project folder: ${data.folder}.`,
  );
} else {
  rows.push({
    metric: "2 MiB text to the page: read_file vs fetch (ms)",
    ours: "n/a",
    baseline: "n/a",
    goal: "<= 3.00x",
    verdict: "NOT MEASURED",
  });
  notes.push(
    t
      ? "2 MiB hand-over: no transfers were asked for (QUEVRA_BENCH_TRANSFERS=0)."
      : `2 MiB hand-over: project folder ${data.folder}; read_file needs an open folder.`,
  );
}
notes.push(`navigations to the page until it was shown with a working bridge: ${data.navigations}.`);
notes.push(loadNote(data.environment));
data.loadAfter = loadavg();

const text = table(
  "Bridge: built-in page <-> program, timed in the page (quevra://localhost/local.html)",
  rows,
  notes,
);
console.log(text);
saveResults(opts.results, "bridge", text, data);
