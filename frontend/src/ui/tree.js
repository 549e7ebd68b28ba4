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
  const indexOf = new WeakMap();
  let reading = 0; // the latest file click, so a slow earlier read does not overwrite it
  let shownRoot = null; // the folder whose listing is shown: another one starts at the top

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
    const before = list.isConnected && sameFolder ? { scrollTop: dom.tree.scrollTop } : null;
    children = kids;
    collapsed = new Set();
    activeNode = null;
    rows = treeRows(children, collapsed);
    focused = focusedPath === undefined ? -1 : rows.indexOfPath(focusedPath);
    if (!list.isConnected) dom.tree.replaceChildren(list);
    layOut();
    if (!before) dom.tree.scrollTop = 0;
    if (before) {
      dom.tree.scrollTop = keptScrollTop({
        scrollTop: before.scrollTop,
        viewHeight: dom.tree.clientHeight - list.offsetTop,
        rowHeight: ROW_HEIGHT,
        count: rows.length,
      });
    }
    draw();
    dom.btnRefresh.disabled = false;
  }

  function layOut() {
    list.style.height = `${rows.length * ROW_HEIGHT}px`;
  }

  // Puts the rows in view, and the focused one, in the document, in order: a row that is there
  // already stays as it is, the others take the elements of rows gone from view (a new listing's
  // rows take the old listing's, so that a redraw changes texts instead of making elements), and
  // what is left over goes.
  function draw() {
    if (!list.isConnected) return;
    const { from, to } = rowWindow({
      scrollTop: dom.tree.scrollTop - list.offsetTop,
      viewHeight: dom.tree.clientHeight,
      rowHeight: ROW_HEIGHT,
      count: rows.length,
      margin: MARGIN,
    });
    const wanted = [];
    if (focused >= 0 && focused < from) wanted.push(focused);
    for (let i = from; i < to; i++) wanted.push(i);
    if (focused >= to && focused < rows.length) wanted.push(focused);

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
    const spareItems = [...drawnItems.values()];
    const spareTruncs = [...drawnTruncs.values()];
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
    for (const gone of spareItems.slice(nextItem)) gone.remove();
    for (const gone of spareTruncs.slice(nextTrunc)) gone.remove();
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

  // An empty row; fill gives it a node.
  function item() {
    const treeItem = el(doc, "div", "node");
    treeItem.setAttribute("role", "treeitem");
    const row = el(doc, "div", "node-row");
    row.append(el(doc, "span", "twirl"), icon("file"), el(doc, "span", "nm"));
    treeItem.append(row);
    return treeItem;
  }

  // The row `treeItem` showing `node`: its name, and the twirl and icon of a folder or a file.
  function fill(treeItem, node) {
    const row = treeItem.firstChild;
    const [twirl, glyph, name] = row.children;
    const kind = node.is_dir ? "dir" : "file";
    if (!row.classList.contains(kind)) {
      row.className = `node-row ${kind}`;
      twirl.textContent = node.is_dir ? "▾" : " ";
      glyph.replaceWith(icon(node.is_dir ? "folder" : "file"));
    }
    if (name.textContent !== node.name) name.textContent = node.name;
    return treeItem;
  }

  function truncLine() {
    const line = el(doc, "div", "trunc", TRUNCATED);
    line.setAttribute("role", "none");
    return line;
  }

  function update(node, row, index) {
    indexOf.set(node, index);
    node.style.top = `${index * ROW_HEIGHT}px`;
    // A truncation line sits under its folder's own row, like a child of it.
    node.style.setProperty("--depth", String(row.trunc ? row.depth - 2 : row.depth - 1));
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
    layOut();
    draw();
  }

  function focusRow(index) {
    focused = index;
    const viewHeight = dom.tree.clientHeight;
    const offset = list.offsetTop;
    const top = scrollToRow({ scrollTop: dom.tree.scrollTop - offset, viewHeight, rowHeight: ROW_HEIGHT, index });
    if (top + offset !== dom.tree.scrollTop) dom.tree.scrollTop = top + offset;
    draw();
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
  dom.tree.addEventListener("scroll", draw, { passive: true });
  // The pane's height follows the window: a taller pane shows more rows.
  page.win?.addEventListener?.("resize", draw);
  return { renderTree, refreshTree, openFileInViewer };
}
