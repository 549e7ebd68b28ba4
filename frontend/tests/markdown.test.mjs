import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { BUBBLE_PART } from "../src/ui/chat.js";
import { COPIED, COPY, LINE_PART, MAX_DEPTH, createMarkdown, createReader, renderMarkdown } from "../src/ui/markdown.js";
import { elements, fakeDocument, picture } from "./fake_document.mjs";

const doc = fakeDocument();
const render = (text) => renderMarkdown(doc, doc.createElement("div"), text);
// The answer's blocks, out of the sections that hold them for layout.
const blocks = (root) => root.childNodes.flatMap((section) => section.childNodes);
// The rendered blocks, as markup-like text.
const shown = (root) => blocks(root).map((block) => picture(block)).join("");
// The same text streamed in pieces of `size` characters.
function streamed(text, size) {
  const root = doc.createElement("div");
  const markdown = createMarkdown(doc, root);
  for (let i = 0; i < text.length; i += size) markdown.append(text.slice(i, i + size));
  return root;
}
const link = (href, text) => `<a href="${href}" title="${href}" target="_blank">${text}</a>`;
const code = (lang, text) =>
  `<div><div><span data-lang="${lang}"></span><button aria-label="${COPY}"></button></div><pre><code>${text}</code></pre></div>`;

// [what, Markdown, the tree it gives]
const CASES = [
  ["lines of a paragraph keep their breaks", "Line one\n  line two\n\nNext", "<p>Line one\nline two</p><p>Next</p>"],
  ["headings; a # without a space is text", "## Title ##\n#tag\n###### six", "<h2>Title</h2><p>#tag</p><h6>six</h6>"],
  [
    "emphasis, strong, strikethrough; underscores inside words stay",
    "*em* **strong** ***both*** _u_ snake_case_name ~~gone~~ ~one~ 2 * 3 * 4",
    "<p><em>em</em> <strong>strong</strong> <em><strong>both</strong></em> <em>u</em> snake_case_name <del>gone</del> ~one~ 2 * 3 * 4</p>",
  ],
  ["unmatched delimiters stay as written", "**open *and ~~more", "<p>**open *and ~~more</p>"],
  ["code spans, a longer fence holding a backtick, an open one", "`a` `` b`c `` `open", "<p><code>a</code> <code>b`c</code> `open</p>"],
  ["nothing is emphasis inside a code span", "`*a* [b](https://b.example)`", "<p><code>*a* [b](https://b.example)</code></p>"],
  ["escapes", "\\*lit\\* \\_x\\_ \\`y\\`", "<p>*lit* _x_ `y`</p>"],
  [
    "links: inline with a title, angle brackets, bare, sentence punctuation left out",
    '[site](https://example.org/a?b=1 "T") <https://example.org> see https://example.org/x_(y).',
    `<p>${link("https://example.org/a?b=1", "site")} ${link("https://example.org/", "https://example.org")} see ${link("https://example.org/x_(y)", "https://example.org/x_(y)")}.</p>`,
  ],
  ["link text holds emphasis and code", "[**bold** `c`](http://x.example)", `<p>${link("http://x.example/", "<strong>bold</strong> <code>c</code>")}</p>`],
  ["an image is a link to it", "![chart](https://x.example/c.png)", `<p>${link("https://x.example/c.png", "chart")}</p>`],
  [
    "any other address is text as written",
    "[x](javascript:alert(1)) <javascript:alert(1)> [y](file:///etc/passwd) ![i](data:image/png;base64,AAA) [z](/src/main.js) [w](JaVaScRiPt:alert(1))",
    "<p>[x](javascript:alert(1)) &lt;javascript:alert(1)> [y](file:///etc/passwd) ![i](data:image/png;base64,AAA) [z](/src/main.js) [w](JaVaScRiPt:alert(1))</p>",
  ],
  ["markup is text", "<script>alert(1)</script> <b>bold</b> &amp;", "<p>&lt;script>alert(1)&lt;/script> &lt;b>bold&lt;/b> &amp;amp;</p>"],
  [
    "lists: bullets, numbers, a new list for another marker, a start",
    "- a\n- b\n\n1. one\n2. two\n7) seven",
    '<ul><li><p>a</p></li><li><p>b</p></li></ul><ol><li><p>one</p></li><li><p>two</p></li></ol><ol start="7"><li><p>seven</p></li></ol>',
  ],
  [
    "nested lists by indentation",
    "- outer\n  - inner\n    1. deep\n- back",
    "<ul><li><p>outer</p><ul><li><p>inner</p><ol><li><p>deep</p></li></ol></li></ul></li><li><p>back</p></li></ul>",
  ],
  ["an item holds paragraphs and code", "1. Step\n\n   more\n   ```sh\n   make\n   ```\n2. Next", `<ol><li><p>Step</p><p>more</p>${code("sh", "make")}</li><li><p>Next</p></li></ol>`],
  ["a list can not start a paragraph's line from 2", "Total:\n2. not an item", "<p>Total:\n2. not an item</p>"],
  [
    "quotes, with a lazy line and nested",
    "> quote *em*\nlazy\n\n> > nested",
    "<blockquote><p>quote <em>em</em>\nlazy</p></blockquote><blockquote><blockquote><p>nested</p></blockquote></blockquote>",
  ],
  ["thematic breaks", "a\n\n---\n* * *\n___", "<p>a</p><hr></hr><hr></hr><hr></hr>"],
  ["a fenced code block keeps its text as it is", "```py title\nx = *1*\n\n    <b>y</b>\n```\nafter", `${code("py title", "x = *1*\n\n    &lt;b>y&lt;/b>")}<p>after</p>`],
  ["a fence ends only at its own kind", "~~~\n```\n~~~", code("", "```")],
  ["an unclosed fence runs to the end", "```\nunclosed\n- not a list", code("", "unclosed\n- not a list")],
  [
    "a table with alignments; a row ends at a line without a pipe",
    "Here:\n| a | b | c |\n|:-|:-:|-:|\n| 1 | **2** | \\| |\n| only |\nnot a row",
    "<p>Here:</p><div><table><thead><tr><th>a</th><th>b</th><th>c</th></tr></thead><tbody><tr><td>1</td><td><strong>2</strong></td><td>|</td></tr><tr><td>only</td></tr></tbody></table></div><p>not a row</p>",
  ],
  ["a delimiter row of another width is no table", "| a | b |\n|---|\nrow", "<p>| a | b |\n|---|\nrow</p>"],
  ["blank lines give nothing", "  \t  \n\n   \n", ""],
  ["carriage returns end lines too", "a\r\nb\r\n\r\n- c\r\n", "<p>a\nb</p><ul><li><p>c</p></li></ul>"],
];

