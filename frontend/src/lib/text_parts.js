// Long text in parts: the finished part of a growing text goes into blocks of about BUBBLE_PART
// characters, each ending at a line end, that the engine lays out once and skips while they are
// out of view, so that no one text node grows without bound.
import { el } from "./dom.js";

// The size from which a long text's finished part goes into a block of its own.
export const BUBBLE_PART = 16 * 1024;

// Where the part of `text` that starts at `from` ends: at the first line end after BUBBLE_PART
// characters or, in a line far longer than that, after BUBBLE_PART characters (never between the
// halves of a surrogate pair), so that no one text node grows without bound. -1 while the text
// after `from` is too short for a part. Looks at no more than four parts' worth of text.
export function partEnd(text, from) {
  const reach = from + 4 * BUBBLE_PART;
  const line = text.slice(from + BUBBLE_PART, reach).indexOf("\n");
  if (line !== -1) return from + BUBBLE_PART + line + 1;
  if (text.length < reach) return -1;
  const cut = from + BUBBLE_PART;
  const unit = text.charCodeAt(cut - 1);
  return unit >= 0xd800 && unit <= 0xdbff ? cut + 1 : cut;
}

// Puts `text` into the text node `rest` and blocks before it: the finished part in blocks of about
// BUBBLE_PART characters that the engine lays out once and skips while they are out of view, the
// rest into `rest`. Returns where the blocks end, for the next call with a longer text.
export function fillParts(doc, rest, text, from = 0) {
  let sealed = from;
  for (let end = partEnd(text, sealed); end !== -1; end = partEnd(text, sealed)) {
    rest.before(el(doc, "div", "bubble-part", text.slice(sealed, end)));
    sealed = end;
  }
  rest.data = text.slice(sealed);
  return sealed;
}
