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
//
// The rows are kept column by column, so that a listing of 20,000 entries makes a few arrays and
// no 20,000 objects: `length`, `at(i)` gives row i as such an object (undefined outside the rows),
// and the other methods answer without making one.

const childrenOf = (node) => (Array.isArray(node?.children) ? node.children : []);

class Rows {
  constructor(count) {
    this.length = count;
    this.nodes = new Array(count);
    this.depths = new Int32Array(count);
    this.parents = new Int32Array(count);
    this.setsizes = new Int32Array(count);
    this.posinsets = new Int32Array(count);
    this.truncs = new Uint8Array(count);
  }

  at(i) {
    if (!(i >= 0 && i < this.length)) return undefined;
    return {
      node: this.nodes[i],
      depth: this.depths[i],
      trunc: this.truncs[i] === 1,
      parent: this.parents[i],
      setsize: this.setsizes[i],
      posinset: this.posinsets[i],
    };
  }

  node(i) {
    return i >= 0 && i < this.length ? this.nodes[i] : undefined;
  }

  isItem(i) {
    return i >= 0 && i < this.length && this.truncs[i] === 0;
  }

  // The index of the item showing `node`, or -1.
  indexOfNode(node) {
    for (let i = 0; i < this.length; i++) if (this.nodes[i] === node && this.truncs[i] === 0) return i;
    return -1;
  }

  // The index of the item whose node has `path`, or -1.
  indexOfPath(path) {
    for (let i = 0; i < this.length; i++) if (this.truncs[i] === 0 && this.nodes[i]?.path === path) return i;
    return -1;
  }
}

// The rows of `children` (the root's children) with the folders in `collapsed` (a set of nodes)
// folded away: counted first, then filled in.
export function treeRows(children, collapsed = new Set()) {
  const top = Array.isArray(children) ? children : [];
  const shows = (node) => node?.is_dir && !collapsed.has(node);
  let count = 0;
  const countRows = (list) => {
    for (const node of list) {
      count++;
      if (shows(node)) countRows(childrenOf(node));
      if (node?.is_dir && node.truncated) count++;
    }
  };
  countRows(top);
  const rows = new Rows(count);
  let next = 0;
  const add = (list, depth, parent) => {
    for (let i = 0; i < list.length; i++) {
      const node = list[i];
      const at = next++;
      rows.nodes[at] = node;
      rows.depths[at] = depth;
      rows.parents[at] = parent;
      rows.setsizes[at] = list.length;
      rows.posinsets[at] = i + 1;
      if (shows(node)) add(childrenOf(node), depth + 1, at);
      if (node?.is_dir && node.truncated) {
        const line = next++;
        rows.nodes[line] = node;
        rows.depths[line] = depth + 1;
        rows.parents[line] = at;
        rows.truncs[line] = 1;
      }
    }
  };
  add(top, 1, -1);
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

function nextItem(rows, from, step) {
  for (let i = from + step; i >= 0 && i < rows.length; i += step) if (rows.isItem(i)) return i;
  return -1;
}

// What a key does on the tree (rows as treeRows gives them), the row `index` having the focus, as
// the tree pattern of WAI-ARIA has it: { focus: i } moves the focus, { toggle: i } folds or unfolds
// a folder, { open: i } opens a file; null when the key means nothing here.
export function keyAction(rows, index, key, collapsed = new Set()) {
  if (!rows.isItem(index)) {
    const first = nextItem(rows, -1, 1);
    return first === -1 ? null : { focus: first };
  }
  const node = rows.node(index);
  const isDir = node?.is_dir === true;
  const open = isDir && !collapsed.has(node);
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
      return rows.isItem(index + 1) && rows.parents[index + 1] === index ? { focus: index + 1 } : null;
    case "ArrowLeft":
      if (open) return { toggle: index };
      return rows.parents[index] === -1 ? null : { focus: rows.parents[index] };
    case "Enter":
    case " ":
      return isDir ? { toggle: index } : { open: index };
    default:
      return null;
  }
}
