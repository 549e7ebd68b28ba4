// The line diff shown when the agent proposes a write: the longest-common-subsequence diff of the
// old and the new lines, equal lines kept as context, and where lines were replaced, the removed
// ones before the added ones.
//
// The plain way to it fills a table of (n + 1) x (m + 1) numbers, which for two large files is
// far beyond a page's memory. The same result is reached within fixed budgets:
//  1. Lines common to both ends are cut off first. That is exact: the walk through the table takes
//     equal leading lines as they come, and after the changed middle it continues greedily
//     through the common tail (see `walk`).
//  2. A middle whose table fits the budget gets the table.
//  3. A larger middle is searched from the end for its edit distances, diagonal by diagonal
//     (Myers' O(ND) search), which answers the one question the walk asks of the table. Its cost
//     grows with the number of differences, not with the size of the files.
//  4. Past both budgets (files that have little in common) the middle is shown as removed whole
//     and added whole, and the result says it is simplified.

// Cells of the table (4 bytes each): 16 MB at most.
export const TABLE_CELLS = 4_000_000;
// Cells of the stored search fronts (4 bytes each), which grow with the square of the number of
// differences: about 1,400 changed lines at most, found within a fraction of a second.
export const SEARCH_CELLS = 1_000_000;
// Steps of the search, counting lines compared along the diagonals.
export const SEARCH_STEPS = 25_000_000;

// The lines of a text, cut at every line feed. A missing text counts as empty; a carriage return
// stays part of its line; the empty text is one empty line and a final line feed ends with one.
export function splitLines(text) {
  return (typeof text === "string" ? text : "").split("\n");
}

// The diff of two lists of lines: { entries, simplified }, entries being { type, text } records in
// display order with type "ctx", "del" or "add". `simplified` is true when the budgets did not
// allow the exact diff and the changed middle is shown as replaced whole.
export function lineDiff(oldLines, newLines, budget = {}) {
  return finish(lineDiffSteps(oldLines, newLines, budget));
}

// Work done between two pauses of a stepwise diff (lines compared, cells filled or entries made):
// a millisecond of it or less once the engine has compiled the code, a few before; and the
// characters of a text split into lines between two pauses.
const STEP = 10_000;
const PIECE = 256 * 1024;

// Runs a stepwise computation to its end and returns its result.
function finish(steps) {
  for (;;) {
    const { done, value } = steps.next();
    if (done) return value;
  }
}

// The same diff as `lineDiff`, computed in steps: the generator pauses (yields) after every few
// milliseconds of work and returns the result, so that a page can spread a large diff over many
// short tasks.
export function* lineDiffSteps(oldLines, newLines, budget = {}) {
  const { tableCells = TABLE_CELLS, searchCells = SEARCH_CELLS, searchSteps = SEARCH_STEPS } = budget;
  const a = oldLines;
  const b = newLines;
  let head = 0;
  while (head < a.length && head < b.length && a[head] === b[head]) {
    head++;
    if (head % STEP === 0) yield;
  }
  let endA = a.length;
  let endB = b.length;
  while (endA > head && endB > head && a[endA - 1] === b[endB - 1]) {
    endA--;
    endB--;
    if (endA % STEP === 0) yield;
  }
  const rows = endA - head;
  const cols = endB - head;
  const middle = { a, b, head, rows, cols };

  let prefersDeletion = null;
  if ((rows + 1) * (cols + 1) <= tableCells) prefersDeletion = yield* tableOracle(middle);
  else prefersDeletion = yield* searchOracle(middle, searchCells, searchSteps);

  if (!prefersDeletion) return { entries: yield* replacedWhole(a, b, head, endA, endB), simplified: true };
  return { entries: yield* walk(a, b, head, endA, endB, prefersDeletion), simplified: false };
}

// The lines of a text as `splitLines` gives them, cut a piece of the text at a time.
export function* splitLinesSteps(text) {
  if (typeof text !== "string") return splitLines(text);
  const lines = [];
  let from = 0;
  for (;;) {
    const cut = text.indexOf("\n", from + PIECE);
    if (cut === -1) break;
    const piece = text.slice(from, cut).split("\n");
    for (let i = 0; i < piece.length; i++) lines.push(piece[i]);
    from = cut + 1;
    yield;
  }
  const piece = text.slice(from).split("\n");
  for (let i = 0; i < piece.length; i++) lines.push(piece[i]);
  return lines;
}