describe("Markdown of the model's answers", () => {
  for (const [what, text, tree] of CASES) {
    it(what, () => {
      assert.equal(shown(render(text)), tree);
      // Streamed in any pieces, the answer ends up the same.
      for (const size of [1, 2, 3, 5, 8, 13]) assert.equal(shown(streamed(text, size)), tree, `in pieces of ${size}`);
    });
  }

  it("a code block's button copies its text and says so", async () => {
    const copied = [];
    const timers = [];
    const window = {
      navigator: { clipboard: { writeText: async (text) => copied.push(text) } },
      setTimeout: (f) => timers.push(f),
      clearTimeout: () => {},
    };
    const page = fakeDocument(window);
    const root = renderMarkdown(page, page.createElement("div"), "```js\nconst a = 1;\n\nlet b;\n```");
    const button = [...elements(root)].find((e) => e.localName === "button");
    button.click();
    await Promise.resolve();
    await Promise.resolve();
    assert.deepEqual(copied, ["const a = 1;\n\nlet b;"]);
    assert.deepEqual([button.className, button.attributes["aria-label"]], ["md-copy copied", COPIED]);
    timers.forEach((f) => f());
    assert.deepEqual([button.className, button.attributes["aria-label"]], ["md-copy", COPY]);
  });

  it("a streamed answer's finished blocks stay the same elements", () => {
    const root = doc.createElement("div");
    const markdown = createMarkdown(doc, root);
    markdown.append("# Head\n\nFirst *para*graph.\n\n- item\n\n```js\nlet x;\n");
    const before = blocks(root);
    const codeText = before[3].lastChild.firstChild.firstChild;
    markdown.append("let y;\n```\n\nMore");
    markdown.append(" text.\n\n> end");
    assert.deepEqual(blocks(root).slice(0, 4), before, "the blocks shown first are still there");
    assert.equal(before[3].lastChild.firstChild.firstChild, codeText, "the code grew in its own text node");
    assert.equal(shown(root), shown(render("# Head\n\nFirst *para*graph.\n\n- item\n\n```js\nlet x;\nlet y;\n```\n\nMore text.\n\n> end")));
  });

  it("a long answer's blocks go into sections of about 4 KB, none of them empty", () => {
    const root = render("Строка ответа.\n\n".repeat(5000));
    assert.ok(root.childNodes.length > 17 && root.childNodes.length < 21, `${root.childNodes.length} sections`);
    assert.ok(root.childNodes.every((section) => section.className === "md-part" && section.childNodes.length > 0));
    assert.equal(blocks(root).length, 5000);
  });

  it("the line still coming in is shown, and taken back for the next text", () => {
    const root = doc.createElement("div");
    const markdown = createMarkdown(doc, root);
    markdown.append("| a | b |\n|--");
    assert.equal(shown(root), "<p>| a | b |\n|--</p>");
    markdown.append("-|---|\n| 1");
    assert.equal(shown(root), "<div><table><thead><tr><th>a</th><th>b</th></tr></thead><tbody><tr><td>1</td></tr></tbody></table></div>");
    markdown.append(" | 2 |\n");
    assert.equal(shown(root), "<div><table><thead><tr><th>a</th><th>b</th></tr></thead><tbody><tr><td>1</td><td>2</td></tr></tbody></table></div>");
  });
});

