import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  hasHiddenCharacters,
  inGitFolder,
  isPlainProgramName,
  lineColumns,
  normalPath,
  visibleParts,
  visibleText,
  writeTargetShown,
} from "../src/lib/visible_text.js";

describe("visible text", () => {
  it("writes every character that shows as blank or nothing as an escape", () => {
    const cases = [
      ["print('ok')", "print('ok')"],
      [`print('tests ok')${"\n".repeat(3)}import os`, "print('tests ok')\\n\\n\\nimport os"],
      ["\n".repeat(30) + "sh", `${"\\n".repeat(30)}sh`],
      ["a\tb\rc\0d\x1b[2Je\x7f", "a\\tb\\rc\\x00d\\x1B[2Je\\x7F"],
      ["\u0085", "\\x85"],
      // Bidirectional controls, zero-width characters and the byte-order mark.
      ["rm \u202Etxt.exe", "rm \\u202Etxt.exe"],
      ["a\u2066b\u2069c\u200Ed\u061C", "a\\u2066b\\u2069c\\u200Ed\\u061C"],
      ["s\u200Bh\u200C\u200D\u2060\uFEFF", "s\\u200Bh\\u200C\\u200D\\u2060\\uFEFF"],
      ["line\u2028sep\u2029", "line\\u2028sep\\u2029"],
      ["\u3164\u115F\uFFA0\u2800", "\\u3164\\u115F\\uFFA0\\u2800"],
      ["tag\u{E0041}", "tag\\u{E0041}"],
      // Letters, marks and pictographs of any script stay as they are; so does a backslash.
      ["Привет, мир ✓ 中文 é 👍 C:\\n", "Привет, мир ✓ 中文 é 👍 C:\\n"],
    ];
    for (const [text, shown] of cases) assert.equal(visibleText(text), shown, JSON.stringify(text));
  });

  it("marks the escapes apart from text that merely looks like one", () => {
    assert.deepEqual(visibleParts("a\\nb\nc"), [
      { text: "a\\nb", escaped: false },
      { text: "\\n", escaped: true },
      { text: "c", escaped: false },
    ]);
    assert.deepEqual(visibleParts(""), [{ text: "", escaped: false }]);
  });

  it("escapes spaces other than the plain one where asked, and keeps what is asked to be kept", () => {
    assert.equal(visibleText("a\u00A0b\u2003c d", { spaces: true }), "a\\xA0b\\u2003c d");
    assert.equal(visibleText("a\u00A0b"), "a\u00A0b");
    assert.equal(visibleText("\tx\n", { keep: "\t" }), "\tx\\n");
  });

  it("flags a file line that holds hidden characters, not one with tabs or a Windows line end", () => {
    const cases = [
      ["console.log(1);", false],
      ["\tindented();\r", false],
      ["const a = 1;\u200B", true],
      ["if (isAdmin) { /* \u202E } \u2066 */", true],
      ["mid\rline", true],
      ["\x1b[31mred", true],
      ["\uFEFF# title", true],
    ];
    for (const [line, flagged] of cases) assert.equal(hasHiddenCharacters(line), flagged, JSON.stringify(line));
  });

  it("counts the columns a line takes", () => {
    const cases = [
      ["", 0],
      ["console.log(1);", 15],
      [`${" ".repeat(400)}payload()`, 409],
      ["\tx", 3],
      ["a\tb", 3],
      ["中文", 4],
      ["👍", 2],
      ["e\u0301", 1],
      ["a\u200Bb", 8],
    ];
    for (const [line, columns] of cases) assert.equal(lineColumns(line), columns, JSON.stringify(line));
  });

  it("puts paths in the normal form the program resolves them by", () => {
    const cases = [
      ["./".repeat(300) + ".git/hooks/pre-commit", ".git/hooks/pre-commit"],
      ["src\\main.js", "src/main.js"],
      ["/docs//./notes.md/", "docs/notes.md"],
      ["", ""],
      [undefined, ""],
    ];
    for (const [path, normal] of cases) assert.equal(normalPath(path), normal, String(path).slice(0, 40));
  });

  it("knows a path in the repository's own folder", () => {
    for (const path of [".git/config", "./.git/hooks/pre-commit", "vendor/lib/.git/HEAD", ".GIT/config", ".git"]) {
      assert.equal(inGitFolder(path), true, path);
    }
    for (const path of ["README.md", ".gitignore", ".github/workflows/ci.yml", "src/git/x.js", ""]) {
      assert.equal(inGitFolder(path), false, path);
    }
  });

  it("names where a write lands, and whether that is in .git", () => {
    const cases = [
      [{ path: "src/a.js", target: "src/a.js", through_link: false }, { shown: "src/a.js", intoGit: false }],
      [{ path: "docs/notes.md", target: ".git/config", through_link: true }, { shown: "docs/notes.md → .git/config", intoGit: true }],
      [{ path: "lib/x.js", target: "vendor/lib/x.js", through_link: true }, { shown: "lib/x.js → vendor/lib/x.js", intoGit: false }],
      [{ path: ".git/hooks/pre-commit", target: ".git/hooks/pre-commit", through_link: false }, { shown: ".git/hooks/pre-commit", intoGit: true }],
      [{ path: "here", target: "", through_link: true }, { shown: "here → .", intoGit: false }],
      [{ path: "", target: "", through_link: false }, { shown: "", intoGit: false }],
    ];
    for (const [answer, expected] of cases) assert.deepEqual(writeTargetShown(answer), expected, answer.path);
  });

  it("tells a plain program name", () => {
    for (const name of ["git", "npm", "python3", "cargo-nextest", "./build.sh"]) assert.equal(isPlainProgramName(name), true, name);
    for (const name of ["", " git", "git ", "\n".repeat(30) + "sh", "git status", "s\u200Bh", "\u00A0sh", "\u3164", null]) {
      assert.equal(isPlainProgramName(name), false, JSON.stringify(name));
    }
  });
});
