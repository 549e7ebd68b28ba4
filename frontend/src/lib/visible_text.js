// What an approval card needs to show a text exactly as it is: characters that show as blank or as
// nothing are told apart from the text around them, and the width and target of what is written
// are known before anyone approves it. Pure functions, free of the page.

// Characters that show as nothing or move other text: controls (C0, DEL, C1), format characters
// (bidirectional controls, zero-width characters, the byte-order mark, tag characters), the line
// and paragraph separators, and the letters that draw as nothing (Hangul fillers, the braille
// blank).
const HIDDEN = /[\p{Cc}\p{Cf}\u2028\u2029\u115F\u1160\u3164\uFFA0\u2800]/u;
// White space other than the plain space, which reads as a space but is another character.
const ODD_SPACE = /[\p{Zs}\u0085]/u;

const NAMED = { "\n": "\\n", "\r": "\\r", "\t": "\\t" };

// The escape shown for one character: \n, \r, \t, \xHH, \uHHHH or \u{HHHHH}.
export function escapeFor(char) {
  if (NAMED[char]) return NAMED[char];
  const code = char.codePointAt(0);
  const hex = code.toString(16).toUpperCase();
  if (code <= 0xff) return `\\x${hex.padStart(2, "0")}`;
  if (code <= 0xffff) return `\\u${hex.padStart(4, "0")}`;
  return `\\u{${hex}}`;
}

// `text` in pieces: plain runs as they are and each hidden character as its escape, marked, so a
// view can set the escapes apart. `keep` lists the characters left as they are (a diff keeps its
// tabs); `spaces` also escapes every space but U+0020.
export function visibleParts(text, { keep = "", spaces = false } = {}) {
  const parts = [];
  let plain = "";
  for (const char of text) {
    const hidden = !keep.includes(char) && (HIDDEN.test(char) || (spaces && char !== " " && ODD_SPACE.test(char)));
    if (!hidden) {
      plain += char;
      continue;
    }
    if (plain) parts.push({ text: plain, escaped: false });
    plain = "";
    parts.push({ text: escapeFor(char), escaped: true });
  }
  if (plain || parts.length === 0) parts.push({ text: plain, escaped: false });
  return parts;
}

// `text` with its hidden characters written as escapes, as one string.
export function visibleText(text, options) {
  return visibleParts(text, options)
    .map((part) => part.text)
    .join("");
}

const HIDDEN_BUT_TAB = /[\0-\x08\x0A-\x1F\x7F-\x9F\p{Cf}\u2028\u2029\u115F\u1160\u3164\uFFA0\u2800]/u;

// Whether a line of a file holds a character that shows as nothing. Tabs are ordinary, and so is
// the carriage return that ends each line of a file with Windows line ends.
export function hasHiddenCharacters(line) {
  const body = line.endsWith("\r") ? line.slice(0, -1) : line;
  return HIDDEN_BUT_TAB.test(body);
}

// East Asian wide and full-width ranges, and the pictographs that draw two cells wide.
const WIDE =
  /[\u1100-\u115F\u2E80-\u303E\u3041-\u33FF\u3400-\u4DBF\u4E00-\u9FFF\uA000-\uA4CF\uAC00-\uD7A3\uF900-\uFAFF\uFE30-\uFE4F\uFF00-\uFF60\uFFE0-\uFFE6\u{1F300}-\u{1F64F}\u{1F900}-\u{1F9FF}\u{20000}-\u{3FFFD}]/u;
const ZERO_WIDTH = /[\p{Mn}\p{Me}\p{Cf}]/u;

// The columns a line takes in a monospaced view with tab stops every `tabSize` columns; a hidden
// character counts as its escape, which is how a flagged line is shown. Where a character's width
// is in doubt it counts wide, so the count errs on the side of calling a line long. Counting stops
// once it passes `limit`.
export function lineColumns(line, tabSize = 2, limit = Infinity) {
  let columns = 0;
  for (let i = 0; i < line.length && columns <= limit; i++) {
    const code = line.charCodeAt(i);
    if (code >= 0x20 && code < 0x7f) {
      columns += 1;
    } else if (code === 0x09) {
      columns += tabSize - (columns % tabSize);
    } else {
      const char = String.fromCodePoint(line.codePointAt(i));
      if (char.length === 2) i++;
      if (HIDDEN.test(char)) columns += escapeFor(char).length;
      else if (!ZERO_WIDTH.test(char)) columns += WIDE.test(char) ? 2 : 1;
    }
  }
  return columns;
}

// The page path in the normal form the program resolves it by: backslashes as slashes, and empty
// and "." components dropped ("./././a//b" is "a/b").
export function normalPath(path) {
  return String(path ?? "")
    .split(/[/\\]/)
    .filter((name) => name !== "" && name !== ".")
    .join("/");
}

// Whether a project path lies in a repository's own folder, whose hooks and settings Git runs.
export function inGitFolder(path) {
  return normalPath(path)
    .split("/")
    .some((name) => name.toLowerCase() === ".git");
}

// How a write card names where a write lands, from the program's answer (`path` in normal form,
// `target` beneath the project folder, `through_link`): the path, or "{asked} → {real target}" when
// a link leads elsewhere; and whether either lies in a repository's own folder.
export function writeTargetShown({ path, target, through_link: throughLink }) {
  // The project folder itself has the empty path; shown as ".".
  const shown = throughLink || target !== path ? `${path} → ${target || "."}` : path;
  return { shown, intoGit: inGitFolder(path) || inGitFolder(target) };
}

// Whether a program name runs as it reads: not empty, and holding no white space and nothing
// hidden. The program refuses any other name; the card says so before it is approved.
export function isPlainProgramName(name) {
  if (typeof name !== "string" || name === "") return false;
  return !/[\s\p{Zs}]/u.test(name) && !visibleParts(name).some((part) => part.escaped);
}
