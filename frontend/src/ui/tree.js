// The tree pane: the opened folder as a collapsible tree, in the order the listing gives. Every
// redraw builds it anew, fully expanded, with no row active.
import { errorText } from "../bridge/native.js";
import { el } from "../lib/dom.js";
import { createIcons } from "./icons.js";

export function createTreeView(page) {
  const { doc, dom } = page;
  const icon = createIcons(doc);
  // The node each drawn row stands for; one listener on the pane serves every row.
  let nodes = new WeakMap();
  let activeRow = null;
  let reading = 0; // the latest file click, so a slow earlier read does not overwrite it

  function renderTree(root) {
    nodes = new WeakMap();
    activeRow = null;
    const children = root?.children;
    if (!Array.isArray(children) || children.length === 0) {
      dom.tree.replaceChildren(el(doc, "div", "placeholder", "Папка пуста."));
      return;
    }
    const list = buildList(children);
    list.classList.add("top");
    list.setAttribute("role", "tree");
    dom.tree.replaceChildren(list);
    dom.btnRefresh.disabled = false;
  }

  function buildList(children) {
    const list = el(doc, "ul", "tree-list");
    list.setAttribute("role", "group");
    for (const node of children) {
      const item = el(doc, "li", "node");
      item.setAttribute("role", "treeitem");
      const row = el(doc, "div", node.is_dir ? "node-row dir" : "node-row file");
      row.append(
        el(doc, "span", "twirl", node.is_dir ? "▾" : " "),
        icon(node.is_dir ? "folder" : "file"),
        el(doc, "span", "nm", node.name),
      );
      nodes.set(row, node);
      item.append(row);
      if (node.is_dir) {
        item.setAttribute("aria-expanded", "true");
        if (Array.isArray(node.children) && node.children.length > 0) {
          item.append(buildList(node.children));
        }
        if (node.truncated) item.append(el(doc, "div", "trunc", "… (свёрнуто)"));
      }
      list.append(item);
    }
    return list;
  }

  function rowClicked(event) {
    const row = event.target.closest?.(".node-row");
    const node = row && nodes.get(row);
    if (!node) return;
    if (node.is_dir) {
      const item = row.parentElement;
      const collapsed = item.classList.toggle("collapsed");
      item.setAttribute("aria-expanded", String(!collapsed));
    } else {
      openFileInViewer(node.path, row);
    }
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

  async function openFileInViewer(path, row) {
    activeRow?.classList.remove("active");
    activeRow = row;
    row.classList.add("active");
    const ticket = ++reading;
    try {
      const text = await page.native.readFile(path);
      if (ticket === reading) page.showCode(path, text);
    } catch (error) {
      if (ticket === reading) page.showCodeError(path, errorText(error));
    }
  }

  dom.tree.addEventListener("click", rowClicked);
  return { renderTree, refreshTree, openFileInViewer };
}
