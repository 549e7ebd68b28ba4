// The code pane: a file's text, a failed read, or the line diff of a proposed write.
//
// A file's text is one preformatted block, whole, so that selecting all and copying gives the
// file. A long text is cut into blocks of lines whose layout the engine skips while they are out
// of view (content-visibility), each sized beforehand by its line count and longest line, so a
// file of any size opens at once and scrolls to its last line. A long line goes in as pieces of
// text side by side, so that a line of any length is laid out and painted at once too. Line
// numbers are drawn by the style sheet from each block's data-lines: generated content, never
// part of the selected text.
import { el, elWith } from "../lib/dom.js";
import { textDiffSteps } from "../lib/diff.js";
import { afterFrame } from "../lib/frames.js";
import { createRowMarks } from "./diff_marks.js";

export const CODE_TITLE = "Код";
const SIGNS = { add: "+", del: "−", ctx: " " };
// Lines of a file in one block. The engine's cost of keeping track of blocks it skips grows
// faster than their count (a 2 MiB file in blocks of 200 lines often took over 50 ms in the frame
// after it showed); a block scrolled into view is laid out whole (some 55 µs a line here).
export const BLOCK_LINES = 400;
// Lines of a file's first block: a screen and some.
const FIRST_BLOCK_LINES = 60;
// Diff rows in one block, and rows drawn before the view is first shown, as one block (a screen
// of a tall pane: the engine took 250 ms to lay out the 1,000 it was before). The rest of a long
// diff comes as empty blocks, each as tall as its rows, that get their rows only when they come
// near the view: the page's work after every task grows with the rows in the document (about 2 ms
// a thousand rows here, whether they are laid out or not), so a long diff whose rows were all made
// kept every task after it long. Blocks are placed a couple of hundred per task.
const DIFF_BLOCK = 50;
const FIRST_ROWS = 60;
const BLOCKS_PER_TASK = 200;
const SECTION_BLOCKS = 40;
// How far beyond the view (in pixels, above and below) blocks get their rows ahead of being seen.
const DIFF_AHEAD = 800;
const SLICE_MS = 8;
// How long to wait for a frame before going on without one (ms).
const FRAME_WAIT_MS = 50;
// The time the diff itself may take in the task that shows the view (ms), and in each task after
// it: a small diff is drawn with its rows at once, a large one (two 8 MiB texts take a few
// hundred milliseconds) goes on in short tasks, with the bar in view from the start. A diff that
// took more than QUICK_DIFF_MS leaves its first rows to a task of their own, so that the diff
// and their layout do not add up to one long task.
const FIRST_DIFF_MS = 20;
const QUICK_DIFF_MS = 8;
const DIFF_SLICE_MS = 8;
// Blocks of a file's text given their text as the file is shown: the first, a screen and more.
const FILLED_AT_ONCE = 1;
// The time one task of filling in the rest may take (ms): the engine then styles what it got.
const FILL_MS = 3;

// The most characters of one line put into one text node. The engine lays out and paints a text
// node's line as one run, at a cost that grows with the square of the run's length where nothing
// breaks it up: a file of one line of 100,000 letters held the page for half a minute. Pieces of
// a long line sit side by side as the one line they are, and select and copy as it.
export const RUN_CHARS = 1000;

// Characters that belong to the one before them (the low half of a surrogate pair, a combining
// mark or variation selector, an emoji skin tone) or hold two together (the zero-width joiner).
const CONTINUES = /^(?:[\uDC00-\uDFFF\u200D]|\p{M}|[\u{1F3FB}-\u{1F3FF}])/u;
const continues = (text, at) => CONTINUES.test(text.slice(at, at + 2)) || text.charCodeAt(at - 1) === 0x200d;

// Where to end a piece of a long line near `at`, but after `from`: not inside a character or
// between a character and what belongs to it, where such a place lies a little before `at`.
function cutNear(text, at, from) {
  for (let cut = at; cut > from && cut > at - 32; cut--) {
    if (!continues(text, cut)) return cut;
  }
  const unit = text.charCodeAt(at);
  return unit >= 0xdc00 && unit <= 0xdfff ? at + 1 : at;
}

