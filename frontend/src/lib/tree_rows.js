// The tree pane's model: the listing as a flat list of the rows it shows, in order, derived from
// the tree and the set of collapsed folders. The view draws only the rows in sight from it, so
// its cost does not grow with the folder. Plain data, no DOM.
//
// A row is { node, depth, trunc, parent, setsize, posinset }:
//  - `node` is the listing's node (for a truncation line, the folder it belongs to);
//  - `depth` counts from 1 for the top level (as aria-level does);
//  - `trunc` marks the "… (свёрнуто)" line under a folder whose listing was cut: it is shown
//    whether the folder is collapsed or not, and is not an item of the tree;
//  - `parent` is the index of the folder's row, or -1 at the top level;
//  - `setsize` and `posinset` are the item's place among its siblings (items only).

const childrenOf = (node) => (Array.isArray(node?.children) ? node.children : []);

// The rows of `children` (the root's children) with the folders in `collapsed` (a set of nodes)
// folded away.
export function treeRows(children, collapsed = new Set()) {
  const rows = [];
  const add = (list, depth, parent) => {
    list.forEach((node, i) => {
      const at = rows.length;
      rows.push({ node, depth, trunc: false, parent, setsize: list.length, posinset: i + 1 });
      if (!node?.is_dir) return;
      if (!collapsed.has(node)) add(childrenOf(node), depth + 1, at);
      if (node.truncated) rows.push({ node, depth: depth + 1, trunc: true, parent: at, setsize: 0, posinset: 0 });
    });
  };
  add(Array.isArray(children) ? children : [], 1, -1);
  return rows;
}

// The rows to put in the document: those that meet the view, and `margin` more on either side.
export function rowWindow({ scrollTop, viewHeight, rowHeight, count, margin }) {
  const first = Math.max(0, Math.floor(scrollTop / rowHeight) - margin);
  const last = Math.min(count, Math.ceil((scrollTop + viewHeight) / rowHeight) + margin);
  return { from: Math.min(first, last), to: last };
}

// Where the view stays after a redraw: where it was, as far as the new rows still reach.
export function keptScrollTop({ scrollTop, viewHeight, rowHeight, count }) {
  return Math.max(0, Math.min(scrollTop, count * rowHeight - viewHeight));
}

// The scroll position that brings row `index` fully into view, moving as little as it can.
export function scrollToRow({ scrollTop, viewHeight, rowHeight, index }) {
  const top = index * rowHeight;
  if (top < scrollTop) return top;
  if (top + rowHeight > scrollTop + viewHeight) return Math.max(0, top + rowHeight - viewHeight);
  return scrollTop;
}

const isItem = (row) => row && !row.trunc;

function nextItem(rows, from, step) {
  for (let i = from + step; i >= 0 && i < rows.length; i += step) if (isItem(rows[i])) return i;
  return -1;
}

// What a key does on the tree, the row `index` having the focus, as the tree pattern of WAI-ARIA
// has it: { focus: i } moves the focus, { toggle: i } folds or unfolds a folder, { open: i } opens
// a file; null when the key means nothing here.
export function keyAction(rows, index, key, collapsed = new Set()) {
  const row = rows[index];
  if (!isItem(row)) {
    const first = nextItem(rows, -1, 1);
    return first === -1 ? null : { focus: first };
  }
  const isDir = row.node?.is_dir === true;
  const open = isDir && !collapsed.has(row.node);
  const move = (i) => (i === -1 ? null : { focus: i });
  switch (key) {
    case "ArrowDown":
      return move(nextItem(rows, index, 1));
    case "ArrowUp":
      return move(nextItem(rows, index, -1));
    case "Home":
      return move(nextItem(rows, -1, 1));
    case "End":
      return move(nextItem(rows, rows.length, -1));
    case "ArrowRight":
      if (!isDir) return null;
      if (!open) return { toggle: index };
      return isItem(rows[index + 1]) && rows[index + 1].parent === index ? { focus: index + 1 } : null;
    case "ArrowLeft":
      if (open) return { toggle: index };
      return row.parent === -1 ? null : { focus: row.parent };
    case "Enter":
    case " ":
      return isDir ? { toggle: index } : { open: index };
    default:
      return null;
  }
}
