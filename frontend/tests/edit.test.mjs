import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { applyEdit, editRefusal } from "../src/agent/edit.js";

describe("the edit tool's matching", () => {
  const cases = [
    // name, text, old, new, replaceAll, expected result
    ["once", "a\nb\nc\n", "b\n", "B\n", false, { ok: true, text: "a\nB\nc\n", count: 1 }],
    ["none", "a\nb\n", "x", "y", false, { ok: false, count: 0, reason: "none" }],
    ["many", "x = 1\nx = 1\n", "x = 1", "x = 2", false, { ok: false, count: 2, reason: "many" }],
    ["many, replace_all", "x = 1\nx = 1\n", "x = 1", "x = 2", true, { ok: true, text: "x = 2\nx = 2\n", count: 2 }],
    ["replace_all of none", "a", "x", "y", true, { ok: false, count: 0, reason: "none" }],
    ["empty fragment", "a", "", "y", false, { ok: false, count: 0, reason: "empty" }],
    ["missing fragment", "a", undefined, "y", false, { ok: false, count: 0, reason: "empty" }],
    ["missing replacement deletes", "keep drop", " drop", undefined, false, { ok: true, text: "keep", count: 1 }],
    // Occurrences do not overlap: "aa" in "aaa" is one, then "a" is left.
    ["no overlaps", "aaa", "aa", "b", true, { ok: true, text: "ba", count: 1 }],
    // A replacement holding the fragment is not searched again.
    ["replacement not rescanned", "ab", "a", "aa", true, { ok: true, text: "aab", count: 1 }],
    [
      "CRLF file, LF fragment: matched and kept CRLF",
      "one\r\ntwo\r\nthree\r\n",
      "two\nthree",
      "2\n3",
      false,
      { ok: true, text: "one\r\n2\r\n3\r\n", count: 1 },
    ],
    ["CRLF file, CRLF fragment", "one\r\ntwo\r\n", "one\r\n", "1\r\n", false, { ok: true, text: "1\r\ntwo\r\n", count: 1 }],
    ["LF file, CRLF fragment", "one\ntwo\n", "one\r\n", "1\r\n", false, { ok: false, count: 0, reason: "none" }],
    ["special characters are literal", "price $& (x)", "$&", "$$", false, { ok: true, text: "price $$ (x)", count: 1 }],
  ];
  for (const [name, text, oldText, newText, replaceAll, expected] of cases) {
    it(name, () => assert.deepEqual(applyEdit(text, oldText, newText, replaceAll), expected));
  }

  it("tells the model why nothing was proposed", () => {
    assert.match(editRefusal("a.js", { reason: "none", count: 0 }), /^Ошибка edit_file: фрагмент old_text не найден в a\.js\./);
    assert.match(editRefusal("a.js", { reason: "many", count: 3 }), /встречается в a\.js 3 раз\(а\).*replace_all/);
  });
});