// `text` in pieces that join back into it, each holding at most about RUN_CHARS characters of any
// one line; a text of short lines stays one piece.
export function textRuns(text) {
  const runs = [];
  let from = 0; // where the piece being gathered starts
  let lineStart = 0;
  for (;;) {
    const feed = text.indexOf("\n", lineStart);
    const lineEnd = feed === -1 ? text.length : feed;
    for (let at = lineStart; lineEnd - at > RUN_CHARS; ) {
      at = cutNear(text, at + RUN_CHARS, at);
      runs.push(text.slice(from, at));
      from = at;
    }
    if (feed === -1) break;
    lineStart = feed + 1;
  }
  runs.push(text.slice(from));
  return runs;
}

// `node` holding `text` in text nodes of at most about RUN_CHARS characters of a line each.
function fillRuns(node, text) {
  for (const run of textRuns(text)) node.append(run);
  return node;
}

// The numbers first..last, one a line.
function lineNumbers(first, last) {
  const numbers = new Array(last - first + 1);
  for (let n = first; n <= last; n++) numbers[n - first] = n;
  return numbers.join("\n");
}

// The text cut into pieces of `BLOCK_LINES` lines (the first of `firstLines`), each ending after a
// line feed (but the last), with the longest line's length. A final line feed ends the last line
// and starts none.
export function textBlocks(text, firstLines = BLOCK_LINES) {
  const blocks = [];
  let longest = 0;
  let start = 0;
  let lineStart = 0;
  let lines = 0;
  let firstLine = 1;
  for (;;) {
    const end = text.indexOf("\n", lineStart);
    const lineEnd = end === -1 ? text.length : end;
    if (lineEnd - lineStart > longest) longest = lineEnd - lineStart;
    if (end === -1 || end === text.length - 1) {
      lines++;
      blocks.push({ text: text.slice(start), firstLine, lines });
      break;
    }
    lines++;
    lineStart = end + 1;
    if (lines === (blocks.length === 0 ? firstLines : BLOCK_LINES)) {
      blocks.push({ text: text.slice(start, lineStart), firstLine, lines });
      start = lineStart;
      firstLine += lines;
      lines = 0;
    }
  }
  return { blocks, longest };
}