// Blocks as one reader of the whole text gives them: a further block of a long paragraph (which a
// section may start with) joined to the paragraph it goes on with.
function joined(list) {
  const joined = [];
  for (const block of list) {
    const inner = block.childNodes.map((n) => picture(n)).join("");
    if (block.className === "md-p md-p-cont" && joined.at(-1)?.[0] === "p") joined.at(-1)[1] += `\n${inner}`;
    else joined.push([block.localName, inner]);
  }
  return joined.map(([tag, inner]) => `<${tag}>${inner}</${tag}>`).join("");
}
const joinedBlocks = (root) => joined(blocks(root));
const inOneReader = (text) => {
  const root = doc.createElement("div");
  createReader(doc, root).append(text);
  return joined(root.childNodes);
};
// An answer cut into sections of at least 8 characters (a paragraph every 24), as it streams in
// pieces of `size`.
function inSections(text, size, options = {}) {
  const root = doc.createElement("div");
  const markdown = createMarkdown(doc, root, { sizes: { section: 8, paragraph: 24 }, ...options });
  for (let i = 0; i < text.length; i += size) markdown.append(text.slice(i, i + size));
  return { root, markdown };
}

// A page's window that tells which elements are watched for coming near the view, with a clock
// and timers the test moves on.
function watchingWindow() {
  const watched = new Set();
  const observers = [];
  const clock = { now: 0, timers: [] };
  class IntersectionObserver {
    constructor(callback, options) {
      this.callback = callback;
      this.options = options;
      observers.push(this);
    }
    observe(element) {
      watched.add(element);
    }
    unobserve(element) {
      watched.delete(element);
    }
  }
  const window = {
    IntersectionObserver,
    performance: { now: () => clock.now },
    setTimeout: (f, ms) => clock.timers.push([clock.now + ms, f]),
  };
  // Moves the clock on by `ms`, running the timers that come due.
  clock.pass = (ms) => {
    clock.now += ms;
    const due = clock.timers.filter(([at]) => at <= clock.now);
    clock.timers = clock.timers.filter(([at]) => at > clock.now);
    for (const [, f] of due) f();
  };
  return { window, watched, observers, clock };
}

