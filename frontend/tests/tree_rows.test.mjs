import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { keptScrollTop, keyAction, rowWindow, scrollToRow, treeRows } from "../src/lib/tree_rows.js";

const dir = (name, children, extra = {}) => ({ name, path: name, is_dir: true, children, ...extra });
const file = (name) => ({ name, path: name, is_dir: false });

// src/ (app/ (main.ts), b.ts), gen/ cut after one entry, empty/ cut with nothing listed, README.md
const app = dir("app", [file("main.ts")]);
const src = dir("src", [app, file("b.ts")]);
const gen = dir("gen", [file("out.js")], { truncated: true });
const empty = dir("empty", undefined, { truncated: true });
const top = [src, gen, empty, file("README.md")];

// A row as one line: indentation by depth, "…" for a truncation line, then [posinset/setsize].
const all = (rows) => Array.from({ length: rows.length }, (_, i) => rows.at(i));
const shown = (rows) =>
  all(rows).map((r) => `${"  ".repeat(r.depth - 1)}${r.trunc ? `… (${r.node.name})` : `${r.node.name} [${r.posinset}/${r.setsize}]`}`);

describe("treeRows", () => {
  const cases = [
    {
      what: "everything expanded",
      collapsed: [],
      rows: [
        "src [1/4]",
        "  app [1/2]",
        "    main.ts [1/1]",
        "  b.ts [2/2]",
        "gen [2/4]",
        "  out.js [1/1]",
        "  … (gen)",
        "empty [3/4]",
        "  … (empty)",
        "README.md [4/4]",
      ],
    },
    {
      what: "a collapsed folder hides all below it",
      collapsed: [src],
      rows: ["src [1/4]", "gen [2/4]", "  out.js [1/1]", "  … (gen)", "empty [3/4]", "  … (empty)", "README.md [4/4]"],
    },
    {
      what: "a collapsed inner folder hides only its own",
      collapsed: [app],
      rows: ["src [1/4]", "  app [1/2]", "  b.ts [2/2]", "gen [2/4]", "  out.js [1/1]", "  … (gen)", "empty [3/4]", "  … (empty)", "README.md [4/4]"],
    },
    {
      what: "a collapsed truncated folder keeps its line",
      collapsed: [gen, empty],
      rows: ["src [1/4]", "  app [1/2]", "    main.ts [1/1]", "  b.ts [2/2]", "gen [2/4]", "  … (gen)", "empty [3/4]", "  … (empty)", "README.md [4/4]"],
    },
  ];
  for (const { what, collapsed, rows } of cases) {
    it(what, () => assert.deepEqual(shown(treeRows(top, new Set(collapsed))), rows));
  }

  it("filled in parts, or on demand, gives the same rows as filled at once", () => {
    for (const { collapsed } of cases) {
      const whole = all(treeRows(top, new Set(collapsed)));
      for (let count = 0; count <= whole.length; count++) {
        const rows = treeRows(top, new Set(collapsed));
        rows.fillTo(count);
        // A folder's truncation line may come along with its row.
        assert.ok(rows.filled >= count && rows.filled <= count + 1, `${rows.filled} rows for ${count}`);
        if (rows.complete) assert.equal(rows.filled, whole.length);
        assert.deepEqual(Array.from({ length: rows.filled }, (_, i) => rows.at(i)), whole.slice(0, rows.filled));
        // A row past those made is made when asked for; the rest when the length is.
        assert.deepEqual(rows.at(whole.length - 1), whole.at(-1));
        assert.deepEqual(all(rows), whole);
        assert.equal(rows.complete, true);
      }
    }
    const rows = treeRows(top);
    assert.equal(rows.indexOfPath("README.md"), 9);
    assert.equal(rows.indexOfNode(file("README.md")), -1);
    assert.equal(rows.complete, true);
  });

  it("a listing of thousands of rows, filled in steps, has every row's level, place and parent", () => {
    // 40 folders of 60 files, every fifth folder cut, the third folded away.
    const folders = Array.from({ length: 40 }, (_, d) =>
      dir(`d${d}`, Array.from({ length: 60 }, (_, f) => file(`d${d}/f${f}`)), { truncated: d % 5 === 0 }),
    );
    const collapsed = new Set([folders[2]]);
    const expected = [];
    folders.forEach((folder, d) => {
      const at = expected.length;
      expected.push(`${folder.name} 1 ${d + 1}/40 -1`);
      if (!collapsed.has(folder)) folder.children.forEach((f, i) => expected.push(`${f.name} 2 ${i + 1}/60 ${at}`));
      if (folder.truncated) expected.push(`… 2 ${at}`);
    });
    const rows = treeRows(folders, collapsed);
    for (let count = 1; !rows.complete; count += 97) rows.fillTo(count);
    const got = all(rows).map((r) =>
      r.trunc ? `… ${r.depth} ${r.parent}` : `${r.node.name} ${r.depth} ${r.posinset}/${r.setsize} ${r.parent}`,
    );
    assert.deepEqual(got, expected);
  });

  it("points each row at its folder's row, and reads bad listings as empty", () => {
    assert.deepEqual(
      all(treeRows(top)).map((r) => r.parent),
      [-1, 0, 1, 0, -1, 4, 4, -1, 7, -1],
    );
    assert.deepEqual(all(treeRows(undefined)), []);
    assert.deepEqual(shown(treeRows([dir("d", "nope"), file("f")])), ["d [1/2]", "f [2/2]"]);
  });
});

