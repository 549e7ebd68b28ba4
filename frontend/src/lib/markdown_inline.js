// The inline part of the model's Markdown: emphasis, strong, strikethrough, code spans, links and
// bare web addresses, within one line. The result is plain data, never markup: an array of
// strings (text as written) and nodes { tag, children } or, for a code span, { tag: "code", text },
// and for a link { tag: "a", href, children }.
//
// Every scan is bounded so that a line costs time linear in its length whatever it holds: code
// spans find their closing run through per-length queues, a link's address stops at the next
// bracket, emphasis nests at most MAX_INLINE_DEPTH deep and finds its opener in constant time.

// Emphasis or link text deeper than this stays as written.
export const MAX_INLINE_DEPTH = 16;
// A link address longer than this is not taken for one.
const MAX_HREF = 4096;

const ASCII_PUNCTUATION = /[!-/:-@[-`{-~]/;
const PUNCTUATION = /[\p{P}\p{S}]/u;
const SPACE = /\s/;
// What may start something other than plain text.
const SPECIAL = /[\\`*_~[\]!<]|https?:\/\//gi;

// The address a link may open: an absolute http or https URL, normalised; null for anything else
// (javascript:, data:, file:, relative paths, text that is no URL).
export function safeHref(raw) {
  const text = raw.trim();
  if (!/^https?:\/\/[^\s]/i.test(text) || text.length > MAX_HREF) return null;
  let url;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  return url.protocol === "http:" || url.protocol === "https:" ? url.href : null;
}

// Backslash escapes of ASCII punctuation taken out, as in an address or a title.
const unescape = (text) => text.replace(/\\([!-/:-@[-`{-~])/g, "$1");

// The plain text of inline nodes: what a link inside link text turns into.
export function inlineText(nodes) {
  let text = "";
  for (const node of nodes) {
    if (typeof node === "string") text += node;
    else if (node.tag === "code") text += node.text;
    else text += inlineText(node.children);
  }
  return text;
}

// Where each run of backticks starts, queued by its length: a code span opened by a run of n
// backticks ends at the next run of exactly n.
function backtickRuns(text) {
  const runs = new Map();
  for (let i = text.indexOf("`"); i !== -1; i = text.indexOf("`", i)) {
    let end = i;
    while (text.charCodeAt(end) === 96) end++;
    const length = end - i;
    if (!runs.has(length)) runs.set(length, { at: [], next: 0 });
    runs.get(length).at.push(i);
    i = end;
  }
  return runs;
}

// An inline link's address and optional title after "](" at `from`: { href, end } with `end` just
// past the ")", or null. The address may not hold brackets, so no two of these scans overlap.
function linkTail(text, from) {
  let i = from;
  const skipSpaces = () => {
    while (text[i] === " " || text[i] === "\t") i++;
  };
  skipSpaces();
  let raw;
  if (text[i] === "<") {
    const close = i + 1 + text.slice(i + 1, i + 2 + MAX_HREF).search(/[<>[\]]/);
    if (close <= i || text[close] !== ">") return null;
    raw = text.slice(i + 1, close);
    i = close + 1;
  } else {
    const start = i;
    let depth = 0;
    for (; i < text.length && i - start <= MAX_HREF; i++) {
      const c = text[i];
      if (c === "\\" && i + 1 < text.length) i++;
      else if (c === "(") depth++;
      else if (c === ")") {
        if (depth === 0) break;
        depth--;
      } else if (c === " " || c === "\t" || c === "[" || c === "]" || c === "<" || c < " ") break;
    }
    raw = text.slice(start, i);
  }
  skipSpaces();
  const quote = text[i];
  if ((quote === '"' || quote === "'") && i > from) {
    const close = text.slice(i + 1, i + 1 + MAX_HREF).search(quote === '"' ? /["[\]]/ : /['[\]]/);
    if (close === -1 || text[i + 1 + close] !== quote) return null;
    i += close + 2;
    skipSpaces();
  }
  if (text[i] !== ")") return null;
  return { href: unescape(raw), end: i + 1 };
}

// A bare web address starting at `at` ("http://…" or "https://…" after no letter or digit):
// its end, without the punctuation that closes the sentence around it; -1 if there is none.
function bareUrlEnd(text, at) {
  if (at > 0 && /[\p{L}\p{N}]/u.test(text[at - 1])) return -1;
  const head = text.slice(at, at + 8).toLowerCase();
  if (!head.startsWith("http://") && !head.startsWith("https://")) return -1;
  let end = at;
  while (end < text.length && !SPACE.test(text[end]) && text[end] !== "<") end++;
  for (;;) {
    const last = text[end - 1];
    if (/[?!.,:;*_~'"]/.test(last)) end--;
    else if (last === ")") {
      const url = text.slice(at, end);
      if (url.split("(").length >= url.split(")").length) break;
      end--;
    } else break;
  }
  return end;
}

// Parses one line of inline Markdown; see the top of this file.
export function parseInline(text) {
  const out = []; // the nodes made so far, flat; an open emphasis or bracket holds a place in it
  const frames = []; // open emphasis: { char, count, at (its place in out), below (same char) }
  const topOf = { "*": -1, _: -1, "~": -1 }; // the innermost open frame of each character
  const brackets = []; // open "[" or "![": { at, image, frames (open then), active }
  const runs = backtickRuns(text);
  let literal = ""; // text not yet put into out

  const flush = () => {
    if (literal) out.push(literal);
    literal = "";
  };

  const popFrame = () => {
    const frame = frames.pop();
    topOf[frame.char] = frame.below;
    return frame;
  };

  // Ends the frames above `depth`: their delimiters stay as written, their content in place.
  const dropFrames = (depth) => {
    while (frames.length > depth) popFrame();
  };

  // The nodes from `start` on, taken out of `out`.
  const takeFrom = (start) => out.splice(start, out.length - start);

  const delimiterRun = (at, char) => {
    let end = at;
    while (text[end] === char) end++;
    const count = end - at;
    const before = at === 0 ? " " : text[at - 1];
    const after = end >= text.length ? " " : text[end];
    const spaceBefore = SPACE.test(before);
    const spaceAfter = SPACE.test(after);
    const punctBefore = PUNCTUATION.test(before);
    const punctAfter = PUNCTUATION.test(after);
    const leftFlanking = !spaceAfter && (!punctAfter || spaceBefore || punctBefore);
    const rightFlanking = !spaceBefore && (!punctBefore || spaceAfter || punctAfter);
    let canOpen = leftFlanking;
    let canClose = rightFlanking;
    if (char === "_") {
      canOpen = leftFlanking && (!rightFlanking || punctBefore);
      canClose = rightFlanking && (!leftFlanking || punctAfter);
    }
    return { end, count, canOpen, canClose };
  };

  // Matches a closing run against the open frames of its character; what is left of it opens a
  // frame or stays as written.
  const closeOrOpen = (char, run) => {
    let count = run.count;
    const floor = brackets.length > 0 ? brackets[brackets.length - 1].frames : 0;
    if (char === "~" && count !== 2) {
      literal += char.repeat(count);
      return;
    }
    while (run.canClose && count > 0 && topOf[char] >= floor) {
      const index = topOf[char];
      dropFrames(index + 1);
      const opener = frames[index];
      const used = char === "~" ? 2 : opener.count >= 2 && count >= 2 ? 2 : 1;
      flush();
      const children = takeFrom(opener.at + 1);
      const tag = char === "~" ? "del" : used === 2 ? "strong" : "em";
      opener.count -= used;
      count -= used;
      const node = { tag, children };
      if (opener.count === 0) {
        popFrame();
        out.length = opener.at;
      } else {
        out[opener.at] = char.repeat(opener.count);
      }
      out.push(node);
    }
    if (count === 0) return;
    if (run.canOpen && frames.length < MAX_INLINE_DEPTH) {
      flush();
      frames.push({ char, count, at: out.length, below: topOf[char] });
      topOf[char] = frames.length - 1;
      out.push(char.repeat(count));
    } else {
      literal += char.repeat(count);
    }
  };

  // A "]" at `at`: closes the innermost open bracket into a link when an address follows.
  // Returns where to go on.
  const closeBracket = (at) => {
    const opener = brackets.pop();
    if (!opener) {
      literal += "]";
      return at + 1;
    }
    const tail = opener.active && text[at + 1] === "(" ? linkTail(text, at + 2) : null;
    const href = tail ? safeHref(tail.href) : null;
    if (!href) {
      literal += "]";
      return at + 1;
    }
    flush();
    dropFrames(opener.frames);
    const children = takeFrom(opener.at + 1).map((node) =>
      typeof node !== "string" && node.tag === "a" ? inlineText(node.children) : node,
    );
    out.length = opener.at;
    out.push({ tag: "a", href, children });
    // No link inside a link: the brackets still open before this one are text now.
    if (!opener.image) for (const outer of brackets) outer.active = false;
    return tail.end;
  };

  let i = 0;
  while (i < text.length) {
    const c = text[i];
    if (c === "\\" && i + 1 < text.length && ASCII_PUNCTUATION.test(text[i + 1])) {
      literal += text[i + 1];
      i += 2;
    } else if (c === "`") {
      let end = i;
      while (text.charCodeAt(end) === 96) end++;
      // A run after an escaped backtick may be shorter than any run of the raw text.
      const queue = runs.get(end - i) ?? { at: [], next: 0 };
      while (queue.next < queue.at.length && queue.at[queue.next] < end) queue.next++;
      if (queue.next < queue.at.length) {
        const close = queue.at[queue.next];
        let code = text.slice(end, close);
        if (code.length > 2 && code.startsWith(" ") && code.endsWith(" ") && code.trim() !== "") {
          code = code.slice(1, -1);
        }
        flush();
        out.push({ tag: "code", text: code });
        i = close + (end - i);
      } else {
        literal += text.slice(i, end);
        i = end;
      }
    } else if (c === "*" || c === "_" || c === "~") {
      const run = delimiterRun(i, c);
      closeOrOpen(c, run);
      i = run.end;
    } else if (c === "[" || (c === "!" && text[i + 1] === "[")) {
      flush();
      const image = c === "!";
      brackets.push({ at: out.length, image, frames: frames.length, active: true });
      out.push(image ? "![" : "[");
      i += image ? 2 : 1;
    } else if (c === "]") {
      i = closeBracket(i);
    } else if (c === "<") {
      const close = text.slice(i + 1, i + 2 + MAX_HREF).search(/[<>\s]/);
      const href = close > 0 && text[i + 1 + close] === ">" ? safeHref(text.slice(i + 1, i + 1 + close)) : null;
      if (href) {
        flush();
        out.push({ tag: "a", href, children: [text.slice(i + 1, i + 1 + close)] });
        i += close + 2;
      } else {
        literal += "<";
        i++;
      }
    } else if ((c === "h" || c === "H") && /^https?:\/\//i.test(text.slice(i, i + 8)) && bareUrlEnd(text, i) > i) {
      const end = bareUrlEnd(text, i);
      const url = text.slice(i, end);
      const href = safeHref(url);
      if (href) {
        flush();
        out.push({ tag: "a", href, children: [url] });
      } else {
        literal += url;
      }
      i = end;
    } else {
      // Plain text up to the next character that may mean something.
      SPECIAL.lastIndex = i + 1;
      const end = SPECIAL.exec(text)?.index ?? text.length;
      literal += text.slice(i, end);
      i = end;
    }
  }
  flush();
  return merge(out);
}

// Adjacent strings joined, so that the tree is the same however the text was split on the way.
function merge(nodes) {
  const merged = [];
  for (const node of nodes) {
    if (typeof node === "string") {
      if (node === "") continue;
      if (typeof merged[merged.length - 1] === "string") merged[merged.length - 1] += node;
      else merged.push(node);
    } else {
      if (node.children) node.children = merge(node.children);
      merged.push(node);
    }
  }
  return merged;
}
