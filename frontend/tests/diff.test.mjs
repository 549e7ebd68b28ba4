import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { diffCounts, lineDiff, splitLines, textDiffSteps } from "../src/lib/diff.js";

// The diff exactly as defined: the whole table of common-subsequence lengths, then the walk from
// the top left corner, a deletion first on a tie.
function plainTableDiff(a, b) {
  const n = a.length;
  const m = b.length;
  const L = Array.from({ length: n + 1 }, () => new Int32Array(m + 1));
  for (let i = n - 1; i >= 0; i--) {
    for (let j = m - 1; j >= 0; j--) {
      L[i][j] = a[i] === b[j] ? L[i + 1][j + 1] + 1 : Math.max(L[i + 1][j], L[i][j + 1]);
    }
  }
  const out = [];
  let i = 0;
  let j = 0;
  while (i < n && j < m) {
    if (a[i] === b[j]) {
      out.push({ type: "ctx", text: a[i] });
      i++;
      j++;
    } else if (L[i + 1][j] >= L[i][j + 1]) {
      out.push({ type: "del", text: a[i++] });
    } else {
      out.push({ type: "add", text: b[j++] });
    }
  }
  while (i < n) out.push({ type: "del", text: a[i++] });
  while (j < m) out.push({ type: "add", text: b[j++] });
  return out;
}

// Entries written compactly: " p" context, "-q" removed, "+x" added.
const short = (entries) => entries.map(({ type, text }) => ({ ctx: " ", del: "-", add: "+" })[type] + text);

// A small deterministic generator, so a failing case can be run again.
function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

describe("lineDiff", () => {
  const cases = [
    { name: "identical texts are all context", old: "a\nb\n", new: "a\nb\n", diff: [" a", " b", " "] },
    { name: "a replaced middle line: removal before addition", old: "p\nq\nr", new: "p\nx\nr", diff: [" p", "-q", "+x", " r"] },
    { name: "one line for another", old: "x", new: "y", diff: ["-x", "+y"] },
    { name: "a new file ending with a line feed", old: "", new: "a\nb\n", diff: ["+a", "+b", " "] },
    { name: "a new file without a final line feed", old: "", new: "a\nb", diff: ["-", "+a", "+b"] },
    { name: "a carriage return makes a line differ", old: "a\r\nb", new: "a\nb", diff: ["-a\r", "+a", " b"] },
    { name: "a missing text counts as empty", old: undefined, new: "", diff: [" "] },
    // Cutting the common tail first would show "-x +s  s" here; the table takes the first s.
    { name: "a changed middle before a repeated tail", old: "x\ns", new: "s\ns", diff: ["-x", " s", "+s"] },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const { entries, simplified } = lineDiff(splitLines(c.old), splitLines(c.new));
      assert.deepEqual(short(entries), c.diff);
      assert.equal(simplified, false);
    });
  }

  it("counts the added and removed lines", () => {
    const { entries } = lineDiff(splitLines("p\nq\nr"), splitLines("p\nx\ny\nr"));
    assert.deepEqual(diffCounts(entries), { added: 2, removed: 1 });
  });

  // The bounded diff must equal the plain table wherever it does not say it is simplified: with
  // the default budgets (where small inputs take the table), and with the table forbidden (so the
  // edit-distance search answers instead). Few distinct lines make many ties and repeats.
  for (const [mode, budget] of [
    ["the default budgets", {}],
    ["the search instead of the table", { tableCells: 0 }],
  ]) {
    it(`equals the plain table on random small inputs, with ${mode}`, () => {
      const next = random(mode.length);
      const lines = (max, alphabet) =>
        Array.from({ length: Math.floor(next() * (max + 1)) }, () => alphabet[Math.floor(next() * alphabet.length)]);
      for (let round = 0; round < 4000; round++) {
        const alphabet = round % 2 ? ["a", "b", "c", ""] : ["a", "b"];
        const a = lines(round % 3 ? 8 : 30, alphabet);
        // Half the time the new text is an edit of the old one, as real changes are.
        const b = round % 4 < 2 ? lines(8, alphabet) : a.flatMap((l) => (next() < 0.15 ? [] : next() < 0.1 ? [l, "c"] : [l]));
        const got = lineDiff(a, b, budget);
        assert.equal(got.simplified, false);
        assert.deepEqual(got.entries, plainTableDiff(a, b), JSON.stringify({ a, b }));
      }
    });
  }

  it("past its budgets shows the changed middle replaced whole, and says so", () => {
    const a = ["head", "a1", "a2", "a3", "tail"];
    const b = ["head", "b1", "b2", "tail"];
    const got = lineDiff(a, b, { tableCells: 0, searchCells: 3 });
    assert.equal(got.simplified, true);
    assert.deepEqual(short(got.entries), [" head", "-a1", "-a2", "-a3", "+b1", "+b2", " tail"]);
  });

  it("stays exact for large files with scattered changes, within its default budgets", () => {
    const a = Array.from({ length: 20_000 }, (_, i) => `line ${i}`);
    const b = a.map((l, i) => (i % 200 === 17 ? `changed ${i}` : l));
    b.splice(5000, 0, "inserted");
    b.splice(15000, 1);
    const { entries, simplified } = lineDiff(a, b);
    assert.equal(simplified, false);
    assert.deepEqual(diffCounts(entries), { added: 101, removed: 101 });
  });
});

describe("textDiffSteps", () => {
  // Runs the steps to the end; returns the result and how many times they paused.
  const run = (steps) => {
    for (let pauses = 0; ; pauses++) {
      const { done, value } = steps.next();
      if (done) return { value, pauses };
    }
  };
  const numbered = (n, prefix) => Array.from({ length: n }, (_, i) => `${prefix} ${i}`).join("\n");
  const scattered = (text) =>
    text
      .split("\n")
      .map((l, i) => (i % 500 === 3 ? `changed ${i}` : l))
      .join("\n");
  const big = numbered(60_000, "line");
  for (const [name, oldText, newText, pauses] of [
    ["two empty texts", "", "", 0],
    ["a missing old text", undefined, "a\nb\n", 0],
    ["a small change", "p\nq\nr", "p\nx\ny\nr", 0],
    ["scattered changes in 60,000 lines (the search)", big, scattered(big), 2],
    ["a changed middle small enough for the table", numbered(1500, "old"), numbered(1500, "new"), 2],
    ["unrelated texts past the budgets", big, numbered(60_000, "other"), 2],
    ["one line longer than a piece of the split", `a\n${"x".repeat(2_000_000)}\nb`, `a\n${"x".repeat(2_000_000)}\nc\n`, 1],
  ]) {
    it(`gives what lineDiff and diffCounts give, pausing on large texts: ${name}`, () => {
      const { value, pauses: paused } = run(textDiffSteps(oldText, newText));
      const expected = lineDiff(splitLines(oldText), splitLines(newText));
      assert.equal(value.simplified, expected.simplified);
      assert.deepEqual(value.entries, expected.entries);
      assert.deepEqual({ added: value.added, removed: value.removed }, diffCounts(expected.entries));
      assert.ok(paused >= pauses, `paused ${paused} times`);
    });
  }
});
