// Some models write a tool request as JSON into their answer instead of calling the tool. This
// finds such a request: in the first fenced block that holds an object, or else in the span from
// the first brace that a "tool" member follows to the last brace of the text.
//
// The search reads the text a bounded number of times, whatever it holds: an answer may be tens of
// megabytes of braces and backquotes, and a pattern that tries every start would freeze the page.

const FENCE = "```";
const TOOL = '"tool"';
const SPACE = /\s*/y;

// The index after the white space that starts at `at`.
function skipSpace(text, at) {
  SPACE.lastIndex = at;
  SPACE.exec(text);
  return SPACE.lastIndex;
}

// The first fenced block: three backquotes, optionally "json", optional white space, then the
// span from "{" to the first "}" that white space and three backquotes follow.
function fencedCandidate(text) {
  let open = -1;
  for (let fence = text.indexOf(FENCE); fence !== -1; fence = text.indexOf(FENCE, fence + 1)) {
    let at = fence + FENCE.length;
    if (text.startsWith("json", at)) at += 4;
    at = skipSpace(text, at);
    if (text[at] === "{") {
      open = at;
      break;
    }
  }
  // A later opening can only find the same closings or fewer, so the first opening decides.
  if (open === -1) return undefined;
  for (let close = text.indexOf("}", open + 1); close !== -1; close = text.indexOf("}", close + 1)) {
    if (text.startsWith(FENCE, skipSpace(text, close + 1))) return text.slice(open, close + 1);
  }
  return undefined;
}

// The span from the first "{" to the last "}", when a "tool" in quotes lies between them.
function unfencedCandidate(text) {
  const open = text.indexOf("{");
  if (open === -1) return undefined;
  const tool = text.indexOf(TOOL, open + 1);
  const close = text.lastIndexOf("}");
  if (tool === -1 || close < tool + TOOL.length) return undefined;
  return text.slice(open, close + 1);
}

// Returns { name, args } or null.
export function parseTextToolCall(text) {
  if (!text) return null;
  const candidate = fencedCandidate(text) ?? unfencedCandidate(text);
  if (candidate === undefined) return null;
  let request;
  try {
    request = JSON.parse(candidate);
  } catch {
    return null;
  }
  if (request === null || typeof request !== "object" || Array.isArray(request)) return null;
  if (typeof request.tool !== "string" || request.tool === "") return null;
  return { name: request.tool, args: request.args ?? request.arguments ?? request };
}
