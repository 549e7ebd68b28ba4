import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { flattenTree, modelListing } from "../src/lib/tree_text.js";

const dir = (name, path, children, extra = {}) => ({ name, path, is_dir: true, size: 0, children, ...extra });
const file = (name, path) => ({ name, path, is_dir: false, size: 1 });

describe("flattenTree", () => {
  it("lists every folder and file at any depth, depth first, by relative path", () => {
    const root = dir("proj", "", [
      dir("src", "src", [dir("app", "src/app", [file("main.ts", "src/app/main.ts")]), file("b.ts", "src/b.ts")]),
      dir("empty", "empty", undefined, { truncated: true }),
      file("README.md", "README.md"),
    ]);
    assert.deepEqual(flattenTree(root), [
      "📁 src",
      "📁 src/app",
      "   src/app/main.ts",
      "   src/b.ts",
      "📁 empty",
      "   README.md",
    ]);
  });

  it("keeps the given order, trusts is_dir, and falls back to the name without a path", () => {
    const root = dir("", "", [file("z.txt", "z.txt"), file("folder", "folder"), file("named", "")]);
    assert.deepEqual(flattenTree(root), ["   z.txt", "   folder", "   named"]);
    assert.deepEqual(flattenTree(dir("", "", undefined)), []);
  });
});

describe("modelListing", () => {
  // A project shaped like the one whose listing once ended inside docs/: a deep docs/ first.
  const docs = Array.from({ length: 400 }, (_, i) => file(`page${i}.md`, `docs/api/page${i}.md`));
  const root = dir("proj", "", [
    dir("docs", "docs", [dir("api", "docs/api", docs)]),
    dir("lib", "lib", [file("x.js", "lib/x.js")]),
    dir("src", "src", [dir("app", "src/app", [file("main.ts", "src/app/main.ts")])]),
    dir("tests", "tests", [file("t.js", "tests/t.js")]),
    file("README.md", "README.md"),
  ]);

  it("gives every folder's top before anything deeper, and fits the limit", () => {
    const text = modelListing(root, 2000);
    const lines = text.split("\n");
    assert.ok(text.length <= 2000, `${text.length}`);
    assert.deepEqual(lines.slice(0, 10), [
      "📁 docs", "📁 lib", "📁 src", "📁 tests", "   README.md",
      "📁 docs/api", "   lib/x.js", "📁 src/app", "   tests/t.js", "   docs/api/page0.md",
    ]);
    const shown = lines.length - 1;
    assert.equal(lines.at(-1), `… не показано записей: ${410 - shown}. Найти остальное поможет search_files.`);
  });

  it("is the whole listing, breadth first and without a note, when it fits", () => {
    const small = dir("p", "", [dir("a", "a", [file("f", "a/f")]), file("z", "z")]);
    assert.equal(modelListing(small, 8000), "📁 a\n   z\n   a/f");
  });

  it("says so when the project's own listing was cut", () => {
    const cutShort = dir("p", "", [file("z", "z")], { truncated: true });
    assert.equal(modelListing(cutShort, 8000), "   z\n… список проекта обрезан. Найти остальное поможет search_files.");
  });
});
