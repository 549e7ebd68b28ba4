// Start-up time and memory of the program showing its offline page, next to the WebKitGTK sample
// browser showing the same page file, both started and driven the same way through
// WebKitWebDriver. Run it through bench/shell/run.sh (display, session bus, private home).
//
// Start-up: from just before the WebDriver session is requested (WebKitWebDriver then starts the
// program) until the page's load event, as the page itself records it
// (performance.timing.loadEventEnd, wall clock). The program, like the sample browser, is told to
// open the page by a WebDriver navigation right after its window exists. Measured twice: with
// the service reachable (a loopback server on the service origin's port, serving the same page),
// which is the usual start, and offline (nothing there), where the program's start-up probe puts
// the offline page into the window by itself while the session's navigation is under way.
// Memory: PSS (and RSS) from /proc/PID/smaps_rollup, summed over the program and every process
// below it (network, web and any other helper process), with both windows at the same size,
// after the page has settled.
import { existsSync, readFileSync } from "node:fs";
import { createServer as createHttpServer } from "node:http";
import { createServer } from "node:net";
import { loadavg } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { setTimeout as sleep } from "node:timers/promises";
import { parseArgs } from "node:util";

import { privateHome, servicePort } from "../../tests/e2e/lib/program.mjs";
import { Driver } from "../../tests/e2e/lib/webdriver.mjs";
import { alive, children, endAll, memory, tree } from "./processes.mjs";
import { environment, loadNote, ratioVerdict, saveResults, spread, summary, table } from "./report.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const { values: opts } = parseArgs({
  options: {
    build: { type: "string", default: join(here, "../../build") },
    runs: { type: "string", default: process.env.QUEVRA_BENCH_RUNS || "10" },
    settle: { type: "string", default: "3000" },
    results: { type: "string", default: join(here, "../results") },
    baseline: {
      type: "string",
      default: process.env.QUEVRA_BASELINE_BROWSER || "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser",
    },
  },
});

const build = resolve(opts.build);
const runs = Number(opts.runs);
const settleMs = Number(opts.settle);
const pageFile = join(build, "frontend/dist/error.html");
const MiB = 1024; // smaps values are KiB

const subjects = {
  ours: { binary: join(build, "quevra_desktop"), url: "quevra://localhost/error.html" },
  baseline: { binary: opts.baseline, url: pathToFileURL(pageFile).href },
};
for (const [name, path] of [
  ["program", subjects.ours.binary],
  ["baseline browser", subjects.baseline.binary],
  ["page file", pageFile],
]) {
  if (!existsSync(path)) {
    console.error(`missing ${name}: ${path}`);
    process.exit(2);
  }
}

// Offline, nothing should answer at the service origin. A server on that port (another test, say)
// would change what is measured.
async function portTaken(port) {
  return new Promise((done) => {
    const probe = createServer();
    probe.once("error", () => done(true));
    probe.listen(port, "127.0.0.1", () => probe.close(() => done(false)));
  });
}
const serviceTaken = await portTaken(servicePort);

// The service stand-in: every address answers with the page both programs are shown.
const pageBytes = readFileSync(pageFile);
async function startService() {
  const server = createHttpServer((req, res) => {
    res.writeHead(200, { "content-type": "text/html; charset=utf-8", "cache-control": "no-store" });
    res.end(pageBytes);
  });
  await new Promise((ready, failed) => {
    server.once("error", failed);
    server.listen(servicePort, "127.0.0.1", ready);
  });
  return server;
}

const home = privateHome();
// The shader cache stays on, in the home both programs share: after the unmeasured first starts
// it is warm for both alike, as it is for a user's every start but the first.
const { MESA_SHADER_CACHE_DISABLE: _off, ...homeEnv } = home.env;
const driver = await Driver.start({ env: homeEnv });

// Every process of one start, so that none outlives it.
class Started {
  constructor() {
    this.procs = new Map();
  }
  add(pid) {
    for (const p of tree(pid)) this.procs.set(`${p.pid}:${p.start}`, p);
  }
  async end(root) {
    for (let i = 0; i < 50 && root && alive(root); i++) await sleep(100);
    await endAll([...this.procs.values()]);
  }
}

function programPid(binary) {
  const mine = children(driver.child.pid).filter((p) => {
    try {
      return readFileSync(`/proc/${p.pid}/cmdline`, "utf8").split("\0")[0] === binary;
    } catch {
      return false;
    }
  });
  return mine.length ? mine[mine.length - 1].pid : null;
}

function webProcesses(pid) {
  return tree(pid)
    .filter((p) => p.name.startsWith("WebKitWebProces"))
    .map((p) => `${p.pid}:${p.start}`);
}

