// The code pane: a file's text, a failed read, or the line diff of a proposed write.
import { el, elWith } from "../lib/dom.js";
import { diffCounts, lineDiff, splitLines } from "../lib/diff.js";

export const CODE_TITLE = "Код";
const SIGNS = { add: "+", del: "−", ctx: " " };

export function createCodeView({ doc, dom }) {
  function setTitle(path) {
    dom.codeTitle.textContent = path || CODE_TITLE;
  }

  function showCode(path, text) {
    setTitle(path);
    dom.codeWrap.replaceChildren(el(doc, "pre", "code", text ?? ""));
  }

  function showCodeError(path, error) {
    setTitle(path);
    dom.codeWrap.replaceChildren(el(doc, "div", "code-error err-text", `Не удалось открыть: ${error}`));
  }

  function renderDiff(path, oldText, newText) {
    dom.codeTitle.textContent = `Изменения: ${path}`;
    dom.codeWrap.replaceChildren();
    const { entries, simplified } = lineDiff(splitLines(oldText), splitLines(newText));
    const { added, removed } = diffCounts(entries);

    const view = el(doc, "div", "diff");
    view.append(
      elWith(doc, "div", "diff-bar", [
        el(doc, "span", "diff-path", path),
        el(doc, "span", "spacer"),
        elWith(doc, "span", "diff-stats", [
          el(doc, "span", "stat-add", `+${added}`),
          " ",
          el(doc, "span", "stat-del", `−${removed}`),
        ]),
      ]),
    );
    if (simplified) {
      view.append(
        el(
          doc,
          "div",
          "diff-note",
          "Упрощённый вид: файлы слишком различаются для построчного сравнения, изменённая часть показана как замена целиком.",
        ),
      );
    }
    // Built off the page and attached once: one layout for any number of lines.
    const rows = doc.createDocumentFragment();
    for (const { type, text } of entries) {
      const row = el(doc, "div", type === "ctx" ? "ln" : `ln ${type}`);
      row.append(el(doc, "span", "sign", SIGNS[type]), el(doc, "span", "txt", text));
      rows.append(row);
    }
    view.append(rows);
    dom.codeWrap.append(view);
  }

  return { showCode, showCodeError, renderDiff };
}
