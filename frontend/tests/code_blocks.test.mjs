import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { BLOCK_LINES, RUN_CHARS, textBlocks, textRuns } from "../src/ui/code.js";

// Each block as [first line, line count, its text's length].
const shape = (text, firstLines) => {
  const { blocks, longest } = textBlocks(text, firstLines);
  assert.equal(blocks.map((b) => b.text).join(""), text, "the blocks hold the whole text, in order");
  return { blocks: blocks.map((b) => [b.firstLine, b.lines, b.text.length]), longest };
};

describe("textBlocks", () => {
  const full = "x\n".repeat(BLOCK_LINES);
  const cases = [
    { what: "the empty text is one empty line", text: "", blocks: [[1, 1, 0]], longest: 0 },
    { what: "a final line feed ends the last line and starts none", text: "ab\n", blocks: [[1, 1, 3]], longest: 2 },
    { what: "a text without a final line feed", text: "ab\ncde", blocks: [[1, 2, 6]], longest: 3 },
    { what: "a block's worth of lines stays one block", text: full, blocks: [[1, BLOCK_LINES, 2 * BLOCK_LINES]], longest: 1 },
    {
      what: "one more line starts the next block",
      text: `${full}last`,
      blocks: [
        [1, BLOCK_LINES, 2 * BLOCK_LINES],
        [BLOCK_LINES + 1, 1, 4],
      ],
      longest: 4,
    },
    {
      what: "an empty line after a full block is a line of its own",
      text: `${full}\n`,
      blocks: [
        [1, BLOCK_LINES, 2 * BLOCK_LINES],
        [BLOCK_LINES + 1, 1, 1],
      ],
      longest: 1,
    },
    { what: "carriage returns and tabs count as characters", text: "a\tb\r\n\r\n", blocks: [[1, 2, 7]], longest: 4 },
    {
      what: "a shorter first block, then blocks of the usual size",
      text: "x\n".repeat(3 + BLOCK_LINES + 1),
      firstLines: 3,
      blocks: [
        [1, 3, 6],
        [4, BLOCK_LINES, 2 * BLOCK_LINES],
        [BLOCK_LINES + 4, 1, 2],
      ],
      longest: 1,
    },
    { what: "a text shorter than the first block stays one block", text: "a\nb\n", firstLines: 3, blocks: [[1, 2, 4]], longest: 1 },
  ];
  for (const { what, text, firstLines, blocks, longest } of cases) {
    it(what, () => assert.deepEqual(shape(text, firstLines), { blocks, longest }));
  }
});

describe("textRuns", () => {
  const x = (n) => "x".repeat(n);
  // Each case: the text, and the length of each piece.
  const cases = [
    { what: "the empty text is one empty piece", text: "", runs: [0] },
    { what: "short lines stay one piece, however many", text: "ab\n".repeat(5000), runs: [15000] },
    { what: "a line of exactly the bound stays whole", text: `${x(RUN_CHARS)}\n`, runs: [RUN_CHARS + 1] },
    { what: "a long line is cut every RUN_CHARS characters", text: x(2.5 * RUN_CHARS), runs: [RUN_CHARS, RUN_CHARS, RUN_CHARS / 2] },
    {
      what: "the lines around a long one go with its first and last pieces",
      text: `a\n${x(RUN_CHARS + 1)}\nb\n`,
      runs: [2 + RUN_CHARS, 1 + 3],
    },
    { what: "a surrogate pair is not split", text: `a${"😀".repeat(RUN_CHARS)}`, runs: [RUN_CHARS - 1, RUN_CHARS, 2] },
    { what: "a combining mark stays with its letter", text: `${x(RUN_CHARS - 1)}e\u0301`, runs: [RUN_CHARS - 1, 2] },
    { what: "a joiner holds both its neighbours", text: `${x(RUN_CHARS - 2)}👩\u200D👩`, runs: [RUN_CHARS - 2, 5] },
  ];
  for (const { what, text, runs } of cases) {
    it(what, () => {
      const got = textRuns(text);
      assert.equal(got.join(""), text, "the pieces hold the whole text, in order");
      assert.deepEqual(got.map((run) => run.length), runs);
    });
  }
});
