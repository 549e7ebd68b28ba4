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
// no 20,000 objects: `at(i)` gives row i as such an object (undefined outside the rows), and the
// other methods answer without making one.
//
// The rows are filled in order as they are asked for, so that a redraw can show the rows in view
// before it has walked the whole listing: `filled` counts the rows made so far and `complete`
// says that the walk is done and they are all; `fillTo(n)` makes the first n, `finish()` all. Whatever asks
// for a row past `filled` (at, node, isItem, length, the searches) fills up to it first, so a
// caller that does not care gets the whole rows.

const childrenOf = (node) => (Array.isArray(node?.children) ? node.children : []);

class Rows {
  constructor(top, collapsed) {
    this.collapsed = collapsed;
    this.filled = 0;
    this.complete = false;
    this.grow(64);
    // The walk through the listing, one entry per folder being filled: its entries, the next
    // one's place, their depth and the index of the folder's own row (-1 at the top).
    this.lists = [top];
    this.places = [0];
    this.levels = [1];
    this.owners = [-1];
  }

  // Room for `capacity` rows, keeping those made.
  grow(capacity) {
    const old = this.nodes;
    const copy = (Type, from) => {
      const column = new Type(capacity);
      if (from) column.set(from.subarray(0, this.filled));
      return column;
    };
    this.nodes = old ? old.concat(new Array(capacity - old.length)) : new Array(capacity);
    this.depths = copy(Int32Array, this.depths);
    this.parents = copy(Int32Array, this.parents);
    this.setsizes = copy(Int32Array, this.setsizes);
    this.posinsets = copy(Int32Array, this.posinsets);
    this.truncs = copy(Uint8Array, this.truncs);
  }

  // Makes rows until there are `count` of them or the listing is walked.
  fillTo(count) {
    const { collapsed, lists, places, levels, owners } = this;
    let next = this.filled;
    while (next < count && lists.length > 0) {
      const top = lists.length - 1;
      const list = lists[top];
      const i = places[top];
      if (next + 2 > this.depths.length) {
        this.filled = next;
        this.grow(this.depths.length * 2);
      }
      if (i === list.length) {
        // The folder's entries are done: a folder whose listing was cut gets its line under them.
        lists.pop();
        places.pop();
        levels.pop();
        const owner = owners.pop();
        if (owner !== -1 && this.nodes[owner].truncated) next = this.truncLine(next, owner);
        continue;
      }
      places[top] = i + 1;
      const node = list[i];
      const at = next++;
      this.nodes[at] = node;
      this.depths[at] = levels[top];
      this.parents[at] = owners[top];
      this.setsizes[at] = list.length;
      this.posinsets[at] = i + 1;
      if (node?.is_dir && !collapsed.has(node)) {
        lists.push(childrenOf(node));
        places.push(0);
        levels.push(levels[top] + 1);
        owners.push(at);
      } else if (node?.is_dir && node.truncated) {
        next = this.truncLine(next, at);
      }
    }
    this.filled = next;
    if (lists.length === 0) this.complete = true;
  }

  // The truncation line of the folder in row `owner`, made at `at`; the next free index.
  truncLine(at, owner) {
    this.nodes[at] = this.nodes[owner];
    this.depths[at] = this.depths[owner] + 1;
    this.parents[at] = owner;
    this.setsizes[at] = 0;
    this.posinsets[at] = 0;
    this.truncs[at] = 1;
    return at + 1;
  }

  finish() {
    this.fillTo(Infinity);
  }

  // Whether row i exists, made if need be.
  has(i) {
    if (i >= this.filled && !this.complete) this.fillTo(i + 1);
    return i >= 0 && i < this.filled;
  }

  get length() {
    this.finish();
    return this.filled;
  }

  at(i) {
    if (!this.has(i)) return undefined;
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
    return this.has(i) ? this.nodes[i] : undefined;
  }

  isItem(i) {
    return this.has(i) && this.truncs[i] === 0;
  }

  // The index of the item showing `node`, or -1.
  indexOfNode(node) {
    for (let i = 0; this.has(i); i++) if (this.nodes[i] === node && this.truncs[i] === 0) return i;
    return -1;
  }

  // The index of the item whose node has `path`, or -1.
  indexOfPath(path) {
    for (let i = 0; this.has(i); i++) if (this.truncs[i] === 0 && this.nodes[i]?.path === path) return i;
    return -1;
  }
}

// The rows of `children` (the root's children) with the folders in `collapsed` (a set of nodes)
// folded away; none made yet (see Rows).
export function treeRows(children, collapsed = new Set()) {
  return new Rows(Array.isArray(children) ? children : [], collapsed);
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