// The diff of two texts with the counts of its bar, in steps as `lineDiffSteps`:
// { entries, simplified, added, removed }.
export function* textDiffSteps(oldText, newText, budget = {}) {
  const a = yield* splitLinesSteps(oldText);
  const b = yield* splitLinesSteps(newText);
  const { entries, simplified } = yield* lineDiffSteps(a, b, budget);
  let added = 0;
  let removed = 0;
  for (let i = 0; i < entries.length; i++) {
    const { type } = entries[i];
    if (type === "add") added++;
    else if (type === "del") removed++;
    if (i % STEP === STEP - 1) yield;
  }
  return { entries, simplified, added, removed };
}

// The counts of the bar above a diff.
export function diffCounts(entries) {
  let added = 0;
  let removed = 0;
  for (const entry of entries) {
    if (entry.type === "add") added++;
    else if (entry.type === "del") removed++;
  }
  return { added, removed };
}

// The walk of the table from the top left corner. `prefersDeletion(i, j)` answers, at a pair of
// unequal middle lines, whether the table's value below is at least the value to the right.
function* walk(a, b, head, endA, endB, prefersDeletion) {
  const out = [];
  let paused = 0;
  let i = 0;
  let j = 0;
  for (; i < head; i++, j++) {
    out.push({ type: "ctx", text: a[i] });
    if (out.length - paused >= STEP) {
      yield;
      paused = out.length;
    }
  }
  while (i < endA && j < endB) {
    if (out.length - paused >= STEP) {
      yield;
      paused = out.length;
    }
    if (a[i] === b[j]) {
      out.push({ type: "ctx", text: a[i] });
      i++;
      j++;
    } else if (prefersDeletion(i - head, j - head)) {
      out.push({ type: "del", text: a[i] });
      i++;
    } else {
      out.push({ type: "add", text: b[j] });
      j++;
    }
  }
  // One side's middle is used up. From here on, whatever is left of the other side's middle lies
  // before the common tail, and the table keeps every tail line reachable: an equal pair is taken
  // as context, anything else is an addition (old middle used up) or a removal (new middle used
  // up). This is where cutting the tail off beforehand would differ from the full table.
  const oldDone = i === endA;
  while (i < a.length && j < b.length) {
    if (out.length - paused >= STEP) {
      yield;
      paused = out.length;
    }
    if (a[i] === b[j]) {
      out.push({ type: "ctx", text: a[i] });
      i++;
      j++;
    } else if (oldDone) {
      out.push({ type: "add", text: b[j] });
      j++;
    } else {
      out.push({ type: "del", text: a[i] });
      i++;
    }
  }
  for (; i < a.length; i++) {
    out.push({ type: "del", text: a[i] });
    if (out.length - paused >= STEP) {
      yield;
      paused = out.length;
    }
  }
  for (; j < b.length; j++) {
    out.push({ type: "add", text: b[j] });
    if (out.length - paused >= STEP) {
      yield;
      paused = out.length;
    }
  }
  return out;
}

// The table of the middle, filled from the bottom right corner: L[i][j] is the length of the
// longest common subsequence of the middle's old lines from i and new lines from j.
function* tableOracle({ a, b, head, rows, cols }) {
  const L = new Array(rows + 1);
  let cells = 0;
  for (let i = 0; i <= rows; i++) {
    L[i] = new Int32Array(cols + 1);
    cells += cols + 1;
    if (cells >= STEP) {
      cells = 0;
      yield;
    }
  }
  for (let i = rows - 1; i >= 0; i--) {
    const row = L[i];
    const below = L[i + 1];
    const line = a[head + i];
    for (let j = cols - 1; j >= 0; j--) {
      row[j] = line === b[head + j] ? below[j + 1] + 1 : Math.max(below[j], row[j + 1]);
    }
    cells += cols;
    if (cells >= STEP) {
      cells = 0;
      yield;
    }
  }
  return (i, j) => L[i + 1][j] >= L[i][j + 1];
}

