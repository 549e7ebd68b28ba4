// The Local Projects page's heavy work, measured in the real program next to a baseline of the
// same work in the same run:
//  - drawing a 20,000-entry project tree, next to the engine parsing the same rows from markup;
//  - the line diff of a 20,000-line file with 100 scattered changes, and of two unrelated 2 MiB
//    texts, next to GNU diff on the same files: time in the page, memory in a process of its own;
//  - a file of one long line shown in the code pane, next to a line of words as long.
// Run it through bench/local_page/run.sh (display, session bus, private home).
import { spawnSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";

import { privateHome } from "../../tests/e2e/lib/program.mjs";
import { Driver } from "../../tests/e2e/lib/webdriver.mjs";
import { endSession } from "../shell/processes.mjs";
import { environment, fixed, loadNote, ratioVerdict, saveResults, spread, summary, table } from "../shell/report.mjs";
import { sourceLines, textOfSize, withScatteredChanges } from "./texts.js";

const here = dirname(fileURLToPath(import.meta.url));
const { values: opts } = parseArgs({
  options: {
    build: { type: "string", default: join(here, "../../build") },
    rounds: { type: "string", default: process.env.QUEVRA_BENCH_ROUNDS || "7" },
    draws: { type: "string", default: process.env.QUEVRA_BENCH_DRAWS || "3" },
    results: { type: "string", default: join(here, "../results") },
  },
});
const build = resolve(opts.build);
const binary = join(build, "quevra_desktop");
const ROUNDS = Number(opts.rounds);
const DRAWS = Number(opts.draws);
// Redraws (and plain layouts) timed together for one figure: one takes about a millisecond, the
// page's clock step.
const REPEAT = 50;
const PAGE = "quevra://localhost/local.html";
const MB = 1024 * 1024;

// The page's modules and the generators, bundled for the page.
const bundled = spawnSync(
  "esbuild",
  [join(here, "page_entry.js"), "--bundle", "--format=iife", "--global-name=localPageBench", "--log-level=warning"],
  { encoding: "utf8", maxBuffer: 64 * MB },
);
if (bundled.status !== 0) throw new Error(`esbuild: ${bundled.stderr}`);
const pageScript = `${bundled.stdout}
const [job, finished] = arguments;
Promise.resolve().then(() => localPageBench.run(job)).then(
  (value) => finished({ value }),
  (error) => finished({ error: String(error && error.stack ? error.stack : error) }));`;

const home = privateHome();
const data = { environment: environment(), rounds: ROUNDS, draws: DRAWS };

// The two diff cases as files, for GNU diff and for the memory runs.
const cases = {
  scattered: (() => {
    const a = sourceLines(20000, 1);
    return [a.join("\n"), withScatteredChanges(a, 100, 2).join("\n")];
  })(),
  unrelated: [textOfSize(2 * MB, 3, "alpha"), textOfSize(2 * MB, 4, "beta")],
};
const files = {};
for (const [kind, [a, b]] of Object.entries(cases)) {
  const dir = join(home.home, kind);
  mkdirSync(dir);
  files[kind] = [join(dir, "old.txt"), join(dir, "new.txt")];
  writeFileSync(files[kind][0], a);
  writeFileSync(files[kind][1], b);
}

// GNU diff: wall time of each run, and its peak memory as the kernel reports it for a child.
function gnuDiff([oldFile, newFile]) {
  const times = [];
  for (let r = 0; r < ROUNDS; r++) {
    const t = process.hrtime.bigint();
    const run = spawnSync("diff", [oldFile, newFile], { stdio: "ignore" });
    times.push(Number(process.hrtime.bigint() - t) / 1e6);
    if (run.status !== 1) throw new Error(`diff ended with ${run.status}`);
  }
  const peak = spawnSync(
    "/usr/bin/python3",
    [
      "-c",
      "import resource,subprocess,sys; subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL); " +
        "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)",
      "diff",
      oldFile,
      newFile,
    ],
    { encoding: "utf8" },
  );
  return { times, peakBytes: Number(peak.stdout.trim()) * 1024 };
}

function oursMemory([oldFile, newFile]) {
  const run = spawnSync(process.execPath, ["--expose-gc", join(here, "diff_memory.mjs"), oldFile, newFile], {
    encoding: "utf8",
  });
  if (run.status !== 0) throw new Error(`diff_memory: ${run.stderr}`);
  return JSON.parse(run.stdout);
}

for (const kind of Object.keys(cases)) {
  data[kind] = { gnu: gnuDiff(files[kind]), memory: oursMemory(files[kind]) };
}
process.stderr.write("  GNU diff and memory runs done\n");

// The page: the program's own folder-less Local Projects page on a private keyring (the page
// reads its settings at start-up).
spawnSync("gnome-keyring-daemon", ["--unlock", "--components=secrets"], {
  input: "bench",
  env: { ...process.env, ...home.env },
  stdio: ["pipe", "ignore", "ignore"],
});
const driver = await Driver.start({ env: home.env });
let session;
async function page(job) {
  const answer = await session.call("POST", "/execute/async", { script: pageScript, args: [job] });
  if (answer && "error" in answer) throw new Error(`${job.what}: ${answer.error}`);
  return answer.value;
}
try {
  session = await driver.session(binary);
  await session.call("POST", "/timeouts", { script: 600000 });
  await session.navigate("about:blank");
  data.plainRows = await page({ what: "plainRows", count: 20000, rounds: DRAWS });
  data.plainScreen = await page({ what: "plainRows", count: 60, rounds: 3 * DRAWS, repeat: REPEAT });
  await session.navigate(PAGE);
  data.engine = await page({ what: "engine" });
  data.treeRedraw = { times: { 200: [], 20000: [] } };
  for (let r = 0; r < 3 * DRAWS; r++) {
    const { times } = await page({ what: "treeRedraw", sizes: [200, 20000], repeat: REPEAT });
    for (const [n, t] of Object.entries(times)) data.treeRedraw.times[n].push(t);
  }
  data.treeRedraw.longestRedraw = (await page({ what: "treeRedrawTask", size: 20000, rounds: 3 * DRAWS })).longest;
  Object.assign(data.treeRedraw, await page({ what: "treeWork", size: 20000 }));
  process.stderr.write("  tree redraws done\n");
  data.codeOpen = await page({ what: "codeOpen", sizes: [2 * 1024, 2 * MB], rounds: 3 * DRAWS });
  data.longLine = await page({ what: "longLine", sizes: [100000, 400000], rounds: DRAWS });
  process.stderr.write("  file openings done\n");
  data.tree = await page({ what: "tree", entries: 20000, rounds: DRAWS });
  for (const kind of Object.keys(cases)) {
    // The first run pays for compiling the code; it is kept apart from the steady runs.
    const first = await page({ what: "diff", kind, rounds: 1 });
    data[kind].page = await page({ what: "diff", kind, rounds: ROUNDS });
    data[kind].page.first = first.times[0];
  }
  data.diffView = await page({ what: "diffView", rounds: DRAWS });
  data.diffViewLarge = await page({ what: "diffViewLarge", seconds: 3 });
  process.stderr.write("  page runs done\n");
} finally {
  if (session) await endSession(driver, session);
  await driver.stop();
  home.cleanup();
}

// The table.
const rows = [];
const judge = (value, limit) => (value < limit ? "PASS" : "FAIL");
const tree_ = { ours: summary(data.tree.ours), baseline: summary(data.tree.baseline) };
rows.push({
  metric: `draw a ${data.tree.rows}-entry tree (ms)`,
  ours: spread(tree_.ours, 1),
  baseline: spread(tree_.baseline, 1),
  ratio: `${(tree_.ours.median / tree_.baseline.median).toFixed(2)}x`,
  goal: "< 300 ms",
  verdict: judge(tree_.ours.median, 300),
});
for (const [kind, label, timeGoal, memoryGoal] of [
  ["scattered", "diff, 20,000 lines with 100 changes", 100, 50],
  ["unrelated", "diff, two unrelated 2 MiB texts", 1000, 50],
]) {
  const d = data[kind];
  const ours = summary(d.page.times);
  const gnu = summary(d.gnu.times);
  rows.push({
    metric: `${label} (ms)`,
    ours: spread(ours, 1),
    baseline: spread(gnu, 1),
    ratio: `${(ours.median / gnu.median).toFixed(2)}x`,
    goal: `< ${timeGoal} ms`,
    verdict: judge(ours.median, timeGoal),
  });
  rows.push({
    metric: "  first run in the page (ms)",
    ours: fixed(d.page.first, 1),
    goal: "(info)",
  });
  rows.push({
    metric: "  peak memory (MB)",
    ours: fixed(d.memory.extraBytes / MB, 1),
    baseline: fixed(d.gnu.peakBytes / MB, 1),
    ratio: `${(d.memory.extraBytes / d.gnu.peakBytes).toFixed(2)}x`,
    goal: `< ${memoryGoal} MB`,
    verdict: judge(d.memory.extraBytes / MB, memoryGoal),
  });
  rows.push({
    metric: `  result: ${d.page.simplified ? "simplified (changed middle replaced whole)" : "exact"}, ${d.page.entries} rows`,
    goal: "(info)",
  });
}
rows.push({
  metric: `draw that 20,000-line diff: its first rows (ms)`,
  ours: spread(summary(data.diffView.first), 1),
  goal: "(info)",
});
rows.push({
  metric: `  all ${data.diffView.rows} rows placed (those away from the view made as they come near it) (ms)`,
  ours: spread(summary(data.diffView.all), 1),
  goal: "(info)",
});
rows.push({
  metric: "  longest task, from the diff to its last row (ms)",
  ours: fixed(data.diffView.longest, 1),
  goal: "<= 50 ms",
  verdict: data.diffView.longest <= 50 ? "PASS" : "FAIL",
});
{
  const large = data.diffViewLarge;
  rows.push({ metric: "diff view of two unrelated 8 MiB texts: its first rows (ms)", ours: fixed(large.first, 1), goal: "(info)" });
  rows.push({
    metric: "  longest task of that first drawing, the diff included (ms)",
    ours: fixed(large.firstTask, 1),
    goal: "<= 50 ms",
    verdict: large.firstTask <= 50 ? "PASS" : "FAIL",
  });
  rows.push({
    metric: `  longest task while the rest is added, scrolled every frame for ${large.seconds} s (${large.rowsAfter} rows made by then) (ms)`,
    ours: fixed(large.longest, 1),
    goal: "<= 50 ms",
    verdict: large.longest <= 50 ? "PASS" : "FAIL",
  });
  rows.push({
    metric: "  the bar's counts in the pane while the rows scroll down and sideways",
    ours: large.barInView ? "yes" : "no",
    goal: "yes",
    verdict: large.barInView ? "PASS" : "FAIL",
  });
}
// The pane at the size of real projects: cost independent of the folder and the file.
{
  const redraw = data.treeRedraw;
  const small = summary(redraw.times[200]);
  const large = summary(redraw.times[20000]);
  const screen = summary(data.plainScreen.times);
  rows.push({
    metric: "tree redraw, 20,000 entries, listing to rows laid out (ms), against 200 entries",
    ours: spread(large, 2),
    baseline: spread(small, 2),
    ...ratioVerdict(large.median, small.median, 1.5),
    goal: "<= 1.5x",
  });
  rows.push({
    metric: "  against the engine laying out one screen (60) of plain rows (ms)",
    ours: spread(large, 2),
    baseline: spread(screen, 2),
    ...ratioVerdict(large.median, screen.median, 2),
    goal: "<= 2x",
  });
  rows.push({
    metric: `elements in the tree pane, 20,000 entries (${redraw.rows} rows drawn)`,
    ours: String(redraw.elements),
    goal: "<= 1,000",
    verdict: redraw.elements <= 1000 ? "PASS" : "FAIL",
  });
  const longestRedraw = redraw.longestRedraw;
  for (const [what, value] of [
    ["a redraw, with the task making the rest of its rows", longestRedraw],
    ["scrolling to the end, 40 steps", redraw.longest.scroll],
    ["10 folders collapsed by clicks", redraw.longest.collapse],
    ["a walk by keys", redraw.longest.keys],
  ]) {
    rows.push({ metric: `  longest task: ${what} (ms)`, ours: fixed(value, 1), goal: "<= 50 ms", verdict: value <= 50 ? "PASS" : "FAIL" });
  }
  const open = data.codeOpen;
  const kib = summary(open.times[2 * 1024]);
  const mib = summary(open.times[2 * MB]);
  rows.push({
    metric: "2 MiB file, click to first lines laid out (ms), against a 2 KiB file",
    ours: spread(mib, 1),
    baseline: spread(kib, 1),
    ...ratioVerdict(mib.median, kib.median, 3),
    goal: "<= 3x",
  });
  rows.push({ metric: `  longest task (ms); the text whole in the pane: ${open.whole}`, ours: fixed(open.longest, 1), goal: "<= 50 ms", verdict: open.longest <= 50 ? "PASS" : "FAIL" });
  const long = data.longLine;
  const line = summary(long.times[100000]);
  const longer = summary(long.times[400000]);
  const words = summary(long.times.words);
  const lines = summary(long.times.lines);
  const unframed = long.framed ? "" : " (no frames: timed without the paint)";
  rows.push({
    metric: `file of one line of 100,000 letters, shown to painted (ms), against one line of words${unframed}`,
    ours: spread(line, 1),
    baseline: spread(words, 1),
    ...ratioVerdict(line.median, words.median, 2),
    goal: "<= 2x",
  });
  rows.push({
    metric: "  one line of 400,000 letters (ms), against 100,000",
    ours: spread(longer, 1),
    baseline: spread(line, 1),
    ...ratioVerdict(longer.median, line.median, 6),
    goal: "<= 6x",
  });
  rows.push({ metric: "  the same 100,000 letters in lines of 80 (ms)", ours: spread(lines, 1), goal: "(info)" });
  rows.push({ metric: `  longest task (ms); the line whole in the pane: ${long.whole}`, ours: fixed(long.longest, 1), goal: "(info)" });
}
rows.push({
  metric: "(reference) lay out 20,000 plain text rows in an empty page (ms)",
  baseline: spread(summary(data.plainRows.times), 1),
  goal: "(info)",
});

const notes = [
  `${ROUNDS} runs of each diff and ${DRAWS} of each drawing; values are the median [p25-p75];`,
  "  ratio = ours / baseline of the medians.",
  "tree: the page's own tree view draws a generated listing (folders of up to 12 entries, 5 levels)",
  "  into the tree pane of local.html, style and layout included; baseline: the same rows, icons",
  "  and classes parsed by the engine from one markup string into the same pane.",
  "diff: the page's own line diff, timed in the page (after one unmeasured first run); baseline:",
  "  GNU diff on the same two files, the whole process (start, reading, diff, output to /dev/null).",
  "  memory: ours is the peak above the process's resident size before the diff, in a node process",
  "  of its own (the kernel's high-water mark, reset just before); GNU diff's is its whole peak.",
  "  inputs: source-like lines; 100 changes are a third replaced lines, inserted and removed each;",
  "  the unrelated texts share only what code shares (blank lines, braces, returns).",
  "tree redraw: the page's tree view given a parsed listing (as the listing command's answer",
  `  arrives), until its rows are laid out; ${REPEAT} redraws back to back, each laid out, per figure`,
  "  (two listings of a size in turns, so each redraw changes the rows); 200 and 20,000 entries in",
  "  turns, a frame apart. Screen: 60 plain text rows (made beforehand) laid out in about:blank,",
  `  the engine's floor for one pane of rows, ${REPEAT} boxes in turns per figure.`,
  "longest task: the longest gap in a chain of tiny message tasks run alongside (a task of ours with",
  `  the style, layout and paint it caused); the engine's long task entries: ${data.engine?.longtask ? "available" : "not available"}.`,
  "file: a row clicked in the page's tree, its read answered at once, until the code pane's first",
  "  lines are laid out; a 2 KiB and a 2 MiB text of source-like lines in turns; its longest task",
  "  from the click until the pane holds the whole text.",
  "long line: the code pane shows a file of one line of letters, with nothing to break it at,",
  "  until the next frame is painted; baseline: one line of words as long, which the engine cuts",
  "  into runs at its spaces by itself. Linear: four times the letters take about four times as long.",
  "reference: the engine's own speed at laying out rows on this machine, with nothing of ours in",
  "  the page (about:blank); drawing goals are met or missed relative to it.",
  loadNote(data.environment),
];
data.loadAfter = loadavg();
const text = table("Local Projects page: tree and diff (quevra://localhost/local.html)", rows, notes);
console.log(text);
saveResults(opts.results, "local_page", text, data);
