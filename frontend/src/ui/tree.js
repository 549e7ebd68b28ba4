// The tree pane: the opened folder as a collapsible tree, in the order the listing gives. Every
// redraw shows a new listing fully expanded, with no row active, and keeps the scroll position
// where the new listing still reaches it.
//
// The listing is kept as flat rows (lib/tree_rows.js); only the rows in view, and a margin, are in
// the document, at a fixed height inside a list as tall as all rows, so a folder of any size costs
// the same to draw. The list is a keyboard tree: it holds the focus itself and points at the
// focused row with aria-activedescendant.
import { errorText } from "../bridge/native.js";
import { el } from "../lib/dom.js";
import { keptScrollTop, keyAction, rowWindow, scrollToRow, treeRows } from "../lib/tree_rows.js";
import { createIcons } from "./icons.js";

// The height of one row in pixels (the style sheet's .tree-list > * is the same), and the rows
// drawn beyond the view on either side.
export const ROW_HEIGHT = 22;
const MARGIN = 20;
// Levels of indentation the style sheet has a class for (.d0 …): the listing goes 12 folders deep.
const LEVELS = 16;
const TRUNCATED = "… (свёрнуто)";

export function createTreeView(page) {
  const { doc, dom } = page;
  const icon = createIcons(doc);
  const list = el(doc, "div", "tree-list top");
  list.setAttribute("role", "tree");
  list.setAttribute("aria-label", "Проект");
  list.tabIndex = 0;

  let children = []; // the listing's top level
  let collapsed = new Set(); // folder nodes folded away
  let rows = treeRows([]);
  let activeNode = null; // the file last clicked
  let focused = -1; // the row with the keyboard focus
  // The rows in the document, by node (items and truncation lines apart), and each one's index.
  let drawnItems = new Map();
  let drawnTruncs = new Map();
  // The rows' elements drawn before but showing nothing now, hidden until a row takes them.
  let resting = { items: [], truncs: [] };
  const indexOf = new WeakMap();
  const levelOf = new WeakMap();
  let reading = 0; // the latest file click, so a slow earlier read does not overwrite it
  let shownRoot = null; // the folder whose listing is shown: another one starts at the top
  let finishing = false; // a task to make the rest of the rows is on its way

  function renderTree(root) {
    const kids = root?.children;
    if (!Array.isArray(kids) || kids.length === 0) {
      children = [];
      rows = treeRows([]);
      dom.tree.replaceChildren(el(doc, "div", "placeholder", "Папка пуста."));
      return;
    }
    const sameFolder = shownRoot === (page.state?.root ?? null);
    shownRoot = page.state?.root ?? null;
    const focusedPath = sameFolder ? rows.node(focused)?.path : undefined;
    if (!list.isConnected) dom.tree.replaceChildren(list);
    // The pane's geometry is read before anything changes, so that the redraw is laid out once.
    const before = geometry();
    let top = sameFolder ? before.top : 0;
    children = kids;
    collapsed = new Set();
    activeNode = null;
    rows = treeRows(children, collapsed);
    focused = focusedPath === undefined ? -1 : rows.indexOfPath(focusedPath);
    // The view stays where it was if the new rows reach it: known once they reach the view's end.
    rows.fillTo(Math.ceil((top - before.offset + before.height) / ROW_HEIGHT) + MARGIN);
    if (rows.complete) {
      const viewHeight = before.height - before.offset;
      top = keptScrollTop({ scrollTop: top, viewHeight, rowHeight: ROW_HEIGHT, count: rows.filled });
    }
    showRows({ ...before, top, scrollTop: top - before.offset });
    // Setting the position lays the pane out at once: only when it moves.
    if (before.top !== top) dom.tree.scrollTop = top;
    dom.btnRefresh.disabled = false;
  }

  // The pane's scroll position (top), where the list starts in it (offset), where the pane's view
  // starts on the list (scrollTop, below 0 above the list) and its height.
  function geometry() {
    const top = dom.tree.scrollTop;
    const offset = list.offsetTop;
    return { top, offset, scrollTop: top - offset, height: dom.tree.clientHeight };
  }

  // Draws new rows, in view or the given `view`: only those in sight at first; the rows not made
  // yet, and those drawn beyond the view, in a task of their own, so that what is shown first
  // waits neither for a large listing to be walked nor for rows out of sight.
  function showRows(view) {
    layOut();
    draw(view, 0);
    if (finishing) return;
    finishing = true;
    (page.win ?? globalThis).setTimeout(() => {
      finishing = false;
      rows.finish();
      layOut();
      draw();
    }, 0);
  }

  // The list as tall as all rows; while they are not all made, as tall as those made, or as it
  // was (a redraw usually brings the same rows: the scroll bar stays as it is until they are).
  function layOut() {
    let height = rows.filled * ROW_HEIGHT;
    if (!rows.complete) height = Math.max(height, parseFloat(list.style.height) || 0);
    const css = `${height}px`;
    if (list.style.height !== css) list.style.height = css;
  }

  // Puts the rows in view and `margin` more on either side, and the focused one, in the document,
  // in order: a row that is there already stays as it is, the others take the elements of rows
  // gone from view (a new listing's rows take the old listing's, so that a redraw changes texts
  // instead of making elements), and what is left over goes, or with no margin rests hidden for
  // the rows that follow.
  function draw(view = list.isConnected && geometry(), margin = MARGIN) {
    if (!list.isConnected) return;
    rows.fillTo(Math.ceil((view.scrollTop + view.height) / ROW_HEIGHT) + margin);
    if (!rows.complete) layOut();
    const { from, to } = rowWindow({
      scrollTop: view.scrollTop,
      viewHeight: view.height,
      rowHeight: ROW_HEIGHT,
      count: rows.filled,
      margin,
    });
    const wanted = [];
    if (focused >= 0 && focused < from) wanted.push(focused);
    for (let i = from; i < to; i++) wanted.push(i);
    if (focused >= to && rows.has(focused)) wanted.push(focused);

    const items = new Map();
    const truncs = new Map();
    const shown = wanted.map((i) => rows.at(i));
    const elements = shown.map((row) => {
      const [kept, next] = row.trunc ? [drawnTruncs, truncs] : [drawnItems, items];
      const node = kept.get(row.node);
      if (node) kept.delete(row.node);
      next.set(row.node, node ?? null);
      return node;
    });
    // The spares in the order they stand, so that each keeps its place where it can: moving an
    // element costs more than changing its text.
    const spareItems = [...drawnItems.values(), ...resting.items];
    const spareTruncs = [...drawnTruncs.values(), ...resting.truncs];
    let nextItem = 0;
    let nextTrunc = 0;
    wanted.forEach((i, k) => {
      const row = shown[k];
      if (!elements[k]) {
        if (row.trunc) elements[k] = spareTruncs[nextTrunc++] ?? truncLine();
        else elements[k] = fill(spareItems[nextItem++] ?? item(), row.node);
        (row.trunc ? truncs : items).set(row.node, elements[k]);
      }
      update(elements[k], row, i);
    });
    resting = { items: spareItems.slice(nextItem), truncs: spareTruncs.slice(nextTrunc) };
    for (const gone of [...resting.items, ...resting.truncs]) {
      if (margin > 0) gone.remove();
      else if (!gone.hidden) gone.hidden = true;
    }
    if (margin > 0) resting = { items: [], truncs: [] };
    drawnItems = items;
    drawnTruncs = truncs;
    let at = list.firstChild;
    for (const node of elements) {
      if (node === at) at = at.nextSibling;
      else list.insertBefore(node, at);
    }
    if (focused >= 0) list.setAttribute("aria-activedescendant", `tree-row-${focused}`);
    else list.removeAttribute("aria-activedescendant");
  }

  // An empty row; fill gives it a node. It holds both icons: the style sheet shows its kind's, so
  // that a row changes kind by a class.
  function item() {
    const treeItem = el(doc, "div", "node");
    treeItem.setAttribute("role", "treeitem");
    const row = el(doc, "div", "node-row");
    const folder = icon("folder");
    const file = icon("file");
    folder.classList.add("icon-dir");
    file.classList.add("icon-file");
    row.append(el(doc, "span", "twirl"), folder, file, el(doc, "span", "nm"));
    treeItem.append(row);
    return treeItem;
  }

  // The row `treeItem` showing `node`: its name, and the kind (folder or file) its look follows.
  function fill(treeItem, node) {
    const row = treeItem.firstChild;
    const kind = node.is_dir ? "dir" : "file";
    if (!row.classList.contains(kind)) {
      row.className = `node-row ${kind}`;
      row.firstChild.textContent = node.is_dir ? "▾" : " ";
    }
    const name = row.lastChild;
    if (name.textContent !== node.name) name.textContent = node.name;
    return treeItem;
  }

  function truncLine() {
    const line = el(doc, "div", "trunc", TRUNCATED);
    line.setAttribute("role", "none");
    return line;
  }

  // Places `node` as row `index` and gives it the row's level and state. What has not changed is
  // left alone: an element that keeps its place costs nothing to lay out again.
  function update(node, row, index) {
    if (node.hidden) node.hidden = false;
    if (indexOf.get(node) !== index) {
      indexOf.set(node, index);
      node.style.top = `${index * ROW_HEIGHT}px`;
    }
    // A truncation line sits under its folder's own row, like a child of it.
    const level = Math.min(LEVELS - 1, row.trunc ? row.depth - 2 : row.depth - 1);
    const was = levelOf.get(node);
    if (was !== level) {
      if (was !== undefined) node.classList.remove(`d${was}`);
      node.classList.add(`d${level}`);
      levelOf.set(node, level);
    }
    if (row.trunc) return;
    node.id = `tree-row-${index}`;
    node.setAttribute("aria-level", String(row.depth));
    node.setAttribute("aria-setsize", String(row.setsize));
    node.setAttribute("aria-posinset", String(row.posinset));
    node.classList.toggle("focused", index === focused);
    // An element may have shown a row of the other kind: what belongs only to that one goes.
    if (row.node.is_dir) {
      const open = !collapsed.has(row.node);
      node.classList.toggle("collapsed", !open);
      node.setAttribute("aria-expanded", String(open));
      node.firstChild.classList.remove("active");
      node.removeAttribute("aria-selected");
    } else {
      const active = row.node === activeNode;
      node.firstChild.classList.toggle("active", active);
      node.setAttribute("aria-selected", String(active));
      node.classList.remove("collapsed");
      node.removeAttribute("aria-expanded");
    }
  }

  function toggle(index) {
    const folder = rows.node(index);
    const focusedNode = rows.node(focused);
    if (collapsed.has(folder)) collapsed.delete(folder);
    else collapsed.add(folder);
    rows = treeRows(children, collapsed);
    // The focus stays on its row, or goes to the folder when that row is folded away.
    focused = focusedNode ? rows.indexOfNode(focusedNode) : -1;
    if (focused === -1) focused = index;
    showRows();
  }

  function focusRow(index) {
    focused = index;
    const view = geometry();
    // The list reaches the row before the view moves to it.
    layOut();
    const top = scrollToRow({ scrollTop: view.scrollTop, viewHeight: view.height, rowHeight: ROW_HEIGHT, index });
    if (top !== view.scrollTop) dom.tree.scrollTop = top + view.offset;
    draw({ ...view, top: top + view.offset, scrollTop: top });
  }

  function act(index, action) {
    if (!action) return false;
    if ("focus" in action) focusRow(action.focus);
    else if ("toggle" in action) {
      focused = action.toggle;
      toggle(action.toggle);
    } else if ("open" in action) {
      focused = action.open;
      draw();
      openFileInViewer(rows.node(action.open).path, action.open);
    }
    return true;
  }

  function rowClicked(event) {
    const treeItem = event.target.closest?.(".node");
    const index = treeItem ? indexOf.get(treeItem) : undefined;
    if (index === undefined || !rows.isItem(index)) return;
    act(index, rows.node(index).is_dir ? { toggle: index } : { open: index });
  }

  function keyPressed(event) {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    if (act(focused, keyAction(rows, focused, event.key, collapsed))) event.preventDefault();
  }

  async function refreshTree() {
    if (!page.state.opened || !page.native) return;
    let root;
    try {
      root = await page.native.listDir();
    } catch {
      return; // the pane keeps what it showed
    }
    renderTree(root);
  }

  // Marks the file's row (given as its index among the rows, or found by its path) and shows the
  // file in the code pane.
  async function openFileInViewer(path, index) {
    const at = typeof index === "number" ? index : rows.indexOfPath(path);
    activeNode = rows.node(at) ?? null;
    draw();
    const ticket = ++reading;
    try {
      const text = await page.native.readFile(path);
      if (ticket === reading) page.showCode(path, text);
    } catch (error) {
      if (ticket === reading) page.showCodeError(path, errorText(error));
    }
  }

  list.addEventListener("click", rowClicked);
  list.addEventListener("keydown", keyPressed);
  dom.tree.addEventListener("scroll", () => draw(), { passive: true });
  // The pane's height follows the window: a taller pane shows more rows.
  page.win?.addEventListener?.("resize", () => draw());
  return { renderTree, refreshTree, openFileInViewer };
}