function pageFacts() {
  const entry = performance.getEntriesByType("navigation")[0];
  return {
    title: document.title,
    url: location.href,
    load: performance.timing.loadEventEnd,
    navigationStart: performance.timing.navigationStart,
    // Milestones of the page's own load, in ms after its navigation started.
    responseEnd: entry ? entry.responseEnd : null,
  };
}

// One start: session, navigation to the page, memory once settled (unless `timeOnly`), end.
async function once(name, windowSize, timeOnly = false) {
  const subject = subjects[name];
  const t0 = Date.now();
  const s = await driver.session(subject.binary);
  const sessionReady = Date.now() - t0;
  const pid = programPid(subject.binary);
  if (pid === null) throw new Error(`${name}: no program process under WebKitWebDriver`);
  const started = new Started();
  const root = tree(pid)[0];
  try {
    started.add(pid);
    const before = webProcesses(pid);
    // A navigation that a load already under way cuts short is repeated; the clock keeps running
    // until the page is really there, and the repeats are counted.
    const shown = (p) => p.url === subject.url && p.load > 0;
    let page;
    let navigations = 0;
    let cutShort = null; // what the first navigation left, when it had to be repeated
    do {
      navigations += 1;
      await s.navigate(subject.url);
      page = await s.execute(pageFacts);
      if (!shown(page) && !cutShort) cutShort = { ...page, at: Date.now() - t0 };
    } while (!shown(page) && navigations < 3);
    const after = webProcesses(pid);
    if (!shown(page)) throw new Error(`${name}: the page did not load: ${JSON.stringify(page)}`);
    const size = windowSize ?? (await s.rect());
    const samples = [];
    if (!timeOnly) {
      await s.setRect({ width: size.width, height: size.height });
      await sleep(settleMs);
      for (let i = 0; i < 3; i++) {
        if (i) await sleep(500);
        samples.push(memory(pid));
      }
      samples.sort((a, b) => a.pss - b.pss);
    }
    started.add(pid);
    return {
      startup: page.load - t0,
      sessionReady,
      navigateToLoad: page.load - (t0 + sessionReady),
      pageLoad: page.load - page.navigationStart,
      navigations,
      cutShort,
      responseEnd: page.responseEnd,
      // A web process that shows the page but was not there before the navigation: started for it.
      webProcessBefore: before.length,
      newWebProcess: after.some((p) => !before.includes(p)),
      title: page.title,
      size: { width: size.width, height: size.height },
      memory: samples[1] ?? null,
    };
  } finally {
    await s.end().catch(() => {});
    await started.end(root);
  }
}

// The bytes the program serves for its offline page must be the file the baseline shows.
async function samePage() {
  const s = await driver.session(subjects.ours.binary);
  const pid = programPid(subjects.ours.binary);
  const started = new Started();
  const root = pid ? tree(pid)[0] : null;
  try {
    if (pid) started.add(pid);
    await s.navigate(subjects.ours.url);
    const served = await s.execute(() => fetch("/error.html").then((r) => r.text()));
    return served === readFileSync(pageFile, "utf8");
  } finally {
    await s.end().catch(() => {});
    await started.end(root);
  }
}

const machine = environment();
const results = { ours: [], baseline: [] };
const reachable = { ours: [], baseline: [] };
let identical;
let service = null;
try {
  identical = await samePage();
  // The program's own window size is the size both are measured at.
  const warm = await once("ours");
  const windowSize = warm.size;
  await once("baseline", windowSize);
  for (let i = 0; i < runs; i++) {
    // Alternating the order spreads any drift of the machine evenly over both.
    const order = i % 2 === 0 ? ["ours", "baseline"] : ["baseline", "ours"];
    for (const name of order) {
      const r = await once(name, windowSize);
      results[name].push(r);
      process.stderr.write(
        `  run ${i + 1}/${runs} offline ${name}: ${r.startup} ms, PSS ${(r.memory.pss / MiB).toFixed(1)} MiB\n`,
      );
    }
  }
  if (!serviceTaken) {
    service = await startService();
    await once("ours", windowSize, true);
    for (let i = 0; i < runs; i++) {
      const order = i % 2 === 0 ? ["ours", "baseline"] : ["baseline", "ours"];
      for (const name of order) {
        const r = await once(name, windowSize, true);
        reachable[name].push(r);
        process.stderr.write(`  run ${i + 1}/${runs} service reachable ${name}: ${r.startup} ms\n`);
      }
    }
  }
} finally {
  service?.close();
  await driver.stop();
  home.cleanup();
}

