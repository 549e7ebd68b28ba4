// Deterministic inputs for the Local Projects benchmarks, made the same way in node and in the
// page: source-like text, a copy with scattered changes, unrelated texts, and a project tree.

export function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

// Lines like a source file: blank lines, braces and unique statements, as real code repeats itself.
export function sourceLines(count, seed, vocabulary = "value") {
  const next = random(seed);
  const lines = [];
  for (let i = 0; i < count; i++) {
    const r = next();
    if (r < 0.12) lines.push("");
    else if (r < 0.2) lines.push("  }");
    else if (r < 0.25) lines.push("    return result;");
    else lines.push(`    const ${vocabulary}${i} = compute(${Math.floor(next() * 1e6)}, "${vocabulary} ${i}");`);
  }
  return lines;
}

// A copy of `lines` with `changes` edits at random places: a third replaced, inserted and removed.
export function withScatteredChanges(lines, changes, seed) {
  const next = random(seed);
  const out = [...lines];
  for (let c = 0; c < changes; c++) {
    const at = Math.floor(next() * out.length);
    if (c % 3 === 0) out[at] = `    // changed ${c}`;
    else if (c % 3 === 1) out.splice(at, 0, `    log("inserted ${c}");`);
    else out.splice(at, 1);
  }
  return out;
}

// Source-like lines of about `bytes` UTF-8 bytes.
export function textOfSize(bytes, seed, vocabulary) {
  const lines = sourceLines(Math.ceil(bytes / 40), seed, vocabulary);
  let text = lines.join("\n");
  while (new TextEncoder().encode(text).length > bytes) text = text.slice(0, text.lastIndexOf("\n"));
  return text;
}

// A project tree as the listing gives it, with `entries` folders and files below the root:
// folders of up to 12 entries, five levels deep at most, folders first.
export function projectTree(entries, seed) {
  const next = random(seed);
  let left = entries;
  const fill = (dir, depth) => {
    const count = Math.min(left, 2 + Math.floor(next() * 11));
    const folders = depth < 5 ? Math.floor(count * 0.3) : 0;
    left -= count;
    dir.children = [];
    for (let i = 0; i < count; i++) {
      const name = i < folders ? `module_${depth}_${i}` : `file_${depth}_${i}.ts`;
      const path = dir.path ? `${dir.path}/${name}` : name;
      dir.children.push({ name, path, is_dir: i < folders, size: i < folders ? 0 : 1000 + i });
    }
    for (const child of dir.children) if (child.is_dir && left > 0) fill(child, depth + 1);
  };
  const root = { name: "project", path: "", is_dir: true, size: 0 };
  while (left > 0) {
    const before = root.children ?? [];
    fill(root, 0);
    root.children = [...before, ...root.children];
  }
  return root;
}

export function countEntries(node) {
  return (node.children ?? []).reduce((n, child) => n + 1 + countEntries(child), 0);
}
