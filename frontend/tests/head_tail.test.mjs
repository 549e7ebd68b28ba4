import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { headAndTail, leftOut, outputShown } from "../src/lib/head_tail.js";

describe("program output cut to a limit", () => {
  it("keeps both ends and names what was left out, within the limit", () => {
    const lines = Array.from({ length: 2000 }, (_, i) => `line ${i}`).join("\n");
    for (const [name, text, limit] of [
      ["a test run's log", `${lines}\nИтого: 12 passed, 1 failed\n`, 6000],
      ["one long line", "x".repeat(10_000), 3000],
      ["just over", "y".repeat(6001), 6000],
    ]) {
      const cut = headAndTail(text, limit);
      assert.ok(cut.length <= limit, `${name}: ${cut.length} > ${limit}`);
      const [head, count, tail] = cut.split(/\n… пропущено (\d+) симв\. …\n/);
      assert.ok(text.startsWith(head) && text.endsWith(tail), name);
      assert.equal(head.length + Number(count) + tail.length, text.length, name);
      assert.ok(tail.length > head.length, `${name}: the end, with the summary, gets more`);
    }
    assert.match(headAndTail(`${lines}\nИтого: 12 passed, 1 failed\n`, 6000), /Итого: 12 passed, 1 failed\n$/);
  });

  it("leaves text within the limit as it is, and never splits a character", () => {
    assert.equal(headAndTail("короткий вывод", 6000), "короткий вывод");
    assert.equal(headAndTail("", 6000), "");
    const emoji = "🙂".repeat(5000);
    for (let limit = 100; limit < 110; limit++) {
      const cut = headAndTail(emoji, limit);
      assert.ok(cut.length <= limit);
      assert.doesNotMatch(cut, /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/, `limit ${limit}`);
    }
    assert.equal(leftOut(42), "\n… пропущено 42 симв. …\n");
  });
});

describe("what a command card shows of a run", () => {
  const big = (c, n) => `${c}`.repeat(n);
  for (const [name, stdout, stderr, check] of [
    ["output only, short", "ok\n", "", (shown) => assert.equal(shown, "ok\n")],
    ["output and error, short", "out\n", "err\n", (shown) => assert.equal(shown, "out\n\n[stderr]\nerr\n")],
    [
      "long output, short error: the error whole",
      big("o", 10_000),
      "FAILED: 1\n",
      (shown) => {
        assert.ok(shown.endsWith("\n[stderr]\nFAILED: 1\n"));
        assert.match(shown, /^o+\n… пропущено \d+ симв\. …\no+\n\[stderr\]/);
      },
    ],
    [
      "both long: each keeps its ends",
      `начало${big("o", 10_000)}итог`,
      `ошибка${big("e", 10_000)}конец`,
      (shown) => {
        const [out, err] = shown.split("\n[stderr]\n");
        assert.ok(out.startsWith("начало") && out.endsWith("итог"));
        assert.ok(err.startsWith("ошибка") && err.endsWith("конец"));
        assert.ok(out.length >= 2990 && err.length >= 2990);
      },
    ],
  ]) {
    it(name, () => {
      const shown = outputShown(stdout, stderr, 6000);
      assert.ok(shown.length <= 6000, `${shown.length}`);
      check(shown);
    });
  }
});
