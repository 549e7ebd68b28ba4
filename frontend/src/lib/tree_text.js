// The project tree as plain text, one line per file and folder at any depth, for the agent's
// listing tool: a folder prefixed with a folder sign, a file with three spaces, each by its path
// relative to the project root. The relative path shows the nesting, so there is no indentation.

export const DIR_PREFIX = "📁 ";
export const FILE_PREFIX = "   ";

// The lines for the descendants of `node`, depth first, each folder before its contents.
export function flattenTree(node) {
  const lines = [];
  const visit = (parent) => {
    for (const child of parent?.children ?? []) {
      lines.push((child.is_dir ? DIR_PREFIX : FILE_PREFIX) + (child.path || child.name));
      if (child.is_dir) visit(child);
    }
  };
  visit(node);
  return lines;
}

// The lines of the whole tree for the model, breadth first: every entry of the root, then every
// entry one level down (each folder's entries together), and so on, so that a cut listing still
// shows the top of every folder. It fits in `limit` characters; when entries are left out, a last
// line says how many, and that search_files finds them.
export function modelListing(node, limit) {
  const lines = [];
  let level = [node];
  while (level.length > 0) {
    const next = [];
    for (const parent of level) {
      for (const child of parent?.children ?? []) {
        lines.push((child.is_dir ? DIR_PREFIX : FILE_PREFIX) + (child.path || child.name));
        if (child.is_dir) next.push(child);
      }
    }
    level = next;
  }
  const whole = lines.join("\n");
  if (whole.length <= limit && !node?.truncated) return whole;

  const footer = (left) =>
    left > 0
      ? `… не показано записей: ${left}${node?.truncated ? " (и сам список проекта обрезан)" : ""}. Найти остальное поможет search_files.`
      : "… список проекта обрезан. Найти остальное поможет search_files.";
  let used = 0;
  let shown = 0;
  // The footer's length depends on the count, which only shrinks as lines are added: reserving
  // room for the longest one keeps the whole within the limit.
  const room = limit - footer(lines.length).length - 1;
  while (shown < lines.length && used + lines[shown].length + (shown > 0 ? 1 : 0) <= room) {
    used += lines[shown].length + (shown > 0 ? 1 : 0);
    shown++;
  }
  const kept = lines.slice(0, shown);
  kept.push(footer(lines.length - shown));
  return kept.join("\n");
}
