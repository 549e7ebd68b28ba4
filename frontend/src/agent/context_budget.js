// How large a request to the model is, and how the conversation is made to fit its context.
//
// The size is estimated, not counted: the page has no tokenizer for whatever model the gateway
// serves. Tokenizers of current models take about four characters of English or code per token,
// fewer of other alphabets, and about one CJK character or emoji per token. The estimate leans to
// the large side, so that a conversation is shortened a little early rather than refused:
//   - a character below U+0080 (English, code, JSON) counts 0.3 tokens, about 3.3 to a token;
//   - any other character below U+3000 (accented Latin, Cyrillic, Greek, Hebrew, Arabic, Indic
//     scripts, symbols) counts 0.5, two to a token;
//   - a character from U+3000 on (CJK, kana, Hangul) counts 1, and so does an emoji or any other
//     character outside the basic plane (two halves of 0.5);
//   - each message adds 4 for its framing, each tool call 8 besides its name and arguments, and
//     the tool definitions sent with every request are counted once.
//
// The budget is DEFAULT_BUDGET tokens, or three quarters of the model's context length when the
// gateway names it, which leaves the rest for the answer. Only what is sent is shortened: the
// conversation shown and stored stays whole, and since no message is dropped, every tool call is
// still answered by its one tool message.

export const DEFAULT_BUDGET = 96_000;

const MESSAGE_TOKENS = 4;
const CALL_TOKENS = 8;

// How much of a shortened text stays at its start and at its end, in characters.
export const KEEP = {
  normal: { head: 1500, tail: 500 },
  harder: { head: 300, tail: 200 },
};

// What stands in for the part of a text that was left out.
export const leftOut = (count) => `\n[… пропущено символов: ${count} …]\n`;

// The estimated tokens of a text.
export function estimateTextTokens(text) {
  if (typeof text !== "string") return 0;
  let tenths = 0;
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (code < 0x80) tenths += 3;
    else if (code < 0x3000 || (code >= 0xd800 && code <= 0xdfff)) tenths += 5;
    else tenths += 10;
  }
  return Math.ceil(tenths / 10);
}

// Messages are not changed once recorded, so each is measured once.
const measured = new WeakMap();

// The estimated tokens of one conversation message.
export function estimateMessageTokens(message) {
  if (message === null || typeof message !== "object") return 0;
  let tokens = measured.get(message);
  if (tokens !== undefined) return tokens;
  tokens = MESSAGE_TOKENS + estimateTextTokens(message.content);
  if (Array.isArray(message.tool_calls)) {
    for (const call of message.tool_calls) {
      tokens +=
        CALL_TOKENS +
        estimateTextTokens(call?.id) +
        estimateTextTokens(call?.function?.name) +
        estimateTextTokens(call?.function?.arguments);
    }
  }
  measured.set(message, tokens);
  return tokens;
}

// The estimated tokens of a request carrying `messages` and the tool definitions `tools`.
export function estimateRequest(messages, tools = []) {
  let tokens = estimateTextTokens(JSON.stringify(tools));
  for (const message of messages) tokens += estimateMessageTokens(message);
  return tokens;
}

// The budget for a model whose context length is `context` tokens (undefined when unknown).
export function budgetFor(context) {
  if (!Number.isInteger(context) || context <= 0) return DEFAULT_BUDGET;
  return Math.floor((context * 3) / 4);
}

// `text` with its middle left out, keeping `head` characters at its start and `tail` at its end,
// or `text` itself when that would not make it shorter. A surrogate pair is never split.
export function shortenText(text, { head, tail }) {
  if (typeof text !== "string") return text;
  let end = head;
  let start = text.length - tail;
  if (start - end <= leftOut(start - end).length) return text;
  if (isHigh(text.charCodeAt(end - 1))) end--;
  if (isLow(text.charCodeAt(start))) start++;
  return `${text.slice(0, end)}${leftOut(start - end)}${text.slice(start)}`;
}

const isHigh = (code) => code >= 0xd800 && code <= 0xdbff;
const isLow = (code) => code >= 0xdc00 && code <= 0xdfff;

