import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { flattenTree } from "../src/lib/tree_text.js";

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
