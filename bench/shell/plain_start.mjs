// The start as a user makes it, next to MiniBrowser: each program started without automation on
// the web app's address, timed from outside until its window first shows the page. Run it
// through bench/shell/run.sh (display, session bus, private home, private network).
//
// A loopback server on the service origin's port serves the web app's address (and MiniBrowser
// the same address) with the built-in offline page's bytes and one block of a colour found
// nowhere else, so the probe finds the service there and the page is the same for both.
// bench/shell/first_paint starts each program and watches its window through the X server's
// damage reports: the clock runs from just before the program is started until the window holds
// the block. Both programs share one private home, so the engine's caches (the shader cache
// among them) are warm for both alike after the unmeasured first starts.
import { spawn } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { createServer } from "node:http";
import { loadavg } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { setTimeout as sleep } from "node:timers/promises";
import { parseArgs } from "node:util";

import { privateHome, serviceOrigin, servicePort } from "../../tests/e2e/lib/program.mjs";
import { alive, endAll, tree } from "./processes.mjs";
import { environment, loadNote, ratioVerdict, saveResults, spread, summary, table } from "./report.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const { values: opts } = parseArgs({
  options: {
    build: { type: "string", default: join(here, "../../build") },
    runs: { type: "string", default: process.env.QUEVRA_BENCH_RUNS || "10" },
    results: { type: "string", default: join(here, "../results") },
    baseline: {
      type: "string",
      default: process.env.QUEVRA_BASELINE_BROWSER || "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser",
    },
  },
});
const build = resolve(opts.build);
const runs = Number(opts.runs);
const helper = join(build, "bench/shell/first_paint");
const pageFile = join(build, "frontend/dist/error.html");
const webApp = `${serviceOrigin}/chat`;
const subjects = {
  ours: [join(build, "quevra_desktop")],
  baseline: [opts.baseline, webApp],
};
for (const [name, path] of [
  ["program", subjects.ours[0]],
  ["baseline browser", subjects.baseline[0]],
  ["page file", pageFile],
  ["first-paint helper", helper],
]) {
  if (!existsSync(path)) {
    console.error(`missing ${name}: ${path}`);
    process.exit(2);
  }
}

// The block: a colour no built-in page uses, large enough that a partly drawn frame does not count.
const MARKER = "13f07a";
const MARKER_SIDE = 120;
const MARKER_PIXELS = MARKER_SIDE * (MARKER_SIDE - 20);
const page = readFileSync(pageFile, "utf8").replace(
  "<body>",
  `<body><div style="position:fixed;left:0;top:0;z-index:9;width:${MARKER_SIDE}px;` +
    `height:${MARKER_SIDE}px;background:#${MARKER}"></div>`,
);
if (!page.includes(MARKER)) {
  console.error(`${pageFile} has no <body> to put the block into`);
  process.exit(2);
}

const server = createServer((req, res) => {
  res.writeHead(200, { "content-type": "text/html; charset=utf-8", "cache-control": "no-store" });
  res.end(page);
});
try {
  await new Promise((ready, failed) => {
    server.once("error", failed);
    server.listen(servicePort, "127.0.0.1", ready);
  });
} catch (error) {
  console.error(`cannot serve the service origin's port ${servicePort}: ${error.message}`);
  process.exit(2);
}

const home = privateHome();
// The shader cache stays on: its files are what a user's second start finds.
const { MESA_SHADER_CACHE_DISABLE: _off, ...homeEnv } = home.env;
const env = { ...process.env, ...homeEnv };

// One start: the helper starts the program and reports; then the program's whole tree is ended.
async function once(name) {
  const child = spawn(helper, [MARKER, String(MARKER_PIXELS), "30000", ...subjects[name]], {
    env,
    stdio: ["ignore", "pipe", "pipe"],
  });
  let out = "";
  let err = "";
  child.stdout.on("data", (d) => (out += d));
  child.stderr.on("data", (d) => (err += d));
  const status = await new Promise((done) => child.on("exit", (code) => done(code)));
  const line = out.trim().split("\n").pop();
  if (status !== 0 || !line) {
    throw new Error(`${name}: the first-paint helper ended with ${status}: ${err.trim().slice(-2000)}`);
  }
  const result = JSON.parse(line);
  const procs = tree(result.pid);
  await endAll(procs);
  // A single-instance program must be gone before the next start, or that start is handed to it.
  for (let i = 0; i < 50 && procs.some(alive); i++) await sleep(100);
  return result;
}

const machine = environment();
const results = { ours: [], baseline: [] };
let requests = 0;
server.on("request", () => (requests += 1));
try {
  // Unmeasured: the first start of each fills the caches.
  await once("ours");
  await once("baseline");
  for (let i = 0; i < runs; i++) {
    const order = i % 2 === 0 ? ["ours", "baseline"] : ["baseline", "ours"];
    for (const name of order) {
      const r = await once(name);
      results[name].push(r);
      process.stderr.write(`  plain run ${i + 1}/${runs} ${name}: mapped ${r.mapped} ms, painted ${r.painted} ms\n`);
    }
  }
} finally {
  server.close();
  home.cleanup();
}

const rows = [];
const stats = {};
const row = (key, metric, f, limit) => {
  const o = summary(results.ours.map(f));
  const b = summary(results.baseline.map(f));
  const judged = limit ? ratioVerdict(o.median, b.median, limit) : { ratio: `${(o.median / b.median).toFixed(2)}x` };
  rows.push({
    metric,
    ours: spread(o, 0),
    baseline: spread(b, 0),
    ratio: judged.ratio,
    goal: limit ? `<= ${limit.toFixed(2)}x` : "(info)",
    verdict: judged.verdict ?? "",
  });
  stats[key] = { ours: o, baseline: b };
};
row("painted", "plain start -> first painted page (ms)", (r) => r.painted, 1.0);
row("mapped", "  start -> window mapped (ms)", (r) => r.mapped);
row("mappedToPainted", "  window mapped -> page painted (ms)", (r) => r.painted - r.mapped);
const size = (r) => (r ? `${r.width}x${r.height}` : "?");

const text = table(
  `Start-up as a user starts it: the program vs. MiniBrowser on the web app's address (${runs} runs each)`,
  rows,
  [
    "values: median [p25-p75] over the runs; ratio = ours / baseline of the medians.",
    `both start on ${webApp} (no --automation), served from loopback with the offline page's bytes`,
    `  and a ${MARKER_SIDE}x${MARKER_SIDE} block of #${MARKER}; the service is reachable, so the probe leaves the page alone.`,
    "painted: the first moment the window holds the block, seen from outside through the X server's",
    "  damage reports (bench/shell/first_paint); mapped: the program's first top-level window appears.",
    `windows: ours ${size(results.ours[0])}, baseline ${size(results.baseline[0])} (each at its own default size).`,
    "one warm-up start of each is not counted (shared private home: caches, shader cache included, warm for",
    `  both); the order alternates between runs; ${requests} page requests served.`,
    loadNote(machine),
  ],
);
console.log(text);
saveResults(opts.results, "shell_plain", text, { environment: machine, loadAfter: loadavg(), runs, stats, results });
