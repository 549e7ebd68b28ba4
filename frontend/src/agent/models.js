// The models the gateway offers for the user's key: GET {base}/v1/models, answered in the list
// shape {"data":[{"id":…},…]}, and the user's choice among them, remembered in local storage.
import { failureDetail, REDIRECTED } from "./gateway.js";
import { MODEL } from "./prompt.js";

export const MODELS_PATH = "/v1/models";
// Where the chosen model is remembered.
export const MODEL_KEY = "quevra.local.model.v1";

// No gateway names this many models; what is past it is not read.
export const MAX_MODELS = 5000;
// A model id longer than this is not a name anyone picks.
export const MAX_ID_LENGTH = 256;
// The most of the answer that is read, in bytes.
export const MAX_ANSWER_BYTES = 8 * 1024 * 1024;
// How long the list may take.
export const MODELS_TIMEOUT_MS = 20_000;

export const NOT_A_LIST = "ответ шлюза — не список моделей";
export const EMPTY_LIST = "шлюз не назвал ни одной модели";
export const TOO_LARGE = "список моделей слишком велик";
export const TIMED_OUT = `шлюз не ответил за ${MODELS_TIMEOUT_MS / 1000} с`;

// The list under a gateway address: trailing slashes go, a path stays.
export function modelsUrl(baseUrl, defaultBase) {
  return `${(baseUrl || defaultBase).replace(/\/+$/, "")}${MODELS_PATH}`;
}

const isRecord = (value) => value !== null && typeof value === "object" && !Array.isArray(value);

// The fields in which gateways give a model's context length, in tokens.
const CONTEXT_FIELDS = ["context_length", "context_window", "max_context_length", "max_model_len"];
// A context length outside these bounds is a mistake, not a model.
const MIN_CONTEXT = 1024;
const MAX_CONTEXT = 100_000_000;

function contextOf(entry) {
  const candidates = CONTEXT_FIELDS.map((field) => entry[field]);
  if (isRecord(entry.top_provider)) candidates.push(entry.top_provider.context_length);
  return candidates.find((n) => Number.isInteger(n) && n >= MIN_CONTEXT && n <= MAX_CONTEXT);
}

// The models of an answer's text: { models: [{ id, context }], error }. `context` is the context
// length when the gateway gives one, else undefined. Entries that are not records with a usable
// id are skipped, a repeated id counts once; `error` is set (and `models` empty) when the answer is
// not such a list or names no model. The models come sorted by id.
export function parseModels(text) {
  let parsed;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { models: [], error: NOT_A_LIST };
  }
  // Most gateways answer {"data": [...]}; a few answer {"models": [...]} or the list itself.
  let list = null;
  if (Array.isArray(parsed)) list = parsed;
  else if (isRecord(parsed) && Array.isArray(parsed.data)) list = parsed.data;
  else if (isRecord(parsed) && Array.isArray(parsed.models)) list = parsed.models;
  if (list === null) return { models: [], error: NOT_A_LIST };
  const seen = new Map();
  for (const entry of list.slice(0, MAX_MODELS)) {
    const id = isRecord(entry) ? entry.id : entry;
    if (!usableId(id) || seen.has(id)) continue;
    seen.set(id, { id, context: isRecord(entry) ? contextOf(entry) : undefined });
  }
  if (seen.size === 0) return { models: [], error: EMPTY_LIST };
  const models = [...seen.values()].sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  return { models, error: null };
}

// An id is text that names something: not empty, not only spaces, not too long, without line
// breaks or other control characters.
export function usableId(id) {
  return (
    typeof id === "string" &&
    id.trim() !== "" &&
    id.length <= MAX_ID_LENGTH &&
    // eslint-disable-next-line no-control-regex
    !/[\u0000-\u001f\u007f]/.test(id)
  );
}

// The models whose id holds every word of `query`, ignoring case, in their order.
export function filterModels(models, query) {
  const words = String(query ?? "")
    .toLowerCase()
    .split(/\s+/)
    .filter(Boolean);
  if (words.length === 0) return models;
  return models.filter((model) => {
    const id = model.id.toLowerCase();
    return words.every((word) => id.includes(word));
  });
}

// The remembered choice, or MODEL when none is stored (or what is stored is not an id).
export function storedModel(storage) {
  let value = null;
  try {
    value = storage.getItem(MODEL_KEY);
  } catch {
    // Storage that cannot be read leaves the default.
  }
  return usableId(value) ? value.trim() : MODEL;
}

// Remembers the choice; a storage that refuses it leaves the choice for this page only.
export function storeModel(storage, model) {
  try {
    storage.setItem(MODEL_KEY, model);
  } catch {
    // The choice holds until the page is left.
  }
}

// Asks the gateway for its models. Resolves with the parsed list ({ models, error }); rejects with
// an Error whose message says why there is none: the refused request's detail, a redirect (which
// is not followed), the time limit, or the engine's own message for a network failure. Rejects
// with the abort reason when `signal` stops it.
export async function fetchModels({ fetch, url, apiKey, signal, timers = globalThis }) {
  const controller = new AbortController();
  const stop = () => controller.abort(signal.reason);
  if (signal?.aborted) throw signal.reason;
  signal?.addEventListener("abort", stop, { once: true });
  let timedOut = false;
  const timer = timers.setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, MODELS_TIMEOUT_MS);
  try {
    const response = await fetch(url, {
      method: "GET",
      headers: { Authorization: `Bearer ${apiKey}` },
      // A redirect is not followed: it would carry the key to another address.
      redirect: "manual",
      signal: controller.signal,
    });
    if (response.type === "opaqueredirect" || (response.status >= 300 && response.status < 400)) {
      response.body?.cancel().catch(() => {});
      throw new Error(REDIRECTED);
    }
    const text = await readText(response);
    if (!response.ok) throw new Error(failureDetail(response.status, response.statusText, text));
    const result = parseModels(text);
    if (result.error) throw new Error(result.error);
    return result.models;
  } catch (error) {
    if (signal?.aborted) throw signal.reason;
    if (timedOut) throw new Error(TIMED_OUT);
    throw error;
  } finally {
    timers.clearTimeout(timer);
    signal?.removeEventListener("abort", stop);
  }
}

// The answer's text, up to MAX_ANSWER_BYTES.
async function readText(response) {
  if (!response.body) return "";
  const reader = response.body.getReader();
  const pieces = [];
  let length = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      length += value.length;
      if (length > MAX_ANSWER_BYTES) throw new Error(TOO_LARGE);
      pieces.push(value);
    }
  } finally {
    reader.cancel().catch(() => {});
  }
  const decoder = new TextDecoder("utf-8");
  return pieces.map((piece) => decoder.decode(piece, { stream: true })).join("") + decoder.decode();
}
