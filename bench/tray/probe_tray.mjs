// Two questions about the shell, answered on the real program started as a user starts it:
//
// 1. Does the reachability probe delay the first page? Time from start to the built-in offline
//    page's load event (the page's own performance.timing, read through WebDriver), alternating in
//    the same run between a probe that is answered at once (a listener that accepts) and a probe
//    that stays in flight through the whole load (a listener whose queue is full, so the connect
//    waits out its time-out). Goal: no measurable difference.
// 2. Resident memory of the whole process tree with the window shown and hidden in the tray
//    (hidden through the tray's own left click, Activate), after the page has settled.
import { execFile, spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { createServer } from "node:net";
import { join, resolve } from "node:path";
import { promisify } from "node:util";
import { setTimeout as sleep } from "node:timers/promises";
import { parseArgs } from "node:util";

import { DesktopServices } from "../../tests/e2e/lib/desktop_services.mjs";
import { privateHome, servicePort } from "../../tests/e2e/lib/program.mjs";
import { Driver } from "../../tests/e2e/lib/webdriver.mjs";
import { tree } from "../shell/processes.mjs";
import { environment, saveResults, spread, summary, table } from "../shell/report.mjs";

const { values: opts } = parseArgs({
  options: {
    build: { type: "string", default: "build" },
    runs: { type: "string", default: process.env.QUEVRA_BENCH_RUNS || "10" },
    results: { type: "string", default: "bench/results" },
  },
});
const binary = join(resolve(opts.build), "quevra_desktop");
const runs = Number(opts.runs);
const run = promisify(execFile);

function acceptingListener() {
  const server = createServer((socket) => socket.destroy());
  return new Promise((done) => server.listen(servicePort, "127.0.0.1", () => done({ stop: () => server.close() })));
}

async function silentListener() {
  const child = spawn("/usr/bin/python3", ["-c", `
import socket, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", ${servicePort})); s.listen(0)
f = []
for _ in range(4):
    c = socket.socket(); c.setblocking(False); c.connect_ex(("127.0.0.1", ${servicePort})); f.append(c)
print("ready", flush=True); time.sleep(600)
`], { stdio: ["ignore", "pipe", "inherit"] });
  await new Promise((done) => child.stdout.once("data", done));
  return { stop: () => child.kill() };
}

// Milliseconds from asking for a session until the offline page's load event.
async function timeToFirstPage(driver) {
  const started = Date.now();
  const s = await driver.session(binary);
  try {
    await s.navigate("quevra://localhost/error.html");
    const loaded = await s.waitFor(() => s.execute(() => performance.timing.loadEventEnd), { what: "load" });
    return loaded - started;
  } finally {
    await s.end();
  }
}

// Resident memory of the program and every process below it (web, network), in KiB.
function rssKiB(pid) {
  let total = 0;
  for (const p of tree(pid)) {
    try {
      const line = readFileSync(`/proc/${p.pid}/status`, "utf8").split("\n").find((l) => l.startsWith("VmRSS:"));
      if (line) total += Number(line.split(/\s+/)[1]);
    } catch {
      // The process ended meanwhile.
    }
  }
  return total;
}

const home = privateHome();
const driver = await Driver.start({ env: home.env });
const probeAnswered = [];
const probeInFlight = [];
for (let i = 0; i < runs; i++) {
  for (const [list, start] of [[probeAnswered, acceptingListener], [probeInFlight, silentListener]]) {
    const listener = await start();
    list.push(await timeToFirstPage(driver));
    listener.stop();
    await sleep(200);
  }
}
await driver.stop();

const shown = [];
const hidden = [];
const watcher = await DesktopServices.start("watcher");
for (let i = 0; i < Math.min(runs, 5); i++) {
  const listener = await acceptingListener();
  const child = spawn(binary, [], { env: { ...process.env, ...home.env }, stdio: "ignore" });
  const before = watcher.registered.length;
  const name = await watcher.waitFor(() => watcher.registered[before], "the tray registration");
  await sleep(3000);
  shown.push(rssKiB(child.pid) / 1024);
  await run("gdbus", ["call", "--session", "--dest", name, "--object-path", "/StatusNotifierItem",
    "--method", "org.kde.StatusNotifierItem.Activate", "--", "0", "0"]);
  await sleep(3000);
  hidden.push(rssKiB(child.pid) / 1024);
  child.kill();
  await new Promise((done) => child.once("exit", done));
  listener.stop();
}
await watcher.stop();
home.cleanup();

const answered = summary(probeAnswered);
const inFlight = summary(probeInFlight);
const rows = [
  { metric: "first page, probe answered at once (ms)", ours: spread(answered, 0) },
  { metric: "first page, probe in flight (ms)", ours: spread(inFlight, 0),
    ratio: (inFlight.median / answered.median).toFixed(2), goal: "no measurable difference" },
  { metric: "RSS, window shown (MiB)", ours: spread(summary(shown), 1) },
  { metric: "RSS, window hidden in the tray (MiB)", ours: spread(summary(hidden), 1) },
];
const text = table("probe and tray", rows, [`runs: ${runs} (memory: ${shown.length})`]);
console.log(text);
saveResults(resolve(opts.results), "tray", text, { environment: environment(), probeAnswered, probeInFlight, shown, hidden });
