// Marks on the rows of a proposed change, so that nothing in it goes unseen: a line longer than
// the view is marked and wraps, and a line holding control or invisible characters is flagged and
// shows them as escapes.
import { el } from "../lib/dom.js";
import { hasHiddenCharacters, lineColumns, visibleParts } from "../lib/visible_text.js";

export const LONG_LINE = "Строка длиннее окна: показана целиком, с переносом";
export const HIDDEN_CHARACTERS = "В строке есть управляющие или невидимые символы: они показаны как \\x…, \\u…";
// The columns taken when the view has no width yet: long lines wrap whatever the mark says.
const UNMEASURED = 120;

// Measures once how many columns the diff `view` shows, and returns the function that marks one
// row with the line it holds.
export function createRowMarks(doc, view) {
  const probe = el(doc, "div", "ln");
  const sign = el(doc, "span", "sign", "+");
  const text = el(doc, "span", "txt", "0".repeat(40));
  probe.append(sign, text);
  view.append(probe);
  const charWidth = text.getBoundingClientRect().width / 40;
  const room = view.clientWidth - sign.getBoundingClientRect().width - 2 * charWidth;
  probe.remove();
  const columns = charWidth > 0 && room > 0 ? Math.floor(room / charWidth) : UNMEASURED;

  return (row, line) => {
    const hidden = hasHiddenCharacters(line);
    const long = lineColumns(line, 2, columns) > columns;
    if (!hidden && !long) return;
    const marks = [];
    if (hidden) {
      row.classList.add("hidden-chars");
      row.querySelector(".txt").replaceChildren(
        ...visibleParts(line, { keep: "\t" }).map((part) => (part.escaped ? el(doc, "span", "esc", part.text) : part.text)),
      );
      marks.push(el(doc, "span", "mark-hidden", "⚠"));
    }
    if (long) {
      row.classList.add("long");
      marks.push(el(doc, "span", "mark-long", "↩"));
    }
    const mark = el(doc, "span", "ln-mark");
    mark.title = [hidden && HIDDEN_CHARACTERS, long && LONG_LINE].filter(Boolean).join("\n");
    mark.append(...marks);
    row.append(mark);
  };
}