describe("a long answer in sections", () => {
  // [what, Markdown, sections it is cut into]
  const SECTIONS = [
    ["blocks after blank lines start sections", "# Title\n\nFirst paragraph.\n\nSecond one.\n\n> quote\n\nEnd.", 4],
    ["a long paragraph of prose goes on in further blocks", "Prose line one\nprose line two\nprose line three\nand four\nand five.", 3],
    ["a code block with blank lines stays whole", "Intro text.\n\n```js\nlet a = 1;\n\nlet b = 2;\n\nafter\n```\n\nDone here.", 3],
    ["a fence indented by four does not close the block", "Intro text.\n\n```\ncode\n    ```\n\nstill code\n```\n\nDone here.", 3],
    ["a list with blank lines between its items stays one list", "- item one\n\n- item two\n\n  more of two\n\n1. one\n\n2. two\n\nAfter the lists.", 2],
    ["lines that interrupt a paragraph are not cut before", "Long paragraph text\n# Heading\n- item\n| a | b |\n|---|---|\n| 1 | 2 |\nmore text\n> quote", 1],
    ["a fence inside a list item: the rest stays in one section", "Before it.\n\nNext one.\n\n- item\n  ```\n  code\n\n```\n\nnot code\n\nEnd of it.", 2],
    ["a paragraph with inline marks is not cut after them", "Plain prose here\nwith *marks* in it\nand plain again\nmore plain text\nthe end of it.", 1],
  ];
  for (const [what, text, count] of SECTIONS) {
    it(what, () => {
      const expected = inOneReader(text);
      for (const size of [1, 3, 7, text.length]) {
        const { root } = inSections(text, size);
        assert.equal(root.childNodes.length, count, `sections, in pieces of ${size}`);
        assert.equal(joinedBlocks(root), expected, `in pieces of ${size}`);
      }
    });
  }

  it("a section begun in view is held after all once a burst of sections has pushed it away", () => {
    const text = "Begun *here* and\n\n## Two\n\nThree `x`.\n\n- four\n\nFive, still coming";
    // [the second piece, what the first section becomes]
    const CASES = [
      ["\n\n## Two\n\nThree `x`.\n\n- four\n\nFive, still coming", "held"],
      ["\n\n## Two\n\nThree `x`.\n\n", "read"],
    ];
    for (const [second, kind] of CASES) {
      const { window, watched, clock } = watchingWindow();
      const page = fakeDocument(window);
      const root = page.createElement("div");
      const markdown = createMarkdown(page, root, { viewport: page.createElement("div"), sizes: { section: 8, paragraph: 24 } });
      markdown.append("Begun *here* and");
      markdown.append(second);
      markdown.append(text.slice("Begun *here* and".length + second.length));
      const [first] = root.childNodes;
      assert.equal(first.className, kind === "held" ? "md-part md-raw" : "md-part", kind);
      // Held, it holds its whole text, what was read of it before included; read near the view it
      // shows what reading it at once would have.
      if (kind === "held") {
        assert.equal(first.textContent, "Begun *here* and\n\n");
        assert.ok(watched.has(first));
      }
      clock.pass(1000);
      markdown.readAll();
      assert.equal(picture(first), "<div><p>Begun <em>here</em> and</p></div>");
      assert.equal(joinedBlocks(root), inOneReader(text));
    }
  });

  it("sections finished away from the view hold their text until they come near it", () => {
    const text = "# Title\n\nFirst *paragraph*.\n\nSecond `one`.\n\n- a list\n\nThe end, still coming";
    const { window, watched, observers, clock } = watchingWindow();
    const page = fakeDocument(window);
    const root = page.createElement("div");
    const viewport = page.createElement("div");
    const markdown = createMarkdown(page, root, { viewport, sizes: { section: 8, paragraph: 24 } });
    markdown.append(text.slice(0, 20));
    markdown.append(text.slice(20));
    const held = root.childNodes.filter((section) => section.className === "md-part md-raw");
    assert.deepEqual(held.map((section) => section.textContent), ["# Title\n\n", "Second `one`.\n\n- a list\n\n"]);
    assert.deepEqual([...watched], held);
    // Every letter is there to select and copy, held or read.
    assert.equal(root.textContent.replace(/[^\p{L}]/gu, ""), "TitleFirstparagraphSecondonealistTheendstillcoming");
    // The section begun in the first piece is read to its end, and so is the newest. A held one
    // that comes near the view is read once it has stayed there a while (text still comes in);
    // one that passes by is not; readAll reads the rest.
    assert.equal(observers.length, 1);
    assert.equal(observers[0].options.root, viewport);
    const [{ callback }] = observers;
    callback([{ target: held[0], isIntersecting: true }, { target: held[1], isIntersecting: true }]);
    clock.pass(100);
    callback([{ target: held[0], isIntersecting: false }]);
    assert.equal(held[1].className, "md-part md-raw", "not read at once");
    clock.pass(100);
    clock.pass(0);
    assert.deepEqual([...watched], [held[0]]);
    assert.equal(held[1].className, "md-part");
    assert.equal(picture(held[1]), "<div><p>Second <code>one</code>.</p><ul><li><p>a list</p></li></ul></div>");
    // Once no text comes, one near the view is read in a task of its own.
    clock.pass(1000);
    callback([{ target: held[0], isIntersecting: true }]);
    assert.equal(held[0].className, "md-part md-raw");
    clock.pass(0);
    assert.equal(picture(held[0]), "<div><h1>Title</h1></div>");
    assert.equal(watched.size, 0);
    markdown.readAll();
    assert.equal(watched.size, 0);
    assert.equal(joinedBlocks(root), inOneReader(text));
  });
});

