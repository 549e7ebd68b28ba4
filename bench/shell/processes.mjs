// Process trees and their memory, read from /proc.
import { readdirSync, readFileSync } from "node:fs";

function stat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, "utf8");
    // The name is in parentheses and may hold spaces; the fields after it are fixed.
    const close = text.lastIndexOf(")");
    const fields = text.slice(close + 2).split(" ");
    return {
      pid,
      name: text.slice(text.indexOf("(") + 1, close),
      state: fields[0],
      ppid: Number(fields[1]),
      start: fields[19], // start time since boot: with the pid, names one process for good
    };
  } catch {
    return null;
  }
}

function allProcesses() {
  const list = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const s = stat(Number(entry));
    if (s) list.push(s);
  }
  return list;
}

export function children(pid) {
  return allProcesses().filter((p) => p.ppid === pid && p.state !== "Z");
}

// `pid` and every live process below it.
export function tree(pid) {
  const all = allProcesses();
  const out = [];
  const walk = (p) => {
    const self = all.find((x) => x.pid === p);
    if (!self || self.state === "Z") return;
    out.push(self);
    for (const c of all) if (c.ppid === p) walk(c.pid);
  };
  walk(pid);
  return out;
}

function commandLine(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0").filter(Boolean);
  } catch {
    return [];
  }
}

// Names the role of one process of a WebKit-based program.
function role(pid, rootPid) {
  if (pid === rootPid) return "ui";
  const exe = commandLine(pid)[0] || "";
  const m = exe.match(/WebKit(\w+)Process$/);
  return m ? m[1].toLowerCase() : exe.split("/").pop() || String(pid);
}

// kB values of smaps_rollup (Pss, Rss, ...) for one process; null once it is gone.
function rollup(pid) {
  try {
    const out = {};
    for (const line of readFileSync(`/proc/${pid}/smaps_rollup`, "utf8").split("\n")) {
      const m = line.match(/^(\w+):\s+(\d+) kB/);
      if (m) out[m[1]] = Number(m[2]);
    }
    return out;
  } catch {
    return null;
  }
}

// PSS and RSS of a program and all its helper processes, in KiB, with a per-role breakdown.
export function memory(rootPid) {
  const total = { pss: 0, rss: 0, processes: 0, roles: {} };
  for (const p of tree(rootPid)) {
    const r = rollup(p.pid);
    if (!r) continue;
    const name = role(p.pid, rootPid);
    total.pss += r.Pss || 0;
    total.rss += r.Rss || 0;
    total.processes += 1;
    const entry = (total.roles[name] ??= { pss: 0, rss: 0, count: 0 });
    entry.pss += r.Pss || 0;
    entry.rss += r.Rss || 0;
    entry.count += 1;
  }
  return total;
}

// Whether this very process (pid and start time, as `tree` gave it) still runs.
export function alive(proc) {
  const s = stat(proc.pid);
  return s !== null && s.state !== "Z" && s.start === proc.start;
}

// Ends the given processes (ones this benchmark started, as `tree` gave them), first politely,
// then for good. A pid that now names another process is left alone.
export async function endAll(procs) {
  const live = () => procs.filter(alive);
  const signal = (name) => {
    for (const p of live()) {
      try {
        process.kill(p.pid, name);
      } catch {}
    }
  };
  signal("SIGTERM");
  for (let i = 0; i < 20 && live().length; i++) await new Promise((r) => setTimeout(r, 100));
  signal("SIGKILL");
}

// Ends a WebDriver session and the program it started: the driver's newest child and everything
// below it, given five seconds to go on their own.
export async function endSession(driver, session) {
  const pid = children(driver.child.pid)
    .map((p) => p.pid)
    .pop();
  const procs = pid ? tree(pid) : [];
  await session.end().catch(() => {});
  for (let i = 0; i < 50 && procs.length && alive(procs[0]); i++) await new Promise((r) => setTimeout(r, 100));
  await endAll(procs);
}