// The arguments of a tool call, their long texts shortened. Arguments that are a JSON record keep
// being one; anything else is shortened as plain text.
function shortenArguments(args, keep) {
  if (typeof args !== "string" || args.length <= keep.head + keep.tail) return args;
  let parsed;
  try {
    parsed = JSON.parse(args);
  } catch {
    return shortenText(args, keep);
  }
  if (parsed === null || typeof parsed !== "object" || Array.isArray(parsed)) return shortenText(args, keep);
  const short = {};
  for (const [name, value] of Object.entries(parsed)) {
    short[name] = typeof value === "string" ? shortenText(value, keep) : value;
  }
  return JSON.stringify(short);
}

function shortenMessage(message, keep) {
  if (message.role === "tool") {
    const content = shortenText(message.content, keep);
    return content === message.content ? message : { ...message, content };
  }
  const content = shortenText(message.content, keep);
  let changed = content !== message.content;
  let toolCalls = message.tool_calls;
  if (Array.isArray(toolCalls)) {
    toolCalls = toolCalls.map((call) => {
      const args = shortenArguments(call?.function?.arguments, keep);
      if (args === call?.function?.arguments) return call;
      changed = true;
      return { ...call, function: { ...call.function, arguments: args } };
    });
  }
  if (!changed) return message;
  const short = { ...message, content };
  if (toolCalls !== undefined) short.tool_calls = toolCalls;
  return short;
}

// Which messages may be shortened, in the order they are: first the tool results before the
// latest user message, oldest first, then the assistant messages, oldest first. The system
// message, the latest user message and the tool results after it (the turn that runs now) are
// never among them; nor are earlier user messages.
export function shorteningOrder(messages) {
  let latestUser = -1;
  for (let i = messages.length - 1; i >= 0; i--) {
    if (messages[i]?.role === "user") {
      latestUser = i;
      break;
    }
  }
  const tools = [];
  const answers = [];
  messages.forEach((message, index) => {
    if (message?.role === "tool" && index < latestUser) tools.push(index);
    else if (message?.role === "assistant") answers.push(index);
  });
  return [...tools, ...answers];
}

// What is sent for `messages` under `budget` tokens: { messages, tokens, shortened, fits }. The
// messages are shortened one by one in `shorteningOrder`, each to the head and tail of `keep`,
// until the estimate is within the budget; `shortened` counts those that changed, and `fits` says
// whether the estimate ended within the budget. `tools` are the definitions the request carries.
export function fitToBudget(messages, { budget, keep = KEEP.normal, tools = [] }) {
  let tokens = estimateRequest(messages, tools);
  const sent = [...messages];
  let shortened = 0;
  for (const index of shorteningOrder(messages)) {
    if (tokens <= budget) break;
    const short = shortenMessage(messages[index], keep);
    if (short === messages[index]) continue;
    tokens += estimateMessageTokens(short) - estimateMessageTokens(messages[index]);
    sent[index] = short;
    shortened++;
  }
  return { messages: sent, tokens, shortened, fits: tokens <= budget };
}

// The harder fit after the gateway refused a request of `sentTokens` as too long for the model: at
// most half of what was sent and a quarter of the budget, with shorter heads and tails.
export function fitHarder(messages, { budget, sentTokens, tools = [] }) {
  const harder = Math.floor(Math.min(sentTokens / 2, budget / 4));
  return fitToBudget(messages, { budget: harder, keep: KEEP.harder, tools });
}

// Words with which gateways and the models behind them refuse a request for its length.
const TOO_LONG =
  /context[ _-]?(length|window)|maximum context|too many tokens|prompt is too long|input is too long|too long for (the )?(model|context)|reduce the length|token limit|tokens? exceed|exceeds? .*tokens?/i;

// Whether a failed request was refused because the conversation is too long for the model: a 400
// (or 413) whose error code or text says so.
export function isContextTooLong(error) {
  if (error === null || typeof error !== "object") return false;
  if (error.status !== 400 && error.status !== 413) return false;
  const said = [error.code, error.message].filter((part) => typeof part === "string").join(" ");
  return TOO_LONG.test(said);
}
