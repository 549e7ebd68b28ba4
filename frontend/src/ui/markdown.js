// The model's answers as Markdown: paragraphs, headings, emphasis, code spans, fenced code blocks,
// lists, block quotes, tables and links, built as elements with the page's element helper. Nothing
// here parses or writes markup; a link opens only an http or https address, in the system's
// browser (see linkNode).
//
// The text is read line by line, as it streams in, and every complete line is laid into the
// elements once: a block that is finished is never built again. The line still coming in is shown
// as it would be if it ended there, and taken back before the next text is read. Container blocks
// (quotes, lists and their items) are kept open on a stack, which makes the cost of a line its
// length plus the nesting depth, capped at MAX_DEPTH; so the whole answer costs time linear in its
// length. A line longer than LINE_PART is read in parts of that size, which keeps each part's
// inline reading and the line being shown bounded too.
import { el } from "../lib/dom.js";
import { parseInline } from "../lib/markdown_inline.js";
import { fillParts } from "../lib/text_parts.js";

// At most this many containers (quotes, lists, list items) are open at once; deeper markers stay as
// written.
export const MAX_DEPTH = 20;
// A longer line is read in parts of this many characters.
export const LINE_PART = 16 * 1024;
// A paragraph that grows past this size goes on in a block of its own, laid out on its own.
const PARAGRAPH_PART = 16 * 1024;
// The answer goes into sections of about this many characters of its text, cut where a new block
// starts at the top level or a long paragraph of prose goes on (see createScanner). The engine lays
// a section out only while it is in view, and a section that was finished away from the view is
// read into elements only once it comes near it. Laying out text costs about a microsecond a
// character: a section is about a screen of text, so that a paint lays out little more than that.
const SECTION = 4 * 1024;
// While text keeps coming in, a held section that comes near the view is read only once it has
// stayed there this long: during a fast stream the sections just above the newest one pass by.
const NEAR_WAIT_MS = 150;
// A section begun in an earlier append has surely left the view once more than this many
// sections come after it in one append.
const GONE_AFTER = 2;
// The copy button's names; the style sheet shows them (see chat.css), so that they are not part of
// the answer's text when it is selected and copied.
export const COPY = "Копировать";
export const COPIED = "Скопировано";
const COPY_FAILED = "Не удалось скопировать";

const INLINE_TAGS = { em: "em", strong: "strong", del: "del" };

// Where the text of `line` starts after up to `limit` columns of indentation from `at`: tabs
// count as four columns. Returns { at, cols } with the columns taken.
function indentation(line, at, limit = Infinity) {
  let cols = 0;
  while (cols < limit && at < line.length && (line[at] === " " || line[at] === "\t")) {
    cols += line[at] === "\t" ? 4 : 1;
    at++;
  }
  return { at, cols };
}

const isBlank = (text) => text.trim() === "";

// A line with nothing in it that inline Markdown reads: no delimiter, bracket, escape or address.
const INLINE_MARK = /[\\`*_~[\]!<|]|https?:/i;
const isPlainLine = (line) => !INLINE_MARK.test(line);
// The same, searched for through a whole text from a place in it.
const INLINE_MARKS = new RegExp(INLINE_MARK.source, "gi");
// A first character with which a line of a paragraph can only go on with it: no block marker, no
// indentation, nothing a table's delimiter row starts with.
const PLAIN_START = /^[^\s>#\-*+\d`~_|:]/;
// The same, tested at `at` in `text`.
const PLAIN_START_AT = new RegExp(PLAIN_START.source.slice(1), "y");
const plainStartAt = (text, at) => {
  PLAIN_START_AT.lastIndex = at;
  return PLAIN_START_AT.test(text);
};
// A line that goes on with a paragraph as it is, with nothing to read in it.
const isProse = (line) => PLAIN_START.test(line) && isPlainLine(line);

// A list item's marker at the start of `text`: { ordered, kind, start, width } or null.
function listMarker(text) {
  const match = /^(?:([-*+])|(\d{1,9})([.)]))(?=[ \t]|$)/.exec(text);
  if (!match) return null;
  if (match[1]) return { ordered: false, kind: match[1], start: 1, width: 1 };
  return { ordered: true, kind: match[3], start: Number(match[2]), width: match[2].length + 1 };
}

