// Runs one line diff in a process of its own and reports how much memory it took at its peak
// above what the process held before, from the kernel's high-water mark (reset just before).
//   node --expose-gc diff_memory.mjs OLD NEW   ->   { ms, extraBytes, simplified, entries }
import { readFileSync, writeFileSync } from "node:fs";

import { lineDiff, splitLines } from "../../frontend/src/lib/diff.js";

const status = () => readFileSync("/proc/self/status", "utf8");
const kib = (field) => Number(status().match(new RegExp(`^${field}:\\s+(\\d+) kB`, "m"))[1]) * 1024;

const a = splitLines(readFileSync(process.argv[2], "utf8"));
const b = splitLines(readFileSync(process.argv[3], "utf8"));
globalThis.gc();
const before = kib("VmRSS");
writeFileSync("/proc/self/clear_refs", "5");
const t = performance.now();
const result = lineDiff(a, b);
const ms = performance.now() - t;
const peak = kib("VmHWM");
process.stdout.write(
  JSON.stringify({ ms, extraBytes: peak - before, simplified: result.simplified, entries: result.entries.length }),
);
