// The page's one network client: a streaming chat completion from the model gateway. The request
// goes straight from the page with fetch; the answer is read as a server-sent event stream, the
// growing text handed to the caller as it arrives, the tool calls assembled from their fragments.
import { afterFrame } from "../lib/frames.js";
import { MODEL, TOOLS } from "./prompt.js";

export const ENDPOINT_PATH = "/v1/chat/completions";
export const EMPTY_RESPONSE = "пустой ответ шлюза";

// How long the gateway may keep the agent waiting: for the response to begin, between two pieces
// of a streamed answer (time the page spends on what already came does not count), and for the
// whole answer. Keep-alive comments count as pieces, so only the total ends a gateway that sends
// nothing else; it leaves a slow reasoning model half an hour.
export const LIMITS = { headersMs: 60_000, idleMs: 120_000, totalMs: 1_800_000 };

// The limits for a page opened with ?headersMs=N&idleMs=N&totalMs=N (a test's way to see them run
// out soon); only shorter limits are taken.
export function limitsFrom(search) {
  const query = new URLSearchParams(search);
  const shorter = (name) => {
    const ms = Number(query.get(name));
    return Number.isInteger(ms) && ms > 0 && ms < LIMITS[name] ? ms : LIMITS[name];
  };
  return { headersMs: shorter("headersMs"), idleMs: shorter("idleMs"), totalMs: shorter("totalMs") };
}

// The most UTF-8 bytes the native side writes to one file.
const WRITE_LIMIT = 8 * 1024 * 1024;
// How much one answer may hold, in characters. One call's arguments may be as long as the largest
// write the native side takes, spelled as JSON at its most verbose (six characters a byte,
// "\u0001"), with room for its path. The whole answer, its text and the arguments of all its calls
// together, and any one line of the stream, may be a little longer: a model may write its request
// into the text, and a line carries the arguments escaped once more.
export const ANSWER_LIMITS = {
  callArgs: 6 * WRITE_LIMIT + 64 * 1024,
  answer: 64 * 1024 * 1024,
  line: 64 * 1024 * 1024,
};

export const answerTooLong = (limit) => `ответ модели длиннее ${limit} символов: шаг прерван`;
export const argumentsTooLong = (name, limit) =>
  `аргументы вызова ${name || "инструмента"} длиннее ${limit} символов: шаг прерван`;
export const lineTooLong = (limit) => `строка потока длиннее ${limit} символов: шаг прерван`;
export const REDIRECTED = "шлюз ответил перенаправлением на другой адрес; запрос туда не отправлен";

// The endpoint under a gateway address: trailing slashes go, a path stays.
export function endpointUrl(baseUrl, defaultBase) {
  return `${(baseUrl || defaultBase).replace(/\/+$/, "")}${ENDPOINT_PATH}`;
}