// The same answers from the edit distances of the middle's suffixes, D(x, y) = (rows - x) +
// (cols - y) - 2 L[x][y]: the table's question "L[x+1][y] >= L[x][y+1]" is "D(x+1, y) <=
// D(x, y+1)", and at unequal lines one of the two is D(x, y) - 1.
//
// On each diagonal k = x - y, the points within distance d of the end form one unbroken run
// reaching to the diagonal's end (the distance never grows towards the end of a diagonal), so
// the search keeps, for every d, the first point of that run on each diagonal: fronts[d][t] for
// diagonal k = delta - d + 2t. A diagonal whose parity does not match d has no point at exactly
// d; its run for d is the one for d - 1. Returns null when a budget runs out first.
function* searchOracle({ a, b, head, rows, cols }, maxCells, maxSteps) {
  const delta = rows - cols;
  const NONE = rows + 1;
  const fronts = [];
  let cells = 0;
  let steps = 0;
  let paused = 0;
  for (let d = 0; ; d++) {
    if (steps - paused >= STEP) {
      paused = steps;
      yield;
    }
    cells += d + 1;
    if (cells > maxCells) return null;
    const front = new Int32Array(d + 1);
    const prev = fronts[d - 1];
    const prev2 = fronts[d - 2];
    for (let t = 0; t <= d; t++) {
      const k = delta - d + 2 * t;
      if (k < -cols || k > rows) {
        front[t] = NONE;
        continue;
      }
      const xMin = Math.max(0, k);
      let x = NONE;
      if (d === 0) {
        x = rows;
      } else {
        // One removal before a point of diagonal k + 1 within d - 1.
        if (t <= d - 1 && prev[t] !== NONE) {
          const c = Math.max(prev[t] - 1, xMin);
          if (c <= Math.min(rows - 1, cols + k)) x = Math.min(x, c);
        }
        // One addition before a point of diagonal k - 1 within d - 1.
        if (t >= 1 && prev[t - 1] !== NONE) {
          const c = Math.max(prev[t - 1], xMin);
          if (c <= rows && c - k + 1 <= cols) x = Math.min(x, c);
        }
        // Or already within d - 2.
        if (t >= 1 && t - 1 <= d - 2 && prev2[t - 1] !== NONE) x = Math.min(x, prev2[t - 1]);
      }
      if (x !== NONE) {
        // Equal lines cost nothing: slide back along the diagonal.
        const offset = head - k;
        const from = x;
        while (x > xMin && a[head + x - 1] === b[offset + x - 1]) x--;
        steps += from - x;
      }
      front[t] = x;
    }
    fronts.push(front);
    steps += d + 1;
    if (steps > maxSteps) return null;
    if (within(fronts, delta, d, 0, 0)) break;
  }

  // The walk starts at distance D(0, 0), the last d searched, and every step at unequal lines
  // brings it one closer to the end.
  let distance = fronts.length - 1;
  return (x, y) => {
    const deletion = within(fronts, delta, distance - 1, x + 1 - y, x + 1);
    distance--;
    return deletion;
  };
}

// Whether the point at `x` on diagonal `k` is within distance `d` of the end.
function within(fronts, delta, d, k, x) {
  if (d < 0) return false;
  const t = (k - delta + d) / 2;
  if (!Number.isInteger(t) || t < 0 || t > d) return false;
  return fronts[d][t] <= x;
}

// The simplified view: the common ends as context around the whole middle removed, then added.
function* replacedWhole(a, b, head, endA, endB) {
  const out = [];
  const parts = [
    ["ctx", a, 0, head],
    ["del", a, head, endA],
    ["add", b, head, endB],
    ["ctx", a, endA, a.length],
  ];
  for (const [type, lines, from, to] of parts) {
    for (let i = from; i < to; i++) {
      out.push({ type, text: lines[i] });
      if (out.length % STEP === 0) yield;
    }
  }
  return out;
}
