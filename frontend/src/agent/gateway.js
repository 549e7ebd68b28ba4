// The page's one network client: a streaming chat completion from the model gateway. The request
// goes straight from the page with fetch; the answer is read as a server-sent event stream, the
// growing text handed to the caller as it arrives, the tool calls assembled from their fragments.
import { MODEL, TOOLS } from "./prompt.js";

export const ENDPOINT_PATH = "/v1/chat/completions";
export const EMPTY_RESPONSE = "пустой ответ шлюза";

// How long the gateway may keep the agent waiting: for the response to begin, and between two
// pieces of a streamed answer.
export const LIMITS = { headersMs: 60_000, idleMs: 120_000 };

// The limits for a page opened with ?headersMs=N&idleMs=N (a test's way to see them run out
// soon); only shorter limits are taken.
export function limitsFrom(search) {
  const query = new URLSearchParams(search);
  const shorter = (name) => {
    const ms = Number(query.get(name));
    return Number.isInteger(ms) && ms > 0 && ms < LIMITS[name] ? ms : LIMITS[name];
  };
  return { headersMs: shorter("headersMs"), idleMs: shorter("idleMs") };
}

// The endpoint under a gateway address: trailing slashes go, a path stays.
export function endpointUrl(baseUrl, defaultBase) {
  return `${(baseUrl || defaultBase).replace(/\/+$/, "")}${ENDPOINT_PATH}`;
}

// The request body; its keys go out in this order.
export function requestBody(messages) {
  return JSON.stringify({ model: MODEL, messages, tools: TOOLS, tool_choice: "auto", stream: true });
}

const isRecord = (value) => value !== null && typeof value === "object" && !Array.isArray(value);

function isEmpty(value) {
  if (value === undefined || value === null || value === "") return true;
  if (Array.isArray(value)) return value.length === 0;
  return isRecord(value) && Object.keys(value).length === 0;
}

// What a JSON error answer says: its error's message, or the error itself when it is a plain
// value, or else the whole answer. Null when the answer names no error at all.
function errorDetail(parsed) {
  const error = isRecord(parsed) ? parsed.error : undefined;
  // A message that is not text is written back as JSON: String() of a list can be empty, or throw
  // for a member named "toString".
  if (isRecord(error) && !isEmpty(error.message) && !isRecord(error.message)) {
    return typeof error.message === "string" ? error.message : JSON.stringify(error.message);
  }
  if (!isEmpty(error) && typeof error !== "object") return String(error);
  return null;
}

// The message of a failed request, from its status and body text.
export function failureDetail(status, statusText, bodyText) {
  let parsed;
  try {
    parsed = JSON.parse(bodyText);
  } catch {
    return `${status} ${statusText}`.trim();
  }
  return errorDetail(parsed) ?? JSON.stringify(parsed);
}

// A failure of the gateway call; its message is what the agent shows.
export class GatewayError extends Error {
  constructor(message) {
    super(message);
    this.name = "GatewayError";
  }
}

// Reads a stream chunk by chunk. `push` takes the next bytes and reports what changed; `result`
// gives the text and the finished tool calls once the body has ended.
export class StreamParser {
  #decoder = new TextDecoder("utf-8");
  #buffer = "";
  #calls = new Map(); // index -> { id, name, args }
  text = "";

  // Returns { text: whether the text grew, reasoning: whether the model reasoned aloud, failure:
  // the GatewayError of an error object inside the stream, after which nothing more is read }.
  push(bytes) {
    this.#buffer += this.#decoder.decode(bytes, { stream: true });
    const changed = { text: false, reasoning: false, failure: null };
    let start = 0;
    for (let end = this.#buffer.indexOf("\n"); end !== -1; end = this.#buffer.indexOf("\n", start)) {
      const line = this.#buffer.slice(start, end).trim();
      start = end + 1;
      if (!line.startsWith("data:")) continue;
      const payload = line.slice(5).trim();
      if (payload === "[DONE]") {
        // The rest of this chunk is dropped; a later chunk is read as usual.
        start = this.#buffer.length;
        break;
      }
      changed.failure = this.#handle(payload, changed);
      if (changed.failure) break;
    }
    this.#buffer = this.#buffer.slice(start);
    return changed;
  }

  // The result once the body has ended; an unfinished last line is dropped.
  result() {
    const toolCalls = [...this.#calls.entries()]
      .sort(([a], [b]) => a - b)
      .map(([, call]) => call)
      .filter((call) => call.name !== "");
    return { content: this.text, toolCalls };
  }

  // Takes one data line; returns the failure it reports, if it does.
  #handle(payload, changed) {
    let chunk;
    try {
      chunk = JSON.parse(payload);
    } catch {
      return null;
    }
    if (!isRecord(chunk)) return null;
    // A gateway reports a failure inside the stream this way, with or without choices beside it.
    if (!isEmpty(chunk.error)) return new GatewayError(errorDetail(chunk) ?? JSON.stringify(chunk.error));
    const delta = Array.isArray(chunk.choices) ? chunk.choices[0]?.delta : undefined;
    if (!isRecord(delta)) return null;
    const piece = contentText(delta.content);
    if (piece !== "") {
      this.text += piece;
      changed.text = true;
    }
    if (!isEmpty(delta.reasoning_content) || !isEmpty(delta.reasoning)) changed.reasoning = true;
    if (Array.isArray(delta.tool_calls)) {
      for (const fragment of delta.tool_calls) this.#addFragment(fragment);
    }
    return null;
  }