const rows = [];
const row = (metric, f, digits, limit, from = results) => {
  const o = summary(from.ours.map(f));
  const b = summary(from.baseline.map(f));
  const judged = limit
    ? ratioVerdict(o.median, b.median, limit)
    : { ratio: `${(o.median / b.median).toFixed(2)}x` };
  rows.push({
    metric,
    ours: spread(o, digits),
    baseline: spread(b, digits),
    ratio: judged.ratio,
    goal: limit ? `<= ${limit.toFixed(2)}x` : "(info)",
    verdict: judged.verdict ?? "",
  });
  return { ours: o, baseline: b };
};

const measured = reachable.ours.length > 0;
const stats = {
  reachable: measured
    ? {
        startup: row("start -> built-in page loaded, service reachable (ms)", (r) => r.startup, 0, 1.0, reachable),
        sessionReady: row("  start -> window ready for WebDriver (ms)", (r) => r.sessionReady, 0, 0, reachable),
        navigateToLoad: row("  window ready -> page loaded (ms)", (r) => r.navigateToLoad, 0, 0, reachable),
        pageLoad: row("    of which the page's own navigation start -> load (ms)", (r) => r.pageLoad, 0, 0, reachable),
      }
    : null,
  startup: row("start -> built-in page loaded, offline (ms)", (r) => r.startup, 0),
  sessionReady: row("  start -> window ready for WebDriver (ms)", (r) => r.sessionReady, 0),
  navigateToLoad: row("  window ready -> page loaded (ms)", (r) => r.navigateToLoad, 0),
  pageLoad: row("    of which the page's own navigation start -> load (ms)", (r) => r.pageLoad, 0),
  responseEnd: row("      navigation start -> page bytes received (ms)", (r) => r.responseEnd, 0),
  pss: row("memory, PSS sum of all processes, offline (MiB)", (r) => r.memory.pss / MiB, 1, 1.1),
  rss: row("memory, RSS sum of all processes (MiB)", (r) => r.memory.rss / MiB, 1),
};
const roles = [
  ...new Set([...results.ours, ...results.baseline].flatMap((r) => Object.keys(r.memory.roles))),
];
for (const role of roles) {
  stats[`pss_${role}`] = row(
    `  PSS of ${role} process(es) (MiB)`,
    (r) => (r.memory.roles[role]?.pss ?? 0) / MiB,
    1,
  );
}
const count = (name, f) => results[name].filter(f).length;
rows.push({
  metric: "  runs that needed the navigation repeated",
  ours: `${count("ours", (r) => r.navigations > 1)}/${runs}`,
  baseline: `${count("baseline", (r) => r.navigations > 1)}/${runs}`,
  goal: "(info)",
});
rows.push({
  metric: "  runs whose page got a web process started for it",
  ours: `${count("ours", (r) => r.newWebProcess)}/${runs}`,
  baseline: `${count("baseline", (r) => r.newWebProcess)}/${runs}`,
  goal: "(info)",
});
rows.push({
  metric: "  processes in the tree",
  ours: String(results.ours[0]?.memory.processes),
  baseline: String(results.baseline[0]?.memory.processes),
  goal: "(info)",
});

const size = results.ours[0]?.size;
const text = table(
  `Start-up and memory: the program vs. MiniBrowser showing the same offline page (${runs} runs each)`,
  rows,
  [
    "values: median [p25-p75] over the runs; ratio = ours / baseline of the medians.",
    `ours shows ${subjects.ours.url}; the baseline shows ${subjects.baseline.url}` +
      ` (same bytes as the program serves: ${identical ? "yes" : "NO"}).`,
    "start-up: WebKitWebDriver starts each program with --automation; the clock runs from the session",
    "  request to the page's own load event; both are sent to the page by a WebDriver navigation.",
    "  service reachable: a loopback server on the service origin's port (serving the same page), so the",
    measured
      ? "  probe finds the service and leaves the window alone; the usual start, and the one judged."
      : "  NOT MEASURED: something else listens on that port.",
    "  offline: nothing there; the probe's own navigation to the offline page (which the program must",
    "  make) meets the session's, and the session's waits for it: shown for information.",
    "  both programs share one private home with the shader cache on: warm for both alike.",
    `memory: sampled ${settleMs} ms after load, windows at ${size?.width}x${size?.height}, median of 3 samples.`,
    "one warm-up start of each is not counted; the order alternates between runs.",
    `service origin (port ${servicePort}): ` +
      (serviceTaken
        ? "SOMETHING LISTENS THERE, results are not of the offline start."
        : "nothing listens there (offline)."),
    loadNote(machine),
  ],
);
console.log(text);
saveResults(opts.results, "shell", text, {
  environment: machine,
  loadAfter: loadavg(),
  serviceTaken,
  runs,
  identical,
  stats,
  results,
  reachable,
});
