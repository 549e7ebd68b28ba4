// Runs in the Local Projects page, bundled and handed over through WebDriver's execute/async, so
// the page's own modules draw and diff in the real engine with the page's styles. Each job
// returns times in milliseconds from the page's clock.
import { lineDiff, splitLines } from "../../frontend/src/lib/diff.js";
import { createCodeView } from "../../frontend/src/ui/code.js";
import { createTreeView } from "../../frontend/src/ui/tree.js";
import { projectTree, sourceLines, textOfSize, withScatteredChanges } from "./texts.js";

// Style and layout of everything drawn so far, as the next frame would need them.
const settle = (node) => node.getBoundingClientRect() && document.body.offsetHeight;

// The longest stretch the page's thread was busy while `work` ran: a chain of tiny message tasks
// notes the time between its links; a gap is a task of ours (with the style, layout and paint it
// caused) that ran in between. The engine's long task entries are used where it has them.
export async function longestTask(work) {
  const channel = new MessageChannel();
  let last = performance.now();
  let longest = 0;
  let running = true;
  channel.port1.onmessage = () => {
    const t = performance.now();
    longest = Math.max(longest, t - last);
    last = t;
    if (running) channel.port2.postMessage(0);
  };
  channel.port2.postMessage(0);
  const value = await work();
  await new Promise((resolve) => setTimeout(resolve, 20));
  running = false;
  channel.port1.onmessage = null;
  return { value, longest };
}

// The next frame, or a short wait where the engine runs none (a virtual display may leave the
// page without frames; then scroll events are not sent either, and the benchmark sends them).
const frame = () =>
  new Promise((resolve) => {
    const fallback = setTimeout(resolve, 30);
    requestAnimationFrame(() => {
      clearTimeout(fallback);
      setTimeout(resolve, 0);
    });
  });

function scrollTo(pane, top) {
  pane.scrollTop = top;
  pane.dispatchEvent(new Event("scroll"));
}

// Until the diff view in `wrap` has its first rows (a large diff is computed in tasks of its own).
async function firstRows(wrap) {
  while (!wrap.querySelector(".ln")) await new Promise((resolve) => setTimeout(resolve, 0));
  settle(wrap);
}

// The diff rows that have their place in the view: those made, and those of the blocks of 50
// (code.js's DIFF_BLOCK) that make theirs as they come near the view.
function placedRows(wrap) {
  return wrap.querySelectorAll(".ln").length + 50 * wrap.querySelectorAll(".diff-block.pending").length;
}

function timed(fn) {
  const t = performance.now();
  fn();
  return performance.now() - t;
}

// The same rows as markup: what the engine's own parser makes of one string, as a floor for
// building the same elements from script.
function treeMarkup(nodes) {
  const icon = (dir) =>
    dir
      ? '<svg width="14" height="14" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.7"><path d="M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"/></svg>'
      : '<svg width="14" height="14" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.7"><path d="M13 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V9z"/><path d="M13 2v7h7"/></svg>';
  const list = (children) =>
    `<ul class="tree-list">${children
      .map(
        (n) =>
          `<li class="node"><div class="node-row ${n.is_dir ? "dir" : "file"}"><span class="twirl">${
            n.is_dir ? "▾" : " "
          }</span>${icon(n.is_dir)}<span class="nm">${n.name}</span></div>${
            n.is_dir && n.children?.length ? list(n.children) : ""
          }</li>`,
      )
      .join("")}</ul>`;
  return list(nodes).replace('class="tree-list"', 'class="tree-list top"');
}