  #addFragment(fragment) {
    if (!isRecord(fragment)) return;
    const index = Number.isInteger(fragment.index) ? fragment.index : 0;
    let call = this.#calls.get(index);
    if (!call) {
      call = { id: "", name: "", args: "" };
      this.#calls.set(index, call);
    }
    if (typeof fragment.id === "string" && fragment.id !== "") call.id = fragment.id;
    const fn = fragment.function;
    if (!isRecord(fn)) return;
    if (typeof fn.name === "string" && fn.name !== "") call.name = fn.name;
    if (typeof fn.arguments === "string") call.args += fn.arguments;
  }
}

// The answer text of a delta: a string, or a list of parts of which only text parts count.
function contentText(content) {
  if (typeof content === "string") return content;
  if (!Array.isArray(content)) return "";
  let text = "";
  for (const part of content) {
    if (isRecord(part) && part.type === "text" && typeof part.text === "string") text += part.text;
  }
  return text;
}

// How much of a chunk is read at once (less until the first text shows), and for how long
// reading goes on before the page gets its turn.
const SLICE_BYTES = 64 * 1024;
const FIRST_SLICE_BYTES = 4 * 1024;
const BUSY_MS = 40;
// A hidden window has no frames; reading goes on after this long without one.
const FRAME_WAIT_MS = 50;

// Resolves once the page has drawn its next frame: the engine may run ready tasks first.
function nextFrame(timers) {
  return new Promise((resolve) => {
    if (!timers.requestAnimationFrame) {
      timers.setTimeout(resolve, 0);
      return;
    }
    const fallback = timers.setTimeout(resolve, FRAME_WAIT_MS);
    timers.requestAnimationFrame(() => {
      timers.clearTimeout(fallback);
      timers.setTimeout(resolve, 0);
    });
  });
}

const seconds = (ms) => `${Number((ms / 1000).toFixed(1))} с`;

// Sends the conversation and reads the streamed answer. `onText(text)` gets the whole text each
// time it grows; `onReasoning()` is called for each piece of reasoning the model streams. Rejects
// with a GatewayError whose message is the failure, or with the abort reason when `signal` stops
// the call.
export async function callGateway(
  messages,
  onText,
  { fetch, url, apiKey, signal, limits = LIMITS, onReasoning, timers = globalThis },
) {
  if (signal?.aborted) throw signal.reason;
  const controller = new AbortController();
  let timedOut = null;
  let timer = null;
  const stop = () => controller.abort(signal.reason);
  signal?.addEventListener("abort", stop, { once: true });
  const arm = (ms, message) => {
    timers.clearTimeout(timer);
    timer = timers.setTimeout(() => {
      timedOut = message;
      controller.abort();
    }, ms);
  };
  // Whatever fails once the call was stopped or timed out is reported as that.
  const failure = (error) => {
    if (signal?.aborted) return signal.reason;
    if (timedOut) return new GatewayError(timedOut);
    return error instanceof GatewayError ? error : new GatewayError(errorMessage(error));
  };

  try {
    arm(limits.headersMs, `шлюз не начал отвечать за ${seconds(limits.headersMs)}`);
    let response;
    try {
      response = await fetch(url, {
        method: "POST",
        headers: { "Content-Type": "application/json", Authorization: `Bearer ${apiKey}` },
        body: requestBody(messages),
        signal: controller.signal,
      });
    } catch (error) {
      throw failure(error);
    }
    const idle = `шлюз не присылал данных ${seconds(limits.idleMs)}`;
    arm(limits.idleMs, idle);
    if (!response.ok) {
      let body = "";
      try {
        body = await response.text();
      } catch (error) {
        if (signal?.aborted || timedOut) throw failure(error);
      }
      throw new GatewayError(failureDetail(response.status, response.statusText, body));
    }
    if (!response.body) throw new GatewayError(EMPTY_RESPONSE);

    const reader = response.body.getReader();
    const parser = new StreamParser();
    // The engine may hand over megabytes at once. They are read a slice at a time: the first text
    // is painted before reading goes on, and then every few milliseconds the page gets its turn to
    // paint, when a frame is due, and to take input such as the stop.
    let shown = false;
    let since = timers.performance.now();
    try {
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        arm(limits.idleMs, idle);
        for (let at = 0; at < value.length; ) {
          const slice = value.subarray(at, at + (shown ? SLICE_BYTES : FIRST_SLICE_BYTES));
          at += slice.length;
          const changed = parser.push(slice);
          if (changed.reasoning) onReasoning?.();
          if (changed.text) onText?.(parser.text);
          if (changed.failure) throw changed.failure;
          if (changed.text && !shown) {
            shown = true;
            await nextFrame(timers);
          } else if (timers.performance.now() - since > BUSY_MS) {
            await new Promise((resolve) => timers.setTimeout(resolve, 0));
          } else {
            continue;
          }
          controller.signal.throwIfAborted();
          since = timers.performance.now();
        }
      }
    } catch (error) {
      reader.cancel().catch(() => {});
      throw failure(error);
    }
    return parser.result();
  } finally {
    timers.clearTimeout(timer);
    signal?.removeEventListener("abort", stop);
  }
}

function errorMessage(error) {
  if (error && typeof error.message === "string" && error.message !== "") return error.message;
  return String(error);
}
