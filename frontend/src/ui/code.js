// The code pane: a file's text, a failed read, or the line diff of a proposed write.
import { el, elWith } from "../lib/dom.js";
import { diffCounts, lineDiff, splitLines } from "../lib/diff.js";
import { createRowMarks } from "./diff_marks.js";

export const CODE_TITLE = "Код";
const SIGNS = { add: "+", del: "−", ctx: " " };
// Rows drawn at once; a longer diff draws the rest a batch per task, so the page stays responsive.
// Each batch is as large as all drawn before it: the view is laid out again with every batch.
const FIRST_ROWS = 1000;

export function createCodeView({ win, doc, dom }) {
  // Whatever the pane shows next ends a diff still being drawn.
  let shown = 0;

  function setTitle(path) {
    dom.codeTitle.textContent = path || CODE_TITLE;
  }

  function showCode(path, text) {
    shown++;
    setTitle(path);
    dom.codeWrap.replaceChildren(el(doc, "pre", "code", text ?? ""));
  }

  function showCodeError(path, error) {
    shown++;
    setTitle(path);
    dom.codeWrap.replaceChildren(el(doc, "div", "code-error err-text", `Не удалось открыть: ${error}`));
  }

  function renderDiff(path, oldText, newText) {
    const ticket = ++shown;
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
    dom.codeWrap.append(view);
    const markRow = createRowMarks(doc, view);
    const drawRows = (from, to) => {
      const rows = doc.createDocumentFragment();
      for (let i = from; i < to; i++) {
        const { type, text } = entries[i];
        const row = el(doc, "div", type === "ctx" ? "ln" : `ln ${type}`);
        row.append(el(doc, "span", "sign", SIGNS[type]), el(doc, "span", "txt", text));
        markRow(row, text);
        rows.append(row);
      }
      view.append(rows);
    };
    let drawn = Math.min(entries.length, FIRST_ROWS);
    drawRows(0, drawn);
    const more = () => {
      if (ticket !== shown || drawn >= entries.length) return;
      const to = Math.min(entries.length, drawn * 2);
      drawRows(drawn, to);
      drawn = to;
      win.setTimeout(more, 0);
    };
    if (drawn < entries.length) win.setTimeout(more, 0);
  }

  // A write over a file whose text cannot be shown: it says so and why, then shows the new text.
  function renderReplacement(path, reason, newText) {
    shown++;
    dom.codeTitle.textContent = `Изменения: ${path}`;
    dom.codeWrap.replaceChildren(
      el(
        doc,
        "div",
        "diff-note",
        `Файл уже есть, но его содержимое не показать: ${reason}. Применение заменит его целиком этим текстом:`,
      ),
      el(doc, "pre", "code", newText),
    );
  }

  return { showCode, showCodeError, renderDiff, renderReplacement };
}
