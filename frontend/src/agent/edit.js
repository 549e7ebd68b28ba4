// The edit tool's matching: a fragment of a file replaced by another, decided before anything is
// proposed. Pure text logic, tested with node.

// Where `needle` occurs in `text`, without overlaps, from the start.
function occurrences(text, needle) {
  const found = [];
  for (let at = text.indexOf(needle); at !== -1; at = text.indexOf(needle, at + needle.length)) {
    found.push(at);
  }
  return found;
}

const replaceAt = (text, positions, length, replacement) => {
  let out = "";
  let from = 0;
  for (const at of positions) {
    out += text.slice(from, at) + replacement;
    from = at + length;
  }
  return out + text.slice(from);
};

// Replaces `oldText` in `text` with `newText`: `oldText` must occur exactly once, or at least once
// when `replaceAll` is set. A file with CRLF line ends is matched with the fragment's line feeds
// read as CRLF too (models write "\n"), and the replacement then gets CRLF as well, so the file
// keeps one kind of line end.
//
// Returns { ok: true, text, count } with the new text and the number of replacements, or
// { ok: false, count, reason } where reason is "empty" (no fragment given), "none" or "many".
export function applyEdit(text, oldText, newText, replaceAll = false) {
  if (typeof oldText !== "string" || oldText === "") return { ok: false, count: 0, reason: "empty" };
  let needle = oldText;
  let replacement = typeof newText === "string" ? newText : "";
  let found = occurrences(text, needle);
  if (found.length === 0 && text.includes("\r\n") && oldText.includes("\n")) {
    const crlf = (s) => s.replace(/\r?\n/g, "\r\n");
    needle = crlf(oldText);
    replacement = crlf(replacement);
    found = occurrences(text, needle);
  }
  if (found.length === 0) return { ok: false, count: 0, reason: "none" };
  if (found.length > 1 && !replaceAll) return { ok: false, count: found.length, reason: "many" };
  return { ok: true, text: replaceAt(text, found, needle.length, replacement), count: found.length };
}

// What the model is told when an edit cannot be proposed.
export function editRefusal(path, edit) {
  if (edit.reason === "empty") return `Ошибка edit_file: old_text пуст — укажи точный фрагмент файла ${path}.`;
  if (edit.reason === "none") {
    return `Ошибка edit_file: фрагмент old_text не найден в ${path}. Прочитай файл заново и передай фрагмент точно, с пробелами и отступами.`;
  }
  return `Ошибка edit_file: фрагмент old_text встречается в ${path} ${edit.count} раз(а). Расширь фрагмент, чтобы он был единственным, или передай replace_all: true. Ничего не предложено.`;
}
