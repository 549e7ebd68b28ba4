// Some models write a tool request as JSON into their answer instead of calling the tool. This
// finds such a request: in the first fenced block that holds an object, or else in the span from
// the first brace that a "tool" member follows to the last brace of the text.
const FENCED = /```(?:json)?\s*(\{[\s\S]*?\})\s*```/;
const UNFENCED = /\{[\s\S]*"tool"[\s\S]*\}/;

// Returns { name, args } or null.
export function parseTextToolCall(text) {
  if (!text) return null;
  const candidate = FENCED.exec(text)?.[1] ?? UNFENCED.exec(text)?.[0];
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
