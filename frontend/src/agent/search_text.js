// The search tool's result as the model and the card receive it. Pure text logic, tested with node.

// One line per match: "path:line: text".
export function matchLines(result) {
  return (Array.isArray(result?.matches) ? result.matches : []).map((m) => `${m.path}:${m.line}: ${m.text}`);
}

// Text cut to `limit` characters, with the marker the read card uses.
export const cut = (text, limit) => (text.length > limit ? `${text.slice(0, limit)}\n…` : text);

// The tool message: a head line with the counts, then the matches, cut to `limit` characters.
export function searchReport(query, result, limit) {
  const total = Number(result?.total) || 0;
  const lines = matchLines(result);
  let head = `Поиск «${query}»: совпадений ${total}`;
  if (result?.truncated) head += ` (показаны первые ${lines.length}; уточни запрос или path)`;
  if (result?.skipped) head += `; пропущено файлов (большие или не UTF-8): ${result.skipped}`;
  head += ".";
  return lines.length === 0 ? head : `${head}\n${cut(lines.join("\n"), limit)}`;
}