// The request body; its keys go out in this order.
export function requestBody(messages, model = MODEL) {
  return JSON.stringify({ model, messages, tools: TOOLS, tool_choice: "auto", stream: true });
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

// The code a JSON error answer gives its error (such as "context_length_exceeded"), or null.
export function failureCode(bodyText) {
  let parsed;
  try {
    parsed = JSON.parse(bodyText);
  } catch {
    return null;
  }
  const error = isRecord(parsed) ? parsed.error : undefined;
  if (!isRecord(error)) return null;
  const code = [error.code, error.type].find((value) => typeof value === "string" && value !== "");
  return code ?? null;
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

// A failure of the gateway call; its message is what the agent shows. A refused request also
// carries its HTTP `status` and the `code` its error answer gave, if any; `unreachable` marks a
// request that reached no gateway at all.
export class GatewayError extends Error {
  constructor(message, { status = null, code = null, unreachable = false } = {}) {
    super(message);
    this.name = "GatewayError";
    this.status = status;
    this.code = code;
    this.unreachable = unreachable;
  }
}

// A request the engine could not deliver says only "Load failed": this names the address and what
// to check.
export const unreachableGateway = (url, detail) =>
  `нет связи со шлюзом ${url} (${detail}). Проверьте адрес шлюза в окне «Ключ», что шлюз запущен и что есть подключение к сети.`;

// Reads a stream chunk by chunk. `push` takes the next bytes and reports what changed; `result`
// gives the text and the finished tool calls once the answer has ended. Each byte is looked at a
// bounded number of times however the stream is cut, and the answer is bounded by `limits`.
export class StreamParser {
  #decoder = new TextDecoder("utf-8");
  #limits;
  #pending = []; // the pieces of the line not ended yet
  #pendingLength = 0;
  #size = 0; // the text and all arguments so far, in characters
  #ended = false; // [DONE] came, or a failure: nothing more counts
  #calls = new Map(); // index -> { id, name, args }
  text = "";
  // The model said why it stopped (a finish reason): the answer is whole even without [DONE].
  finished = false;

  // `limits` may shorten some of the ANSWER_LIMITS.
  constructor(limits) {
    this.#limits = { ...ANSWER_LIMITS, ...limits };
  }

  // Returns { text: whether the text grew, reasoning: whether the model reasoned aloud, failure:
  // the GatewayError that ends the answer (an error object inside the stream, or an answer past
  // its limits), done: whether [DONE] ended it }. Once it has ended nothing more is read.
  push(bytes) {
    const changed = { text: false, added: "", reasoning: false, failure: null, done: false };
    if (this.#ended) return changed;
    const chunk = this.#decoder.decode(bytes, { stream: true });
    let start = 0;
    for (let end = chunk.indexOf("\n"); end !== -1; end = chunk.indexOf("\n", start)) {
      let line = chunk.slice(start, end);
      start = end + 1;
      if (this.#pendingLength + line.length > this.#limits.line) {
        changed.failure = new GatewayError(lineTooLong(this.#limits.line));
        break;
      }
      if (this.#pending.length > 0) {
        this.#pending.push(line);
        line = this.#pending.join("");
        this.#pending = [];
        this.#pendingLength = 0;
      }
      line = line.trim();
      if (!line.startsWith("data:")) continue;
      const payload = line.slice(5).trim();
      if (payload === "[DONE]") {
        changed.done = true;
        break;
      }
      changed.failure = this.#handle(payload, changed);
      if (changed.failure) break;
    }
    if (changed.done || changed.failure) {
      this.#ended = true;
      this.#pending = [];
      return changed;
    }
    if (start < chunk.length) {
      this.#pendingLength += chunk.length - start;
      if (this.#pendingLength > this.#limits.line) {
        this.#ended = true;
        this.#pending = [];
        changed.failure = new GatewayError(lineTooLong(this.#limits.line));
        return changed;
      }
      this.#pending.push(chunk.slice(start));
    }
    return changed;
  }

  // The result once the answer has ended; an unfinished last line is dropped.
  result() {
    const toolCalls = [...this.#calls.entries()]
      .sort(([a], [b]) => a - b)
      .map(([, call]) => call)
      .filter((call) => call.name !== "");
    return { content: this.text, toolCalls };
  }

  // Takes one data line; returns the failure it reports or causes, if it does.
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
    const choice = Array.isArray(chunk.choices) ? chunk.choices[0] : undefined;
    if (isRecord(choice) && typeof choice.finish_reason === "string" && choice.finish_reason !== "") this.finished = true;
    const delta = choice?.delta;
    if (!isRecord(delta)) return null;
    const piece = contentText(delta.content);
    if (piece !== "") {
      if (!this.#grow(piece.length)) return new GatewayError(answerTooLong(this.#limits.answer));
      this.text += piece;
      changed.text = true;
      changed.added += piece;
    }
    if (!isEmpty(delta.reasoning_content) || !isEmpty(delta.reasoning)) changed.reasoning = true;
    if (Array.isArray(delta.tool_calls)) {
      for (const fragment of delta.tool_calls) {
        const failure = this.#addFragment(fragment);
        if (failure) return failure;
      }
    }
    return null;
  }

  // Counts `length` more characters of the answer; false when that passes its limit.
  #grow(length) {
    if (this.#size + length > this.#limits.answer) return false;
    this.#size += length;
    return true;
  }

  #addFragment(fragment) {
    if (!isRecord(fragment)) return null;
    const index = Number.isInteger(fragment.index) ? fragment.index : 0;
    let call = this.#calls.get(index);
    if (!call) {
      call = { id: "", name: "", args: "" };
      this.#calls.set(index, call);
    }
    if (typeof fragment.id === "string" && fragment.id !== "") call.id = fragment.id;
    const fn = fragment.function;
    if (!isRecord(fn)) return null;
    if (typeof fn.name === "string" && fn.name !== "") call.name = fn.name;
    if (typeof fn.arguments === "string" && fn.arguments !== "") {
      if (call.args.length + fn.arguments.length > this.#limits.callArgs) {
        return new GatewayError(argumentsTooLong(call.name, this.#limits.callArgs));
      }
      if (!this.#grow(fn.arguments.length)) return new GatewayError(answerTooLong(this.#limits.answer));
      call.args += fn.arguments;
    }
    return null;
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
// reading goes on before it waits for a frame.
const SLICE_BYTES = 64 * 1024;
const FIRST_SLICE_BYTES = 4 * 1024;
const BUSY_MS = 12;
// Reading goes on after this long without a frame: a hidden window has none, and a busy engine
// may put them off.
const FRAME_WAIT_MS = 16;

// Resolves once the page has drawn its next frame, or FRAME_WAIT_MS without one: the engine may
// run ready tasks first.
const nextFrame = (timers) => new Promise((resolve) => afterFrame(timers, resolve, FRAME_WAIT_MS));

// The most of a refused request's body that is read: enough for any error a gateway sends.
const ERROR_BODY_BYTES = 1024 * 1024;

// The text of a refused request's body, or "" when it is longer than anyone would write.
async function errorBody(response, wait) {
  if (!response.body) return "";
  const reader = response.body.getReader();
  const pieces = [];
  let length = 0;
  try {
    for (;;) {
      const { done, value } = await wait(reader.read());
      if (done) break;
      length += value.length;
      if (length > ERROR_BODY_BYTES) return "";
      pieces.push(value);
    }
  } finally {
    reader.cancel().catch(() => {});
  }
  const decoder = new TextDecoder("utf-8");
  return pieces.map((piece) => decoder.decode(piece, { stream: true })).join("") + decoder.decode();
}

// A time limit as the user reads it: seconds, or whole minutes.
const duration = (ms) =>
  ms >= 60_000 && ms % 60_000 === 0 ? `${ms / 60_000} мин` : `${Number((ms / 1000).toFixed(1))} с`;

// Sends the conversation to `model` and reads the streamed answer. `onText(text, added)` gets the whole text
// and what was added to it each time it grows; `onReasoning()` is called for each piece of
// reasoning the model streams. Rejects with a GatewayError whose message is the failure, or with
// the abort reason when `signal` stops the call. The answer ends with [DONE] or with the body,
// whichever comes first; a result that the body's end cut short, before [DONE] and before a
// finish reason, has `cut` set.
export async function callGateway(
  messages,
  onText,
  {
    fetch,
    url,
    apiKey,
    model = MODEL,
    signal,
    limits: given,
    answerLimits = ANSWER_LIMITS,
    onReasoning,
    timers = globalThis,
  },
) {
  const limits = { ...LIMITS, ...given };
  if (signal?.aborted) throw signal.reason;
  const controller = new AbortController();
  let timedOut = null;
  const stop = () => controller.abort(signal.reason);
  signal?.addEventListener("abort", stop, { once: true });
  const expire = (message) => () => {
    timedOut ??= message;
    controller.abort();
  };
  // The wait for the network: the response's start, or the next piece of its body.
  const wait = async (ms, message, promise) => {
    const waiting = timers.setTimeout(expire(message), ms);
    try {
      return await promise;
    } finally {
      timers.clearTimeout(waiting);
    }
  };
  const total = timers.setTimeout(expire(`шлюз не закончил ответ за ${duration(limits.totalMs)}`), limits.totalMs);
  // Whatever fails once the call was stopped or timed out is reported as that.
  const failure = (error) => {
    if (signal?.aborted) return signal.reason;
    if (timedOut) return new GatewayError(timedOut);
    return error instanceof GatewayError ? error : new GatewayError(errorMessage(error));
  };

  try {
    let response;
    try {
      // A redirect is not followed: it would carry the whole conversation to another address.
      response = await wait(
        limits.headersMs,
        `шлюз не начал отвечать за ${duration(limits.headersMs)}`,
        fetch(url, {
          method: "POST",
          headers: { "Content-Type": "application/json", Authorization: `Bearer ${apiKey}` },
          body: requestBody(messages, model),
          redirect: "manual",
          signal: controller.signal,
        }),
      );
    } catch (error) {
      if (signal?.aborted || timedOut) throw failure(error);
      throw new GatewayError(unreachableGateway(url, errorMessage(error)), { unreachable: true });
    }
    if (response.type === "opaqueredirect" || (response.status >= 300 && response.status < 400)) {
      response.body?.cancel().catch(() => {});
      throw new GatewayError(REDIRECTED);
    }
    const idle = `шлюз не присылал данных ${duration(limits.idleMs)}`;
    if (!response.ok) {
      let body = "";
      try {
        body = await errorBody(response, (read) => wait(limits.idleMs, idle, read));
      } catch (error) {
        if (signal?.aborted || timedOut) throw failure(error);
      }
      throw new GatewayError(failureDetail(response.status, response.statusText, body), {
        status: response.status,
        code: failureCode(body),
      });
    }
    if (!response.body) throw new GatewayError(EMPTY_RESPONSE);

    const reader = response.body.getReader();
    const parser = new StreamParser(answerLimits);
    // The engine may hand over megabytes at once. They are read a slice at a time: the first text
    // is painted before reading goes on, and then every few milliseconds reading waits for the
    // page's next frame, which paints what came and takes input such as the stop. (Waiting for a
    // timer instead let the engine run the reading's tasks one after another without a frame.)
    // The idle limit runs only while the page waits for the network, never while it works through
    // what already came.
    let shown = false;
    let since = timers.performance.now();
    let ended = false;
    try {
      while (!ended) {
        const { done, value } = await wait(limits.idleMs, idle, reader.read());
        if (done) break;
        for (let at = 0; at < value.length && !ended; ) {
          const slice = value.subarray(at, at + (shown ? SLICE_BYTES : FIRST_SLICE_BYTES));
          at += slice.length;
          const changed = parser.push(slice);
          if (changed.reasoning) onReasoning?.();
          if (changed.text) onText?.(parser.text, changed.added);
          if (changed.failure) throw changed.failure;
          ended = changed.done;
          if (changed.text && !shown) {
            shown = true;
            await nextFrame(timers);
          } else if (timers.performance.now() - since > BUSY_MS) {
            await nextFrame(timers);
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
    // Whatever the gateway sends after [DONE] is not read.
    reader.cancel().catch(() => {});
    const result = parser.result();
    // A body that ends before [DONE] and before the model said why it stopped was cut off.
    if (!ended && !parser.finished) result.cut = true;
    return result;
  } finally {
    timers.clearTimeout(total);
    signal?.removeEventListener("abort", stop);
  }
}

function errorMessage(error) {
  if (error && typeof error.message === "string" && error.message !== "") return error.message;
  return String(error);
}