export function createCodeView({ win, doc, dom }) {
  // A task queued behind what is already waiting (input, other tasks), unlike a timer, which the
  // engine may run first.
  const channel = new win.MessageChannel();
  const queued = [];
  channel.port1.onmessage = () => queued.shift()?.();
  const queueTask = (task) => {
    queued.push(task);
    channel.port2.postMessage(0);
  };

  // Whatever the pane shows next ends a diff still being drawn and a text still being filled in.
  let shown = 0;

  function setTitle(path) {
    dom.codeTitle.textContent = path || CODE_TITLE;
  }

  // The text of the blocks not filled yet, at once: before the user selects all, copies, scrolls
  // or searches, so that what they reach is always the whole text.
  let pending = null;
  const fillNow = () => pending?.();
  // For a diff: gives the rows of the blocks that have none yet, all of them, or those the given
  // selection range meets.
  let pendingRows = null;
  const nextShown = () => {
    pending = null;
    pendingRows = null;
    return ++shown;
  };

  // The text as one preformatted block: a short text as one text node, a longer one in blocks.
  // Only the first blocks get their text (and line numbers) at once; the rest, sized beforehand
  // and out of view, get theirs a few per task from the frame after on, so that opening a large
  // file is not one long task of making and laying out text nobody sees yet. The first block is
  // short: the engine lays out all of it before the file shows.
  function codeText(text, ticket) {
    const pre = el(doc, "pre", "code");
    const { blocks, longest } = textBlocks(text, FIRST_BLOCK_LINES);
    const last = blocks.at(-1);
    pre.style.setProperty("--digits", String(String(last.firstLine + last.lines - 1).length));
    pre.style.setProperty("--longest", `${longest}ch`);
    if (blocks.length === 1) {
      fillRuns(pre, text);
      pre.dataset.lines = lineNumbers(1, last.lines);
      return pre;
    }
    pre.classList.add("blocks");
    const nodes = blocks.map(({ lines }) => {
      const block = el(doc, "div", "code-block");
      block.style.setProperty("--lines", String(lines));
      return block;
    });
    pre.append(...nodes);
    let filled = 0;
    const fillUntil = (until) => {
      for (; filled < blocks.length && until(); filled++) {
        const { text: part, firstLine, lines } = blocks[filled];
        fillRuns(nodes[filled], part);
        nodes[filled].dataset.lines = lineNumbers(firstLine, firstLine + lines - 1);
      }
      if (filled === blocks.length) pending = null;
    };
    fillUntil(() => filled < FILLED_AT_ONCE);
    pending = () => fillUntil(() => true);
    const more = () => {
      if (ticket !== shown || !pending) return;
      const end = win.performance.now() + FILL_MS;
      fillUntil(() => win.performance.now() < end);
      if (pending) queueTask(more);
    };
    afterFrame(win, () => queueTask(more), FRAME_WAIT_MS);
    return pre;
  }

  function showCode(path, text) {
    const ticket = nextShown();
    setTitle(path);
    dom.codeWrap.replaceChildren(codeText(text ?? "", ticket));
  }

  // Back to the pane as the page opens: no file, the hint. For a folder just opened, so that
  // nothing of the previous one stays in view.
  function clearCode() {
    nextShown();
    setTitle(null);
    dom.codeWrap.replaceChildren(
      elWith(doc, "div", "placeholder", [
        "Выберите файл в дереве, чтобы посмотреть код,",
        el(doc, "br"),
        "или агент покажет здесь предлагаемые изменения.",
      ]),
    );
  }

  function showCodeError(path, error) {
    nextShown();
    setTitle(path);
    dom.codeWrap.replaceChildren(el(doc, "div", "code-error err-text", `Не удалось открыть: ${error}`));
  }

  // One row of a diff: its sign and its line.
  function diffRow({ type, text }) {
    const row = el(doc, "div", type === "ctx" ? "ln" : `ln ${type}`);
    row.append(el(doc, "span", "sign", SIGNS[type]), el(doc, "span", "txt", text));
    markRow(row, text);
    return row;
  }

  // Marks long lines and hidden characters, measured against the diff on show.
  let markRow = () => {};

  // Rows from..to as one block, laid out and read at once.
  function diffBlock(entries, from, to) {
    const block = el(doc, "div", "diff-block");
    let longest = 0;
    for (let i = from; i < to; i++) {
      block.append(diffRow(entries[i]));
      if (entries[i].text.length > longest) longest = entries[i].text.length;
    }
    block.style.setProperty("--rows", String(to - from));
    block.style.setProperty("--longest", `${longest}ch`);
    return block;
  }

  // The bar (path and counts) stays over the rows, which scroll in a box of their own; the first
  // rows are drawn as soon as the diff is done, and the rest are placed as empty blocks a few
  // hundred per task, each getting its rows as it comes near the view (or when the user selects
  // all or copies). The diff of large texts is computed in short tasks too, its counts shown once
  // known.
  function renderDiff(path, oldText, newText) {
    const ticket = nextShown();
    const begun = win.performance.now();
    dom.codeTitle.textContent = `Изменения: ${path}`;
    dom.codeWrap.replaceChildren();
    const steps = textDiffSteps(oldText, newText);

    const addedCount = el(doc, "span", "stat-add");
    const removedCount = el(doc, "span", "stat-del");
    const view = el(doc, "div", "diff");
    view.append(
      elWith(doc, "div", "diff-bar", [
        el(doc, "span", "diff-path", path),
        el(doc, "span", "spacer"),
        elWith(doc, "span", "diff-stats", [addedCount, " ", removedCount]),
      ]),
    );
    const rows = el(doc, "div", "diff-rows");
    const body = elWith(doc, "div", "diff-body", [rows]);
    view.append(body);
    dom.codeWrap.append(view);
    markRow = createRowMarks(doc, view);

    // The diff's steps until it is done (its result) or the time `end` is reached (null).
    const compute = (end) => {
      while (win.performance.now() < end) {
        const { done, value } = steps.next();
        if (done) return value;
      }
      return null;
    };

    const show = ({ entries, simplified, added, removed }) => {
      addedCount.textContent = `+${added}`;
      removedCount.textContent = `−${removed}`;
      if (simplified) {
        view.insertBefore(
          el(
            doc,
            "div",
            "diff-note",
            "Упрощённый вид: файлы слишком различаются для построчного сравнения, изменённая часть показана как замена целиком.",
          ),
          body,
        );
      }
      // The first rows, and the last ones when they are fewer than a block: made at once.
      const tail = Math.max(FIRST_ROWS, entries.length - ((entries.length - FIRST_ROWS) % DIFF_BLOCK));
      rows.append(diffBlock(entries, 0, Math.min(entries.length, FIRST_ROWS)));
      if (entries.length <= FIRST_ROWS) return;
      // The blocks of DIFF_BLOCK rows without rows yet, in order, with the first entry of each;
      // `placed` counts the entries that have a block. All are alike (the style sheet sizes them),
      // so that the engine styles them as one.
      const waiting = [];
      let placed = FIRST_ROWS;
      const fill = (k) => {
        const { node, from } = waiting[k];
        if (!node.classList.contains("pending")) return;
        let longest = 0;
        for (let i = from; i < from + DIFF_BLOCK; i++) {
          node.append(diffRow(entries[i]));
          if (entries[i].text.length > longest) longest = entries[i].text.length;
        }
        node.style.setProperty("--rows", String(DIFF_BLOCK));
        node.style.setProperty("--longest", `${longest}ch`);
        node.className = "diff-block lazy";
      };
      // The blocks stand in sections of SECTION_BLOCKS, which layout skips while out of view: a
      // change inside a section then lays out that section's blocks and the sections, not every
      // block of the diff. Each section with the index of its first block.
      const sections = [];
      // The blocks that meet the view or lie within DIFF_AHEAD of it: found by their place on the
      // page, since a block of wrapped lines is taller than its row count says. They are all
      // measured before any gets its rows, so that the page is laid out once.
      // The height of a block of one-line rows, and how far below the end of the first rows the
      // view and its margin reached when last measured.
      let blockHeight = 0;
      let reach = 0;
      const fillNear = () => {
        if (ticket !== shown || waiting.length === 0) return;
        const seen = body.getBoundingClientRect();
        const top = seen.top - DIFF_AHEAD;
        const bottom = seen.bottom + DIFF_AHEAD;
        reach = bottom - rows.firstChild.getBoundingClientRect().bottom;
        let low = 0;
        let high = sections.length;
        while (low < high) {
          const mid = (low + high) >> 1;
          if (sections[mid].node.getBoundingClientRect().bottom < top) low = mid + 1;
          else high = mid;
        }
        const near = [];
        for (let k = low; k < sections.length && sections[k].node.getBoundingClientRect().top <= bottom; k++) {
          const last = Math.min(waiting.length, sections[k].first + SECTION_BLOCKS);
          for (let b = sections[k].first; b < last; b++) {
            // A block that has its rows is not measured: that could lay out a section the engine
            // skips, rows and all.
            if (!waiting[b].node.classList.contains("pending")) continue;
            const rect = waiting[b].node.getBoundingClientRect();
            if (rect.bottom >= top && rect.top <= bottom) near.push(b);
          }
        }
        for (const b of near) fill(b);
      };
      // A copy reads the text of the selection at once, and the engine leaves out what layout
      // skips: the blocks and sections the selection spans are laid out until the next frame.
      // Select all takes in every row: the selection spans the blocks at once, and their rows are
      // made a few blocks per task (the rows of two 8 MiB texts take half a minute to make).
      let filling = false;
      let next = 0;
      const fillAll = () => {
        if (ticket !== shown) return;
        const end = win.performance.now() + SLICE_MS;
        while (next < waiting.length && win.performance.now() < end) fill(next++);
        if (next < waiting.length || placed < entries.length) queueTask(fillAll);
      };
      pendingRows = (range) => {
        if (!range) {
          if (!filling) queueTask(fillAll);
          filling = true;
          return;
        }
        const spanned = [];
        for (const { node } of sections) if (range.intersectsNode(node)) spanned.push(node);
        for (let k = 0; k < waiting.length; k++) {
          if (!range.intersectsNode(waiting[k].node)) continue;
          fill(k);
          spanned.push(waiting[k].node);
        }
        for (const node of spanned) node.classList.add("copied");
        afterFrame(
          win,
          () => {
            for (const node of spanned) node.classList.remove("copied");
          },
          FRAME_WAIT_MS,
        );
      };
      body.addEventListener("scroll", fillNear, { passive: true });
      const blockCount = (tail - FIRST_ROWS) / DIFF_BLOCK;
      const place = () => {
        if (ticket !== shown) return;
        const end = win.performance.now() + SLICE_MS;
        const before = waiting.length;
        const added = [];
        if (before === 0) {
          // An empty block is as tall as the first rows are on average (long lines wrap), measured
          // once they have been laid out for the frame that showed them.
          const first = rows.firstChild.getBoundingClientRect();
          blockHeight = (first.height / FIRST_ROWS) * DIFF_BLOCK;
          rows.style.setProperty("--block-height", `${blockHeight}px`);
          reach = body.getBoundingClientRect().bottom + DIFF_AHEAD - first.bottom;
        }
        while (placed < tail && added.length < BLOCKS_PER_TASK && win.performance.now() < end) {
          if (waiting.length % SECTION_BLOCKS === 0) {
            const node = el(doc, "div", "diff-section");
            node.style.setProperty("--blocks", String(Math.min(SECTION_BLOCKS, blockCount - waiting.length)));
            sections.push({ node, first: waiting.length });
            added.push(node);
          }
          const node = el(doc, "div", "diff-block pending");
          waiting.push({ node, from: placed });
          sections.at(-1).node.append(node);
          placed += DIFF_BLOCK;
        }
        rows.append(...added);
        if (placed === tail && tail < entries.length) rows.append(diffBlock(entries, tail, entries.length));
        // Blocks placed below the view and its margin need no rows yet, nor the page laid out to
        // find that: where they stand follows from the empty blocks' height.
        if (before * blockHeight <= reach) fillNear();
        if (placed < tail) queueTask(place);
        else placed = entries.length;
      };
      afterFrame(win, () => queueTask(place), FRAME_WAIT_MS);
    };

    const later = (result) =>
      queueTask(() => {
        if (ticket === shown) show(result);
      });
    // The time taken so far counts: measuring the view is the page's first layout of the diff's
    // font, which can take tens of milliseconds.
    const start = win.performance.now();
    const result = compute(begun + FIRST_DIFF_MS);
    if (result && win.performance.now() - start <= QUICK_DIFF_MS) {
      show(result);
      return;
    }
    if (result) {
      later(result);
      return;
    }
    const go = () => {
      if (ticket !== shown) return;
      const done = compute(win.performance.now() + DIFF_SLICE_MS);
      if (done) later(done);
      else queueTask(go);
    };
    queueTask(go);
  }

  // A write over a file whose text cannot be shown: it says so and why, then shows the new text.
  function renderReplacement(path, reason, newText) {
    const ticket = nextShown();
    dom.codeTitle.textContent = `Изменения: ${path}`;
    dom.codeWrap.replaceChildren(
      el(
        doc,
        "div",
        "diff-note",
        `Файл уже есть, но его содержимое не показать: ${reason}. Применение заменит его целиком этим текстом:`,
      ),
      codeText(newText ?? "", ticket),
    );
  }

  // Select all, with the focus in the pane, selects the text shown there rather than the page.
  function selectAllKey(event) {
    if (!(event.ctrlKey || event.metaKey) || event.altKey || event.key.toLowerCase() !== "a") return;
    const text = dom.codeWrap.querySelector(".code, .diff-rows");
    if (!text) return;
    event.preventDefault();
    fillNow();
    pendingRows?.();
    win.getSelection().selectAllChildren(text);
  }

  dom.codeWrap.tabIndex = 0;
  dom.codeWrap.addEventListener("keydown", selectAllKey);
  for (const type of ["scroll", "selectstart", "copy", "focusin"]) dom.codeWrap.addEventListener(type, fillNow, { passive: true });
  // A selection made from outside the pane (select all on the page) may take in its text too.
  // A copy of a diff takes in the rows of the blocks it spans that were never near the view: they
  // are made before the engine reads the selection.
  doc.addEventListener("copy", () => {
    const selection = win.getSelection();
    if (pendingRows && selection.rangeCount > 0) pendingRows(selection.getRangeAt(0));
  });
  doc.addEventListener("selectionchange", () => {
    const selection = win.getSelection();
    if (pending && !selection.isCollapsed && selection.getRangeAt(0).intersectsNode(dom.codeWrap)) fillNow();
  });
  return { showCode, showCodeError, clearCode, renderDiff, renderReplacement };
}
