// Statistics and the result table shared by the benchmarks in bench/shell and bench/bridge.
import { mkdirSync, writeFileSync } from "node:fs";
import { cpus, loadavg } from "node:os";
import { join } from "node:path";

// Linear-interpolated quantile of a list of numbers (q in 0..1).
export function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  if (sorted.length === 0) return NaN;
  const at = (sorted.length - 1) * q;
  const low = Math.floor(at);
  const high = Math.ceil(at);
  return sorted[low] + (sorted[high] - sorted[low]) * (at - low);
}

export function summary(values) {
  return {
    n: values.length,
    median: quantile(values, 0.5),
    p25: quantile(values, 0.25),
    p75: quantile(values, 0.75),
    p95: quantile(values, 0.95),
    min: Math.min(...values),
    max: Math.max(...values),
    mean: values.reduce((a, b) => a + b, 0) / values.length,
  };
}

export function fixed(value, digits) {
  return Number.isFinite(value) ? value.toFixed(digits) : "n/a";
}

// "median [p25-p75]" for a summary.
export function spread(s, digits) {
  return `${fixed(s.median, digits)} [${fixed(s.p25, digits)}-${fixed(s.p75, digits)}]`;
}

// Rows: { metric, ours, baseline, ratio, goal, verdict } (strings; missing ones print "-").
export function table(title, rows, notes = []) {
  const columns = ["metric", "ours", "baseline", "ratio", "goal", "verdict"];
  const cells = rows.map((row) => columns.map((c) => String(row[c] ?? (c === "verdict" ? "" : "-"))));
  const widths = columns.map((c, i) => Math.max(c.length, ...cells.map((r) => r[i].length)));
  const line = (r) =>
    r
      .map((cell, i) => cell.padEnd(widths[i]))
      .join("  ")
      .trimEnd();
  const out = [title, line(columns), line(widths.map((w) => "-".repeat(w))), ...cells.map(line)];
  if (notes.length) out.push("", ...notes.map((n) => `  ${n}`));
  return out.join("\n");
}

// A ratio row judged against "ours <= limit x baseline".
export function ratioVerdict(ours, baseline, limit) {
  const ratio = ours / baseline;
  if (!Number.isFinite(ratio)) return { ratio: "n/a", verdict: "NOT MEASURED" };
  return { ratio: `${ratio.toFixed(2)}x`, verdict: ratio <= limit ? "PASS" : "FAIL" };
}

export function saveResults(dir, name, text, data) {
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, `${name}.txt`), text + "\n");
  writeFileSync(join(dir, `${name}.json`), JSON.stringify(data, null, 2) + "\n");
}

// How busy the machine was: other work on it widens the spread (the ratios hold up better).
export function loadNote(before) {
  const now = loadavg()[0];
  return `machine load (1-min average) at start/end: ${before.loadavg[0].toFixed(1)} / ${now.toFixed(1)} on ${cpus().length} cores.`;
}

// What the machine was doing: the numbers only compare within one run.
export function environment() {
  return {
    date: new Date().toISOString(),
    node: process.version,
    cpus: cpus().length,
    loadavg: loadavg(),
  };
}