describe("the view onto the rows", () => {
  const at = { rowHeight: 20, viewHeight: 100 };
  const cases = [
    { what: "at the top", scrollTop: 0, count: 1000, margin: 5, window: [0, 10] },
    { what: "in the middle", scrollTop: 1010, count: 1000, margin: 5, window: [45, 61] },
    { what: "at the end", scrollTop: 19900, count: 1000, margin: 5, window: [990, 1000] },
    { what: "fewer rows than the view", scrollTop: 0, count: 3, margin: 5, window: [0, 3] },
    { what: "past the end of a shorter list", scrollTop: 19900, count: 3, margin: 5, window: [3, 3] },
  ];
  for (const { what, scrollTop, count, margin, window } of cases) {
    it(`draws the rows in sight and a margin: ${what}`, () => {
      const { from, to } = rowWindow({ ...at, scrollTop, count, margin });
      assert.deepEqual([from, to], window);
    });
  }

  const kept = [
    { what: "a redraw of the same size stays put", scrollTop: 5000, count: 1000, top: 5000 },
    { what: "a shorter listing that still reaches it stays put", scrollTop: 5000, count: 300, top: 5000 },
    { what: "a shorter listing ends at its last row", scrollTop: 5000, count: 200, top: 3900 },
    { what: "a listing shorter than the view goes to the top", scrollTop: 5000, count: 2, top: 0 },
  ];
  for (const { what, scrollTop, count, top } of kept) {
    it(`keeps the scroll position across a redraw: ${what}`, () => {
      assert.equal(keptScrollTop({ ...at, scrollTop, count }), top);
    });
  }

  it("scrolls a row into view by the least movement", () => {
    const to = (scrollTop, index) => scrollToRow({ ...at, scrollTop, index });
    assert.deepEqual([to(200, 12), to(200, 9), to(200, 15), to(200, 20)], [200, 180, 220, 320]);
  });
});

describe("keyAction", () => {
  const rows = treeRows(top);
  const name = (i) => (i === undefined ? undefined : rows.at(i).trunc ? "…" : rows.at(i).node.name);
  // [focused row, key, expected] with rows named; folders in `collapsed` are folded.
  const cases = [
    ["src", "ArrowDown", { focus: "app" }],
    ["out.js", "ArrowDown", { focus: "empty" }], // the truncation line is not an item
    ["README.md", "ArrowDown", null],
    ["empty", "ArrowUp", { focus: "out.js" }],
    ["src", "ArrowUp", null],
    ["b.ts", "Home", { focus: "src" }],
    ["src", "End", { focus: "README.md" }],
    ["src", "ArrowRight", { focus: "app" }],
    ["empty", "ArrowRight", null], // open, with nothing listed under it
    ["main.ts", "ArrowRight", null],
    ["app", "ArrowLeft", { toggle: "app" }],
    ["main.ts", "ArrowLeft", { focus: "app" }],
    ["b.ts", "ArrowLeft", { focus: "src" }],
    ["README.md", "ArrowLeft", null],
    ["gen", "Enter", { toggle: "gen" }],
    ["main.ts", " ", { open: "main.ts" }],
    ["main.ts", "Enter", { open: "main.ts" }],
    ["main.ts", "a", null],
  ];
  for (const [focused, key, expected] of cases) {
    it(`${JSON.stringify(key)} on ${focused}`, () => {
      const index = all(rows).findIndex((r) => !r.trunc && r.node.name === focused);
      const action = keyAction(rows, index, key);
      const named = action && Object.fromEntries(Object.entries(action).map(([k, i]) => [k, name(i)]));
      assert.deepEqual(named, expected);
    });
  }

  it("on a collapsed folder, Right unfolds it and Left goes to its parent", () => {
    const collapsed = new Set([app]);
    const folded = treeRows(top, collapsed);
    assert.deepEqual(keyAction(folded, 1, "ArrowRight", collapsed), { toggle: 1 });
    assert.deepEqual(keyAction(folded, 1, "ArrowLeft", collapsed), { focus: 0 });
  });

  it("without a focused item, any key focuses the first", () => {
    assert.deepEqual(keyAction(rows, -1, "ArrowDown"), { focus: 0 });
    assert.equal(keyAction(treeRows([]), -1, "ArrowDown"), null);
  });
});
