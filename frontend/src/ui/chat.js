// The agent column. Every message in it is a direct child of #chat: an element of class "msg"
// holding a ".who" label (empty for a hint) and a ".bubble", made by addMsg.
import { el, elWith } from "../lib/dom.js";

export const YOU = "Вы";
export const AGENT = "Агент";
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

export function createChat({ doc, dom }) {
  function chatScroll() {
    dom.chat.scrollTop = dom.chat.scrollHeight;
  }

  // While a whole conversation is put back, the column is scrolled once, at its end.
  let replaying = false;

  function message(who, bubble, extraClass) {
    const msg = el(doc, "div", extraClass ? `msg ${extraClass}` : "msg");
    msg.append(el(doc, "div", "who", who ?? ""), bubble);
    dom.chat.append(msg);
    if (!replaying) chatScroll();
    return bubble;
  }

  // Runs `addAll`, which adds many messages, laying the column out once at the end.
  function replayInto(addAll) {
    replaying = true;
    try {
      addAll();
    } finally {
      replaying = false;
      chatScroll();
    }
  }

  // Appends a message; its text goes in as text (a long one in parts). Returns the bubble.
  function addMsg(who, text, extraClass) {
    const bubble = el(doc, "div", "bubble");
    fillParts(doc, bubble.appendChild(doc.createTextNode("")), String(text ?? ""));
    return message(who, bubble, extraClass);
  }

  // A muted message without a sender, such as the column's opening hint.
  function addHint(parts) {
    return message(null, elWith(doc, "div", "bubble", parts), "hint");
  }

  function resetChatUI() {
    dom.chat.replaceChildren();
    addHint([
      "Откройте папку и опишите задачу. Агент сам прочитает нужные файлы, предложит изменения (вы увидите ",
      el(doc, "b", null, "diff"),
      " и подтвердите), и команды (выполняются только после подтверждения).",
    ]);
  }

  return { addMsg, addHint, chatScroll, resetChatUI, replayInto };
}