// Depth of nested elements under `node`.
const depth = (node) => (node.nodeType === 1 ? 1 + Math.max(0, ...node.childNodes.map(depth)) : 0);

describe("hostile answers stay bounded", () => {
  it("10,000 nested quotes nest no deeper than the limit; the rest is text", () => {
    const root = render(`${">".repeat(10000)} deep\n${">".repeat(10000)} deeper`);
    assert.equal(depth(root), 2 + MAX_DEPTH + 1);
    assert.ok(root.textContent.endsWith(`${">".repeat(10000 - MAX_DEPTH)} deep\n${">".repeat(10000 - MAX_DEPTH)} deeper`));
  });

  it("10,000 list levels on a line and 1,000 by indentation nest no deeper than the limit", () => {
    const marked = render(`${"- ".repeat(10000)}x`);
    assert.ok(depth(marked) <= 3 + MAX_DEPTH);
    assert.equal(marked.textContent, `${"- ".repeat(10000 - MAX_DEPTH / 2)}x`, "each list takes one marker");
    const lines = Array.from({ length: 1000 }, (_, i) => `${"  ".repeat(i)}- level ${i}`).join("\n");
    const indented = render(lines);
    assert.ok(depth(indented) <= 3 + MAX_DEPTH);
    assert.ok(indented.textContent.includes("level 999"));
  });

  it("a 1 MB code block is whole, in parts, and still copies as one text", () => {
    const line = "const value = compute(x); // <b>not markup</b> [x](javascript:1)\n";
    const body = line.repeat(Math.ceil(1e6 / line.length));
    const text = `\`\`\`js\n${body}\`\`\`\nafter`;
    for (const root of [render(text), streamed(text, 32 * 1024)]) {
      const codeElement = [...elements(root)].find((e) => e.localName === "code");
      assert.equal(codeElement.textContent, body.slice(0, -1));
      assert.ok(codeElement.childNodes.length > 10, "the text is in parts");
      assert.ok(codeElement.childNodes.every((part) => part.textContent.length < 5 * BUBBLE_PART));
      assert.equal([...elements(root)].filter((e) => e.localName === "a").length, 0);
    }
  });

  it("lines that would make a careless parser quadratic are read in bounded parts", () => {
    for (const unit of ["[a](", "*a_", "`` `", "<http://a", "[[[[]", "**x ", "| "]) {
      const text = unit.repeat(Math.ceil(300000 / unit.length));
      const root = render(text);
      assert.equal(root.textContent.length > 0, true);
      const paragraphs = [...elements(root)].filter((e) => e.localName === "p");
      assert.ok(paragraphs.length >= text.length / (LINE_PART * 2), `${unit}: a long line goes on in parts`);
    }
  });
});