// "---", "* * *", "___" and the like.
function isThematicBreak(text) {
  const t = text.trim();
  if (t.length < 3) return false;
  const char = t[0];
  if (char !== "-" && char !== "*" && char !== "_") return false;
  let count = 0;
  for (const c of t) {
    if (c === char) count++;
    else if (c !== " " && c !== "\t") return false;
  }
  return count >= 3;
}

// An opening fence: { char, length, info } or null.
function openingFence(text) {
  const match = /^(`{3,}|~{3,})(.*)$/.exec(text);
  if (!match) return null;
  const info = match[2].trim();
  if (match[1][0] === "`" && info.includes("`")) return null;
  return { char: match[1][0], length: match[1].length, info };
}

function isClosingFence(text, fence) {
  const t = text.trimEnd();
  if (t.length < fence.length) return false;
  for (const c of t) if (c !== fence.char) return false;
  return true;
}

// "## Title ##": { level, text } or null.
function atxHeading(text) {
  const match = /^(#{1,6})(?:[ \t]|$)/.exec(text);
  if (!match) return null;
  let body = text.slice(match[1].length).trim();
  const closing = /(?:^|[ \t])#+$/.exec(body);
  if (closing) body = body.slice(0, closing.index).trimEnd();
  return { level: match[1].length, text: body };
}

// The cells of a table row: split at the pipes that are not escaped, the outer ones dropped.
function tableCells(text) {
  let t = text.trim();
  if (t.startsWith("|")) t = t.slice(1);
  if (t.endsWith("|") && !t.endsWith("\\|")) t = t.slice(0, -1);
  const cells = [];
  let start = 0;
  for (let i = 0; i < t.length; i++) {
    if (t[i] === "\\") i++;
    else if (t[i] === "|") {
      cells.push(t.slice(start, i).trim());
      start = i + 1;
    }
  }
  cells.push(t.slice(start).trim());
  return cells;
}

// The alignments of a delimiter row ("| :-- | :-: |"), or null if the line is none.
function tableAlignments(text) {
  if (!text.includes("|") && !text.includes("-")) return null;
  const cells = tableCells(text);
  const aligns = [];
  for (const cell of cells) {
    if (!/^:?-+:?$/.test(cell)) return null;
    const left = cell.startsWith(":");
    const right = cell.endsWith(":");
    aligns.push(left && right ? "center" : right ? "right" : left ? "left" : "");
  }
  return aligns;
}

// Whether `text`, a line that lost its containers' markers, starts a block of its own rather than
// going on with the paragraph they hold.
function startsBlock(text) {
  const { at, cols } = indentation(text, 0, 3);
  if (cols > 3) return false;
  const rest = text.slice(at);
  if (rest[0] === ">" || isThematicBreak(rest) || openingFence(rest) || atxHeading(rest)) return true;
  return listMarker(rest) !== null;
}

// Reads Markdown into `root` as it comes: append(text) any number of times. `root` should be empty.
// `goesOn` starts it inside a paragraph that an earlier section began, as the further block of a
// long one (see goOnInNewBlock).
export function createReader(doc, root, goesOn = false) {
  let stack = [{ kind: "root", el: root }]; // the open containers, outermost first
  let leaf = null; // the open paragraph, code block or table
  let carry = ""; // the line still coming in
  let inLine = false; // a part of the current line was read already
  let undo = null; // while the line coming in is shown: how to take it back
  const win = doc.defaultView;

  // Every change to the elements goes through these, so that the line being shown can be taken
  // back exactly.
  function put(parent, node) {
    parent.append(node);
    if (undo) undo.push(() => node.remove());
    return node;
  }
  function removeNode(node) {
    const parent = node.parentNode;
    const next = node.nextSibling;
    node.remove();
    if (undo) undo.push(() => parent.insertBefore(node, next));
  }

  const top = () => stack[stack.length - 1];

  function inline(parent, text) {
    for (const node of parseInline(text)) put(parent, inlineNode(node));
  }

  function inlineNode(node) {
    if (typeof node === "string") return doc.createTextNode(node);
    if (node.tag === "code") return el(doc, "code", "md-code-span", node.text);
    if (node.tag === "a") return linkNode(node);
    const element = el(doc, INLINE_TAGS[node.tag]);
    for (const child of node.children) element.append(inlineNode(child));
    return element;
  }

  // A link opens in the system's browser: the program hands a click on a link meant for another
  // window to its default handler. Its address shows on hover.
  function linkNode(node) {
    const a = el(doc, "a", "md-link");
    a.href = node.href;
    a.title = node.href;
    a.target = "_blank";
    a.rel = "noopener noreferrer";
    for (const child of node.children) a.append(inlineNode(child));
    return a;
  }

  function closeLeaf() {
    if (leaf?.kind === "code") flushCode(leaf);
    if (leaf?.kind === "p") flushParagraph(leaf);
    leaf = null;
  }

  function closeContainers(depth) {
    closeLeaf();
    stack.length = depth;
  }

  // ---- code blocks ----

  function openCode(fence, indent) {
    const block = el(doc, "div", "md-code");
    const head = el(doc, "div", "md-code-head");
    // The language, and whatever else the fence's line says ("py title=main.py"), shown by the
    // style sheet from the attribute like the button's name.
    const lang = el(doc, "span", "md-code-lang");
    lang.setAttribute("data-lang", fence.info);
    head.append(lang);
    const code = el(doc, "code");
    const copy = el(doc, "button", "md-copy");
    copy.type = "button";
    copy.setAttribute("aria-label", COPY);
    let shown = null;
    const state = (name, label) => {
      copy.className = name ? `md-copy ${name}` : "md-copy";
      copy.setAttribute("aria-label", label);
    };
    copy.addEventListener("click", () =>
      copyText(code, (ok) => {
        state(ok ? "copied" : "failed", ok ? COPIED : COPY_FAILED);
        win.clearTimeout(shown);
        shown = win.setTimeout(() => state(null, COPY), 1500);
      }),
    );
    head.append(copy);
    const pre = el(doc, "pre", "md-pre");
    pre.append(code);
    block.append(head, pre);
    put(top().el, block);
    const rest = code.appendChild(doc.createTextNode(""));
    leaf = { kind: "code", fence, indent, code, rest, lines: 0, pending: "" };
  }

  // A line of code: held until the end of this read and then set in one go, in parts like a long
  // plain answer, so that no text node grows without bound.
  function codeLine(text, continued) {
    const line = continued || leaf.lines === 0 ? text : `\n${text}`;
    if (!continued) leaf.lines++;
    if (undo) put(leaf.code, doc.createTextNode(line));
    else leaf.pending += line;
  }

  function flushCode(code) {
    if (code.pending === "") return;
    fillParts(doc, code.rest, code.rest.data + code.pending);
    code.pending = "";
  }

  // Copies the block's text; `done` learns whether that worked.
  function copyText(code, done) {
    const text = code.textContent;
    const clipboard = win?.navigator?.clipboard;
    if (clipboard?.writeText) {
      clipboard.writeText(text).then(
        () => done(true),
        () => done(copyBySelection(code)),
      );
    } else {
      done(copyBySelection(code));
    }
  }

  // Where the page has no clipboard interface (an address the engine does not count as secure),
  // the block's text is selected and copied as the user's own copy would.
  function copyBySelection(code) {
    const selection = doc.getSelection?.();
    if (!selection) return false;
    const range = doc.createRange();
    range.selectNodeContents(code);
    selection.removeAllRanges();
    selection.addRange(range);
    let ok = false;
    try {
      ok = doc.execCommand("copy");
    } catch {
      ok = false;
    }
    selection.removeAllRanges();
    return ok;
  }

  // ---- paragraphs, headings, tables ----

  // A line of a paragraph. Lines with nothing to read inline (much of prose) are held and set as
  // one text at the end of the read, as code is; the others go in with a line break of their own,
  // which the head of a table can be taken back to.
  function paragraphLine(text) {
    const line = text.replace(/^[ \t]+/, "");
    let first = true;
    if (leaf?.kind !== "p") {
      closeLeaf();
      leaf = { kind: "p", el: put(top().el, el(doc, "p", "md-p")), size: 0, lastSep: null, lastText: line, pending: "" };
    } else if (leaf.fresh) {
      // The first line of a further block that a section starts with.
      leaf.fresh = false;
      leaf.lastText = line;
    } else if (leaf.size >= PARAGRAPH_PART) {
      goOnInNewBlock();
      leaf.lastText = line;
    } else {
      first = false;
      leaf.lastText = line;
    }
    leaf.size += line.length;
    if (!undo && isPlainLine(line)) {
      leaf.pending += first ? line : `\n${line}`;
      return;
    }
    flushParagraph(leaf);
    if (!first) leaf.lastSep = put(leaf.el, doc.createTextNode("\n"));
    inline(leaf.el, line);
  }

  function flushParagraph(paragraph) {
    if (paragraph.pending === "") return;
    put(paragraph.el, doc.createTextNode(paragraph.pending));
    paragraph.pending = "";
  }

  // A long paragraph goes on in a block of its own, which the engine lays out on its own.
  function goOnInNewBlock() {
    flushParagraph(leaf);
    leaf.el = put(top().el, el(doc, "p", "md-p md-p-cont"));
    leaf.size = 0;
    leaf.lastSep = null;
  }

  // The paragraph's last line becomes the head of a table whose delimiter row is `text`.
  function startTable(aligns) {
    const headCells = tableCells(leaf.lastText);
    if (leaf.lastSep === null) removeNode(leaf.el);
    else while (leaf.el.lastChild !== leaf.lastSep) removeNode(leaf.el.lastChild);
    if (leaf.lastSep !== null) removeNode(leaf.lastSep);
    const wrap = put(top().el, el(doc, "div", "md-table"));
    const table = put(wrap, el(doc, "table"));
    const row = put(put(table, el(doc, "thead")), el(doc, "tr"));
    for (const [i, cell] of headCells.entries()) inline(put(row, cellNode("th", aligns[i])), cell);
    leaf = { kind: "table", body: put(table, el(doc, "tbody")), aligns };
  }

  function cellNode(tag, align) {
    const cell = el(doc, tag);
    if (align) cell.className = `md-${align}`;
    return cell;
  }

  function tableRow(text) {
    const row = put(leaf.body, el(doc, "tr"));
    // Cells beyond the head's are kept too: nothing the model wrote is dropped.
    for (const [i, cell] of tableCells(text).entries()) inline(put(row, cellNode("td", leaf.aligns[i])), cell);
  }

  // ---- lines ----

  // One line read into the blocks: `continued` when it is a further part of a long line, `more`
  // when a further part of it is to come.
  function readLine(line, continued, more = false) {
    if (continued) return readPart(line);
    // Prose going on with a paragraph at the top level, the bulk of most answers, is taken as it
    // is: the full reading below would come to the same.
    if (!undo && stack.length === 1 && leaf?.kind === "p" && !leaf.fresh && leaf.size < PARAGRAPH_PART && isProse(line)) {
      leaf.lastText = line;
      leaf.size += line.length;
      leaf.pending += `\n${line}`;
      return;
    }
    let at = 0;
    let matched = 1;
    let lastText = line.length - 1; // where the line's text ends; -1 for a blank line
    while (lastText >= 0 && (line[lastText] === " " || line[lastText] === "\t")) lastText--;
    // The open containers that the line goes on with.
    for (; matched < stack.length; matched++) {
      const container = stack[matched];
      if (container.kind === "quote") {
        const { at: next, cols } = indentation(line, at, 3);
        if (line[next] !== ">" || cols > 3) break;
        at = next + 1;
        if (line[at] === " " || line[at] === "\t") at++;
      } else if (container.kind === "item") {
        if (at > lastText) continue; // a blank line goes on with an item
        const { at: next, cols } = indentation(line, at, container.indent);
        if (cols < container.indent) break;
        at = next;
      }
    }
    const rest = line.slice(at);
    if (matched === stack.length && leaf?.kind === "code") {
      const fence = indentation(rest, 0, 3);
      if (!more && fence.cols <= 3 && isClosingFence(rest.slice(fence.at), leaf.fence)) {
        closeLeaf();
      } else {
        codeLine(rest.slice(indentation(rest, 0, leaf.indent).at), false);
      }
      return;
    }
    // A paragraph goes on through a line that lost its containers' markers ("lazy" lines).
    if (matched < stack.length && leaf?.kind === "p" && !isBlank(rest) && !startsBlock(rest)) {
      paragraphLine(rest);
      return;
    }
    if (matched < stack.length) closeContainers(matched);
    readBlockStart(rest, more);
  }

  // What the line after its containers' markers starts: new containers, then a leaf block.
  function readBlockStart(text, more) {
    let rest = text;
    while (stack.length <= MAX_DEPTH) {
      const { at, cols } = indentation(rest, 0, 3);
      const body = rest.slice(at);
      if (cols <= 3 && body[0] === ">") {
        closeLeaf();
        if (top().kind === "list") stack.pop();
        const quote = put(top().el, el(doc, "blockquote", "md-quote"));
        stack.push({ kind: "quote", el: quote });
        rest = body.slice(1);
        if (rest[0] === " " || rest[0] === "\t") rest = rest.slice(1);
        continue;
      }
      const marker = cols <= 3 && (more || !isThematicBreak(body)) ? listMarker(body) : null;
      if (marker && !(leaf?.kind === "p" && (isBlank(body.slice(marker.width)) || (marker.ordered && marker.start !== 1)))) {
        closeLeaf();
        openItem(marker);
        const after = indentation(body, marker.width, 4 + marker.width);
        const spaces = after.cols;
        const blankItem = isBlank(body.slice(marker.width));
        const contentCols = blankItem || spaces > 4 ? 1 : spaces;
        top().indent = cols + marker.width + contentCols;
        rest = blankItem ? "" : spaces > 4 ? body.slice(marker.width + 1) : body.slice(after.at);
        continue;
      }
      break;
    }
    // A list holds only items: a line that opened none ends it.
    if (top().kind === "list") {
      closeLeaf();
      stack.pop();
    }
    readLeaf(rest, more);
  }

  function openItem(marker) {
    let list = top().kind === "list" ? top() : null;
    if (list && (list.ordered !== marker.ordered || list.marker !== marker.kind)) {
      stack.pop();
      list = null;
    }
    if (!list) {
      const element = el(doc, marker.ordered ? "ol" : "ul", "md-list");
      if (marker.ordered && marker.start !== 1) element.start = marker.start;
      put(top().el, element);
      list = { kind: "list", el: element, ordered: marker.ordered, marker: marker.kind };
      stack.push(list);
    }
    stack.push({ kind: "item", el: put(list.el, el(doc, "li")), indent: 0 });
  }

  // A leaf block, or a line of the open one. Only a whole line can be a rule or a table's
  // delimiter row.
  function readLeaf(text, more) {
    if (isBlank(text)) {
      closeLeaf();
      return;
    }
    const { at, cols } = indentation(text, 0, 3);
    const body = text.slice(at);
    if (cols <= 3) {
      const fence = openingFence(body);
      if (fence) {
        closeLeaf();
        openCode(fence, cols);
        return;
      }
      const heading = atxHeading(body);
      if (heading) {
        closeLeaf();
        const element = put(top().el, el(doc, `h${heading.level}`, "md-h"));
        inline(element, heading.text);
        // A heading is one line; only the further parts of a long one go into it.
        leaf = { kind: "line", el: element };
        return;
      }
      if (!more && isThematicBreak(body)) {
        closeLeaf();
        put(top().el, el(doc, "hr", "md-hr"));
        return;
      }
    }
    if (leaf?.kind === "table") {
      if (text.includes("|")) {
        tableRow(text);
        return;
      }
      closeLeaf();
    }
    if (!more && leaf?.kind === "p" && leaf.lastText.includes("|") && text.includes("|")) {
      const aligns = tableAlignments(text);
      if (aligns && aligns.length === tableCells(leaf.lastText).length) {
        startTable(aligns);
        return;
      }
    }
    if (leaf?.kind === "line") leaf = null;
    paragraphLine(text);
  }

  // The next part of a line longer than LINE_PART: it goes on where the line's first part went.
  function readPart(text) {
    if (leaf?.kind === "code") codeLine(text, true);
    else if (leaf?.kind === "p") {
      flushParagraph(leaf);
      if (leaf.size >= PARAGRAPH_PART) goOnInNewBlock();
      leaf.size += text.length;
      leaf.lastText = "";
      inline(leaf.el, text);
    } else if (leaf?.kind === "line") inline(leaf.el, text);
    else if (leaf?.kind === "table") {
      const row = leaf.body.lastChild;
      inline(row?.lastChild ?? put(leaf.body, el(doc, "tr")), text);
    } else paragraphLine(text);
  }

  // ---- the text as it comes ----

  function takeBack() {
    if (!undo) return;
    const steps = undo;
    undo = null;
    for (let i = steps.length - 1; i >= 0; i--) steps[i]();
  }

  function snapshot() {
    const saved = { stack: stack.map((c) => ({ ...c })), leaf: leaf && { ...leaf } };
    return () => {
      stack = saved.stack;
      leaf = saved.leaf;
    };
  }

  // Where a part of LINE_PART characters of `text` ends, never between the halves of a pair.
  function partCut(text) {
    const unit = text.charCodeAt(LINE_PART - 1);
    return unit >= 0xd800 && unit <= 0xdbff ? LINE_PART + 1 : LINE_PART;
  }

  function append(text) {
    takeBack();
    carry += text;
    let from = 0;
    for (;;) {
      const end = carry.indexOf("\n", from);
      if (end === -1 ? carry.length - from <= LINE_PART : end - from <= LINE_PART) {
        if (end === -1) break;
        readLine(trimCr(carry.slice(from, end)), inLine);
        inLine = false;
        from = end + 1;
      } else {
        const cut = from + partCut(carry.slice(from, from + LINE_PART + 1));
        readLine(carry.slice(from, cut), inLine, true);
        inLine = true;
        from = cut;
      }
    }
    carry = carry.slice(from);
    if (leaf?.kind === "code") flushCode(leaf);
    if (leaf?.kind === "p") flushParagraph(leaf);
    if (carry !== "") showCarry();
  }

  // The line still coming in, shown as if it ended here, until the next text comes.
  function showCarry() {
    const restore = snapshot();
    undo = [];
    readLine(trimCr(carry), inLine);
    undo.push(restore);
  }

  if (goesOn) {
    leaf = { kind: "p", el: null, size: 0, lastSep: null, lastText: "", pending: "" };
    leaf.el = put(root, el(doc, "p", "md-p md-p-cont"));
    leaf.fresh = true;
  }

  return { append };
}

const trimCr = (line) => (line.endsWith("\r") ? line.slice(0, -1) : line);

// Where the answer is cut into sections, found from its text alone, line by line as it comes: a
// section starts only where reading it on its own gives exactly what reading the whole answer
// gives, so that a section can be read into elements by itself, now or later.
//  - A new top-level block after a blank line, at column 0 and neither a list item nor a quote:
//    it closes whatever lists were open, and no code block is open (fences are followed).
//  - A line of prose going on with a long top-level paragraph of prose: the section starts with a
//    further block of that paragraph, like those the reader makes every PARAGRAPH_PART characters.
// A fence that opens inside a container cannot be followed from the text alone: from one on, the
// rest of the answer stays in one section.
//
// scan(text) gives the places in `text` where sections start, each [index, goesOn], with goesOn
// true where the section starts inside a paragraph. `sizes` ({ section, paragraph }) may make the
// sections smaller than SECTION.
export function createScanner({ section = SECTION, paragraph = SECTION } = {}) {
  let atLineStart = true;
  let line = ""; // the line being read, up to LINE_PART characters
  let lineLength = 0;
  let afterBlank = true; // the answer's start counts as one
  let prose = false; // the lines since a top-level paragraph began were all prose
  let fence = null; // the top-level code block that is open
  let lost = false; // a fence opened inside a container: no more sections
  let size = 0; // characters of whole lines in the current section

  function lineEnded() {
    const long = lineLength > LINE_PART;
    const text = trimCr(line);
    size += lineLength + 1;
    if (fence) {
      if (long) {
        if (/^ {0,3}[`~]/.test(text)) lost = true;
      } else {
        const { at, cols } = indentation(text, 0, 3);
        if (cols <= 3 && isClosingFence(text.slice(at), fence)) fence = null;
      }
      afterBlank = false;
      prose = false;
      return;
    }
    const blank = !long && isBlank(text);
    if (text.startsWith("```") || text.startsWith("~~~")) {
      if (long) lost = true;
      else fence = openingFence(text);
    } else if (/^[ \t>]*(?:(?:[-*+]|\d{1,9}[.)])[ \t>]*)*(?:```|~~~)/.test(text)) {
      lost = true;
    }
    prose = !long && !fence && (prose || afterBlank) && isProse(text);
    afterBlank = blank;
  }

  // Where the next character that inline Markdown reads is in the text being scanned, at or after
  // the place it was last looked for from: one search serves all the lines before it, so that a
  // text is searched once however many lines it has.
  let mark = -1;
  function nextMark(text, from) {
    if (mark < from) {
      INLINE_MARKS.lastIndex = from;
      mark = INLINE_MARKS.exec(text)?.index ?? Infinity;
    }
    return mark;
  }

  function scan(text) {
    const starts = [];
    mark = -1;
    for (let i = 0; i < text.length; ) {
      const started = atLineStart;
      if (atLineStart) {
        atLineStart = false;
        line = "";
        lineLength = 0;
        if (!lost && !fence) {
          const first = text[i];
          if (afterBlank && size >= section && !/[\s>\-*+\d]/.test(first)) {
            starts.push([i, false]);
            size = 0;
          } else if (prose && size >= paragraph && PLAIN_START.test(first)) {
            starts.push([i, true]);
            size = 0;
          }
        }
      }
      const end = text.indexOf("\n", i);
      // A whole line of this text outside code that starts as prose does (the bulk of most
      // answers), taken where it is: it is not blank, opens no fence, and only whether it is prose
      // is left to find.
      if (started && end !== -1 && end - i <= LINE_PART && !fence && plainStartAt(text, i)) {
        size += end - i + 1;
        const stop = text.charCodeAt(end - 1) === 13 ? end - 1 : end;
        prose = (prose || afterBlank) && nextMark(text, i) >= stop;
        afterBlank = false;
        atLineStart = true;
        i = end + 1;
        continue;
      }
      const stop = end === -1 ? text.length : end;
      if (line.length <= LINE_PART) line += text.slice(i, Math.min(stop, i + LINE_PART + 1 - line.length));
      lineLength += stop - i;
      if (end === -1) break;
      lineEnded();
      atLineStart = true;
      i = end + 1;
    }
    return starts;
  }

  return { scan };
}

// Lays Markdown into `root` as it comes: append(text) any number of times. `root` should be empty.
// The answer goes into sections (see createScanner), each read by a reader of its own. With a
// `viewport` (the element that scrolls the answer), a section that was finished in one append,
// away from the view, holds its text as it is until it comes near the view; the newest section is
// always read. Select all and copy find the whole text either way. `sizes` goes to createScanner.
export function createMarkdown(doc, root, { viewport = null, sizes } = {}) {
  const scanner = createScanner(sizes);
  const Observer = viewport ? doc.defaultView?.IntersectionObserver : undefined;
  const win = doc.defaultView;
  let observer = null;
  const waiting = new Map(); // a section holding its text -> whether it goes on with a paragraph
  const near = new Map(); // held sections near the view while text comes in -> since when
  let nearTimer = null;
  // Held sections to read, one a task: a jump into a long answer brings several near at once.
  const due = new Set();
  let dueTimer = null;
  let appended = -Infinity; // when text last came
  // The newest section: { el, reader (once it is read), goesOn, text (not yet given to the reader),
  // given (what the reader was given, kept while a viewport may have it held after all) }
  let current = null;

  function startSection(goesOn) {
    const element = el(doc, "div", "md-part");
    root.append(element);
    current = { el: element, reader: null, goesOn, text: [], given: [] };
  }

  function read(section) {
    section.reader ??= createReader(doc, section.el, section.goesOn);
    const text = section.text.join("");
    section.text = [];
    if (text === "") return;
    if (Observer) section.given.push(text);
    section.reader.append(text);
  }

  // A finished section: held as text with a viewport, read without one. One that was begun (the
  // newest in an earlier append, perhaps in view) is read to its end, unless `gone`: so much came
  // after it at once that it has left the view, and reading it now would only be work thrown
  // away until the user scrolls back to it.
  function finish(section, gone) {
    if (!Observer || (section.reader && !gone)) {
      read(section);
      return;
    }
    section.el.className = "md-part md-raw";
    section.el.textContent = section.given.join("") + section.text.join("");
    section.reader = null;
    section.given = [];
    waiting.set(section.el, section.goesOn);
    observer ??= new Observer(nearView, { root: viewport, rootMargin: "50% 0px" });
    observer.observe(section.el);
  }

  function nearView(entries) {
    const now = win.performance.now();
    for (const entry of entries) {
      if (!entry.isIntersecting) {
        near.delete(entry.target);
        due.delete(entry.target);
      } else if (now - appended >= NEAR_WAIT_MS) readSoon(entry.target);
      else if (!near.has(entry.target)) near.set(entry.target, now);
    }
    if (near.size > 0 && nearTimer === null) nearTimer = win.setTimeout(readNear, NEAR_WAIT_MS);
  }

  // The held sections that have stayed near the view are read.
  function readNear() {
    nearTimer = null;
    const now = win.performance.now();
    for (const [element, since] of [...near]) {
      if (now - since < NEAR_WAIT_MS - 1) continue;
      near.delete(element);
      readSoon(element);
    }
    if (near.size > 0) nearTimer = win.setTimeout(readNear, NEAR_WAIT_MS);
  }

  function readSoon(element) {
    due.add(element);
    dueTimer ??= win.setTimeout(readDue, 0);
  }

  function readDue() {
    dueTimer = null;
    const [element] = due;
    if (element === undefined) return;
    due.delete(element);
    readHeld(element);
    if (due.size > 0) dueTimer = win.setTimeout(readDue, 0);
  }

  // A held section read into elements from its own text.
  function readHeld(element) {
    near.delete(element);
    due.delete(element);
    if (!waiting.has(element)) return;
    const goesOn = waiting.get(element);
    waiting.delete(element);
    observer.unobserve(element);
    const text = element.textContent;
    element.textContent = "";
    element.className = "md-part";
    createReader(doc, element, goesOn).append(text);
  }

  function append(text) {
    if (text === "") return;
    if (Observer) appended = win.performance.now();
    if (current === null) startSection(false);
    let from = 0;
    const starts = scanner.scan(text);
    for (const [i, [at, goesOn]] of starts.entries()) {
      if (at > from) current.text.push(text.slice(from, at));
      finish(current, starts.length - i > GONE_AFTER);
      startSection(goesOn);
      from = at;
    }
    if (from < text.length) current.text.push(from === 0 ? text : text.slice(from));
    read(current);
  }

  // Reads every held section: for a caller that needs the whole answer as elements.
  function readAll() {
    for (const element of [...waiting.keys()]) readHeld(element);
  }

  return { append, readAll };
}

// Lays the whole of `text` into `root`.
export function renderMarkdown(doc, root, text) {
  createMarkdown(doc, root).append(text);
  return root;
}
