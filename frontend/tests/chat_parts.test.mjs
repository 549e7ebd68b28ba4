import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { BUBBLE_PART, partEnd } from "../src/ui/chat.js";

// Splits `text` as the chat column does, returning the parts and the unfinished rest.
function split(text) {
  const parts = [];
  let from = 0;
  for (let end = partEnd(text, from); end !== -1; end = partEnd(text, from)) {
    parts.push(text.slice(from, end));
    from = end;
  }
  return { parts, rest: text.slice(from) };
}

describe("a long answer's parts", () => {
  const line = (n) => `${"x".repeat(n - 1)}\n`;
  for (const [name, text, check] of [
    ["short text stays whole", "a\nb\n".repeat(100), ({ parts }) => assert.equal(parts.length, 0)],
    [
      "parts end at a line end after the part size",
      line(100).repeat(2000),
      ({ parts }) => {
        assert.ok(parts.length > 5);
        for (const part of parts) {
          assert.ok(part.endsWith("\n") && part.length >= BUBBLE_PART && part.length < BUBBLE_PART + 100);
        }
      },
    ],
    [
      "one endless line is cut into parts of the part size",
      "y".repeat(20 * BUBBLE_PART),
      ({ parts, rest }) => {
        assert.ok(parts.length >= 16);
        assert.ok(parts.every((p) => p.length === BUBBLE_PART));
        assert.ok(rest.length < 4 * BUBBLE_PART);
      },
    ],
    [
      "a cut never splits a surrogate pair",
      `${"z".repeat(BUBBLE_PART - 1)}${"😀".repeat(3 * BUBBLE_PART)}`,
      ({ parts }) => {
        for (const part of parts) assert.ok(!/[\ud800-\udbff]$/.test(part) && !/^[\udc00-\udfff]/.test(part));
      },
    ],
  ]) {
    it(name, () => {
      const result = split(text);
      assert.equal(result.parts.join("") + result.rest, text, "nothing lost or moved");
      check(result);
    });
  }
});
