// The key dialog of the Local Projects page held open with its key field focused, whose caret
// blinks: the share of a core that the program's processes take over a few seconds, with the
// dialog as built (the page under it blurred by a filter of its own, the dialog in a layer of its
// own) against the same dialog blurring the page through a backdrop filter, as it once did, and
// against the page with the dialog closed. The kinds take turns, so load on the machine falls on
// each alike. Run it through bench/key_dialog/run.sh (display, session bus, private home).
import { readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";

import { privateHome } from "../../tests/e2e/lib/program.mjs";
import { Driver } from "../../tests/e2e/lib/webdriver.mjs";
import { endSession, tree } from "../shell/processes.mjs";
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
const WINDOW_MS = 5000;
const SETTLE_MS = 700;
const TICKS_PER_SECOND = 100;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Processor time, in clock ticks, of every process under `pid` (the program and the engine's).
function ticks(pid) {
  let total = 0;
  for (const p of tree(pid)) {
    try {
      const text = readFileSync(`/proc/${p.pid}/stat`, "utf8");
      const fields = text.slice(text.lastIndexOf(")") + 2).split(" ");
      total += Number(fields[11]) + Number(fields[12]);
    } catch {
      // It ended meanwhile.
    }
  }
  return total;
}

// The page as each kind has it. The former look is put back through the elements' own style,
// which the page's style rules give way to.
function arrange(s, kind) {
  return s.execute((kind) => {
    const scrim = document.getElementById("keyScrim");
    const frame = document.getElementById("frame");
    const modal = scrim.querySelector(".modal");
    for (const node of [scrim, frame, modal]) node.removeAttribute("style");
    if (kind === "backdrop") {
      frame.style.filter = "none";
      modal.style.willChange = "auto";
      scrim.style.backdropFilter = "blur(3px)";
      scrim.style.webkitBackdropFilter = "blur(3px)";
    }
    if (kind === "closed") {
      scrim.classList.remove("open");
      document.activeElement?.blur();
      return;
    }
    scrim.classList.add("open");
    document.getElementById("keyInput").focus();
  }, kind);
}

const data = { environment: environment(), rounds: ROUNDS, windowMs: WINDOW_MS, share: { built: [], backdrop: [], closed: [] } };
const home = privateHome();
const driver = await Driver.start({ env: home.env });
let s;
try {
  s = await driver.session(binary);
  await s.navigate(PAGE);
  await s.waitFor(() => s.execute(() => !document.querySelector(".frame[aria-busy]")), { what: "start-up" });
  const root = driver.child.pid;
  for (let r = 0; r < ROUNDS; r++) {
    for (const kind of Object.keys(data.share)) {
      await arrange(s, kind);
      await sleep(SETTLE_MS);
      const before = ticks(root);
      const start = performance.now();
      await sleep(WINDOW_MS);
      const used = (ticks(root) - before) / TICKS_PER_SECOND;
      data.share[kind].push((100 * used) / ((performance.now() - start) / 1000));
    }
    process.stderr.write(`  round ${r + 1} of ${ROUNDS} done\n`);
  }
} finally {
  if (s) await endSession(driver, s);
  await driver.stop();
  home.cleanup();
}

const built = summary(data.share.built);
const backdrop = summary(data.share.backdrop);
const closed = summary(data.share.closed);
const rows = [
  {
    metric: "key dialog open, key field focused: program's processor use (% of a core)",
    ours: spread(built, 1),
    baseline: spread(backdrop, 1),
    ...ratioVerdict(built.median, backdrop.median, 0.25),
    goal: "<= 0.25x backdrop filter",
  },
  { metric: "  (reference) the page with the dialog closed (% of a core)", baseline: spread(closed, 1), goal: "(info)" },
];
const notes = [
  `each figure: median [p25-p75] of ${ROUNDS} windows of ${fixed(WINDOW_MS / 1000, 0)} s; the kinds take turns.`,
  "baseline: the same dialog blurring the page through a backdrop filter on its scrim, as it once did.",
  loadNote(data.environment),
];
const text = table("Local Projects page: the key dialog held open (quevra://localhost/local.html)", rows, notes);
console.log(text);
saveResults(opts.results, "key_dialog", text, data);
