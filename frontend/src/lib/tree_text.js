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