const jobs = {
  engine() {
    return { longtask: (PerformanceObserver.supportedEntryTypes ?? []).includes("longtask") };
  },

  // Redraws of the tree, from the listing's arrival (parsed) to its rows laid out, for a small and
  // a large folder in turns: `repeat` redraws back to back, each laid out before the next, timed
  // together (the page's clock steps by a millisecond). Two listings of each size take turns, so
  // that every redraw changes the rows' texts. The rest of a large listing's rows, made in a task
  // of their own after the rows in view, is not waited for: the next redraw replaces them (the
  // longest task below includes it).
  async treeRedraw({ sizes, repeat }) {
    const pane = document.getElementById("tree");
    window.__benchTree ??= {
      view: createTreeView({
        win: window,
        doc: document,
        dom: { tree: pane, btnRefresh: document.getElementById("btnRefresh") },
        state: { opened: true },
        native: { readFile: async () => "" },
        showCode() {},
      }),
      // As the listing command's answer gives them: parsed from its text.
      listings: Object.fromEntries(
        sizes.map((n) => [n, [1, 2].map((seed) => JSON.parse(JSON.stringify(projectTree(n, seed))))]),
      ),
    };
    const { view, listings } = window.__benchTree;
    const times = {};
    for (const n of sizes) {
      await frame();
      const t = performance.now();
      for (let k = 0; k < repeat; k++) {
        view.renderTree(listings[n][k % 2]);
        settle(pane);
      }
      times[n] = (performance.now() - t) / repeat;
    }
    return { times };
  },

  // The longest task of a redraw of the large folder, with the task that makes the rest of its rows.
  async treeRedrawTask({ size, rounds }) {
    const pane = document.getElementById("tree");
    const { view, listings } = window.__benchTree;
    let longest = 0;
    for (let r = 0; r < rounds; r++) {
      await frame();
      const task = await longestTask(async () => {
        view.renderTree(listings[size][r % 2]);
        settle(pane);
        await frame();
        await frame();
      });
      longest = Math.max(longest, task.longest);
    }
    return { longest };
  },

  // The large tree drawn: the elements in the pane, then the longest tasks of scrolling it to
  // its end, collapsing folders and walking it by keys.
  async treeWork({ size }) {
    const pane = document.getElementById("tree");
    const { view, listings } = window.__benchTree;
    pane.replaceChildren();
    view.renderTree(listings[size][0]);
    settle(pane);
    const elements = pane.querySelectorAll("*").length;
    const rows = pane.querySelectorAll(".node-row").length;
    // From the top to the end in 40 steps, a frame each.
    const scroll = await longestTask(async () => {
      const end = pane.scrollHeight - pane.clientHeight;
      for (let k = 1; k <= 40; k++) {
        scrollTo(pane, (end * k) / 40);
        await frame();
      }
      settle(pane);
    });
    scrollTo(pane, 0);
    await frame();
    const collapse = await longestTask(async () => {
      for (let k = 0; k < 10; k++) {
        pane.querySelector(".node-row.dir")?.click();
        await frame();
      }
    });
    const keys = await longestTask(async () => {
      const tree = pane.querySelector("[role=tree]");
      for (const key of ["Home", "ArrowDown", "ArrowRight", "ArrowDown", "End", "ArrowUp", "Home"]) {
        tree?.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true }));
        await frame();
      }
    });
    pane.replaceChildren();
    return { elements, rows, longest: { scroll: scroll.longest, collapse: collapse.longest, keys: keys.longest } };
  },

  // A file opened from the tree, from the click to its first lines laid out in the code pane, a
  // small and a large one in turns (the read itself answered at once); its longest task until the
  // pane holds the whole text.
  async codeOpen({ sizes, rounds }) {
    const texts = Object.fromEntries(sizes.map((bytes, i) => [bytes, textOfSize(bytes, 10 + i, "value")]));
    const dom = {
      tree: document.getElementById("tree"),
      btnRefresh: document.getElementById("btnRefresh"),
      codeTitle: document.getElementById("codeTitle"),
      codeWrap: document.getElementById("codeWrap"),
    };
    const page = { win: window, doc: document, dom, state: { opened: true } };
    Object.assign(page, createCodeView(page));
    page.native = { readFile: async (path) => texts[path] };
    Object.assign(page, createTreeView(page));
    page.renderTree({ children: sizes.map((bytes) => ({ name: String(bytes), path: bytes, is_dir: false })) });
    settle(dom.tree);
    const times = Object.fromEntries(sizes.map((n) => [n, []]));
    let longest = 0;
    for (let r = 0; r < rounds; r++) {
      for (const bytes of sizes) {
        dom.codeWrap.replaceChildren();
        await frame();
        const row = [...dom.tree.querySelectorAll(".node-row")].find((node) => node.textContent.trim() === String(bytes));
        const { value, longest: task } = await longestTask(async () => {
          const t = performance.now();
          row.click();
          while (!dom.codeWrap.querySelector(".code")) await Promise.resolve();
          settle(dom.codeWrap);
          const shown = performance.now() - t;
          // The tasks after it count too, until the pane holds the whole text (or a few seconds on).
          const giveUp = performance.now() + 5000;
          while (dom.codeWrap.querySelector(".code").textContent !== texts[bytes] && performance.now() < giveUp) {
            await new Promise((resolve) => setTimeout(resolve, 50));
          }
          return shown;
        });
        times[bytes].push(value);
        longest = Math.max(longest, task);
      }
    }
    const whole = dom.codeWrap.querySelector(".code").textContent === texts[sizes.at(-1)];
    dom.codeWrap.replaceChildren();
    dom.tree.replaceChildren();
    return { times, longest, whole };
  },

  // A file of one line shown in the code pane, until the frame after it is painted: lines of
  // `sizes` characters with nothing to break them at, in turns with a line of words as long as
  // the first (which the engine cuts into runs by itself) and the same characters in lines of 80.
  async longLine({ sizes, rounds }) {
    const dom = { codeTitle: document.getElementById("codeTitle"), codeWrap: document.getElementById("codeWrap") };
    const view = createCodeView({ win: window, doc: document, dom });
    const texts = { words: "word ".repeat(sizes[0] / 5), lines: `${"x".repeat(79)}\n`.repeat(sizes[0] / 80) };
    for (const size of sizes) texts[size] = "x".repeat(size);
    const times = Object.fromEntries(Object.keys(texts).map((kind) => [kind, []]));
    let longest = 0;
    let framed = true;
    for (let r = 0; r < rounds; r++) {
      for (const kind of Object.keys(texts)) {
        dom.codeWrap.replaceChildren();
        settle(dom.codeWrap);
        await frame();
        const { value, longest: task } = await longestTask(async () => {
          const t = performance.now();
          view.showCode(kind, texts[kind]);
          settle(dom.codeWrap);
          // The second frame's callbacks run once the first frame, with the file in it, is painted.
          const painted = await new Promise((resolve) => {
            const fallback = setTimeout(() => resolve(false), 1000);
            requestAnimationFrame(() =>
              requestAnimationFrame(() => {
                clearTimeout(fallback);
                resolve(true);
              }),
            );
          });
          framed &&= painted;
          return performance.now() - t;
        });
        times[kind].push(value);
        longest = Math.max(longest, task);
      }
    }
    view.showCode("long", texts[sizes.at(-1)]);
    const whole = dom.codeWrap.querySelector(".code").textContent === texts[sizes.at(-1)];
    dom.codeWrap.replaceChildren();
    return { times, longest, whole, framed };
  },

  // How fast the engine lays out rows on this machine: plain text rows in an empty page, made
  // beforehand. With `repeat`, as many boxes of them take turns in the page, each laid out before
  // the next, timed together.
  plainRows({ count, rounds, repeat = 1 }) {
    const times = [];
    const box = () => {
      const rows = document.createElement("div");
      for (let i = 0; i < count; i++) rows.append(Object.assign(document.createElement("div"), { textContent: `row ${i}` }));
      return rows;
    };
    for (let r = 0; r < rounds; r++) {
      const boxes = Array.from({ length: repeat }, box);
      const t = performance.now();
      for (let k = 0; k < repeat; k++) {
        boxes[k - 1]?.remove();
        document.body.append(boxes[k]);
        settle(boxes[k]);
      }
      times.push((performance.now() - t) / repeat);
      boxes.at(-1).remove();
    }
    return { times };
  },

  tree({ entries, rounds }) {
    const pane = document.getElementById("tree");
    const view = createTreeView({
      doc: document,
      dom: { tree: pane, btnRefresh: document.getElementById("btnRefresh") },
      state: { opened: true },
    });
    const root = projectTree(entries, 1);
    const markup = treeMarkup(root.children);
    const ours = [];
    const baseline = [];
    for (let r = 0; r < rounds; r++) {
      pane.replaceChildren();
      settle(pane);
      ours.push(timed(() => (view.renderTree(root), settle(pane))));
      pane.replaceChildren();
      settle(pane);
      baseline.push(timed(() => ((pane.innerHTML = markup), settle(pane))));
    }
    const rows = pane.querySelectorAll(".node-row").length;
    pane.replaceChildren();
    return { ours, baseline, rows };
  },

  diff({ kind, rounds }) {
    let a;
    let b;
    if (kind === "scattered") {
      a = sourceLines(20000, 1);
      b = withScatteredChanges(a, 100, 2);
    } else {
      a = splitLines(textOfSize(2 * 1024 * 1024, 3, "alpha"));
      b = splitLines(textOfSize(2 * 1024 * 1024, 4, "beta"));
    }
    const times = [];
    let result;
    for (let r = 0; r < rounds; r++) times.push(timed(() => (result = lineDiff(a, b))));
    return { times, simplified: result.simplified, entries: result.entries.length };
  },

  // The diff view of the 20,000-line file drawn into the code pane: until its first rows are on
  // the page, and until every row has its place (rows away from the view are made when they come
  // near it).
  async diffView({ rounds }) {
    const dom = { codeTitle: document.getElementById("codeTitle"), codeWrap: document.getElementById("codeWrap") };
    const view = createCodeView({ win: window, doc: document, dom });
    const a = sourceLines(20000, 1).join("\n");
    const b = withScatteredChanges(sourceLines(20000, 1), 100, 2).join("\n");
    const expected = lineDiff(splitLines(a), splitLines(b)).entries.length;
    const first = [];
    const all = [];
    let longest = 0;
    for (let r = 0; r < rounds; r++) {
      dom.codeWrap.replaceChildren();
      settle(dom.codeWrap);
      await frame();
      const task = await longestTask(async () => {
        const t = performance.now();
        view.renderDiff("src/app.ts", a, b);
        await firstRows(dom.codeWrap);
        first.push(performance.now() - t);
        // Until every row has its place: made, or in a block that makes its rows near the view.
        while (placedRows(dom.codeWrap) < expected) {
          await new Promise((resolve) => setTimeout(resolve, 0));
        }
        settle(dom.codeWrap);
        all.push(performance.now() - t);
      });
      longest = Math.max(longest, task.longest);
    }
    return { first, all, rows: expected, longest };
  },

  // The diff view of two unrelated 8 MiB texts: until its first rows are on the page (the longest
  // task meanwhile, the diff's included), then the
  // longest task while the rest is added and the rows are scrolled a step every frame (down and
  // sideways), and whether the bar's counts stay in the pane meanwhile.
  async diffViewLarge({ seconds }) {
    const dom = { codeTitle: document.getElementById("codeTitle"), codeWrap: document.getElementById("codeWrap") };
    const view = createCodeView({ win: window, doc: document, dom });
    // Source-like ASCII lines up to 8 MiB (textOfSize trims a line at a time: too slow at this size).
    const ascii = (seed, vocabulary) => {
      const text = sourceLines(8 * 1024 * 1024 / 40, seed, vocabulary).join("\n");
      return text.slice(0, text.lastIndexOf("\n", 8 * 1024 * 1024));
    };
    const a = ascii(5, "alpha");
    const b = ascii(6, "beta");
    dom.codeWrap.replaceChildren();
    settle(dom.codeWrap);
    await frame();
    let first = 0;
    let barInView = true;
    const firstTask = await longestTask(async () => {
      const t = performance.now();
      view.renderDiff("src/large.ts", a, b);
      await firstRows(dom.codeWrap);
      first = performance.now() - t;
    });
    const body = dom.codeWrap.querySelector(".diff-body");
    const scrolling = await longestTask(async () => {
      const end = performance.now() + seconds * 1000;
      for (let k = 1; performance.now() < end; k++) {
        body.scrollTop = k * 400;
        body.scrollLeft = k * 40;
        body.dispatchEvent(new Event("scroll"));
        await frame();
        const stats = dom.codeWrap.querySelector(".diff-stats").getBoundingClientRect();
        const pane = dom.codeWrap.getBoundingClientRect();
        barInView &&= stats.left >= pane.left && stats.right <= pane.right + 1;
      }
    });
    const rows = dom.codeWrap.querySelectorAll(".ln").length;
    dom.codeWrap.replaceChildren(); // ends the drawing
    return { first, firstTask: firstTask.longest, longest: scrolling.longest, barInView, rowsAfter: rows, seconds };
  },
};

export function run(job) {
  return jobs[job.what](job);
}
