import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { BLOCK_LINES, textBlocks } from "../src/ui/code.js";

// Each block as [first line, line count, its text's length].
const shape = (text) => {
  const { blocks, longest } = textBlocks(text);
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
  ];
  for (const { what, text, blocks, longest } of cases) {
    it(what, () => assert.deepEqual(shape(text), { blocks, longest }));
  }
});
