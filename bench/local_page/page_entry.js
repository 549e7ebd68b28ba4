// Runs in the Local Projects page, bundled and handed over through WebDriver's execute/async, so
// the page's own modules draw and diff in the real engine with the page's styles. Each job
// returns times in milliseconds from the page's clock.
import { lineDiff, splitLines } from "../../frontend/src/lib/diff.js";
import { createCodeView } from "../../frontend/src/ui/code.js";
import { createTreeView } from "../../frontend/src/ui/tree.js";
import { projectTree, sourceLines, textOfSize, withScatteredChanges } from "./texts.js";

// Style and layout of everything drawn so far, as the next frame would need them.
const settle = (node) => node.getBoundingClientRect() && document.body.offsetHeight;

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
  // How fast the engine lays out rows on this machine: plain text rows in an empty page.
  plainRows({ count, rounds }) {
    const times = [];
    for (let r = 0; r < rounds; r++) {
      const box = document.createElement("div");
      for (let i = 0; i < count; i++) box.append(Object.assign(document.createElement("div"), { textContent: `row ${i}` }));
      times.push(timed(() => (document.body.append(box), settle(box))));
      box.remove();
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
  // the page, and until the last batch is.
  async diffView({ rounds }) {
    const dom = { codeTitle: document.getElementById("codeTitle"), codeWrap: document.getElementById("codeWrap") };
    const view = createCodeView({ win: window, doc: document, dom });
    const a = sourceLines(20000, 1).join("\n");
    const b = withScatteredChanges(sourceLines(20000, 1), 100, 2).join("\n");
    const expected = lineDiff(splitLines(a), splitLines(b)).entries.length;
    const first = [];
    const all = [];
    for (let r = 0; r < rounds; r++) {
      dom.codeWrap.replaceChildren();
      settle(dom.codeWrap);
      const t = performance.now();
      view.renderDiff("src/app.ts", a, b);
      settle(dom.codeWrap);
      first.push(performance.now() - t);
      // The bar and the rows (this diff is exact: no note).
      while (dom.codeWrap.firstElementChild.childElementCount < expected + 1) {
        await new Promise((resolve) => setTimeout(resolve, 0));
      }
      settle(dom.codeWrap);
      all.push(performance.now() - t);
    }
    return { first, all, rows: expected };
  },
};

export function run(job) {
  return jobs[job.what](job);
}
