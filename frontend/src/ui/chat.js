// The agent column. Every message in it is a direct child of #chat: an element of class "msg"
// holding a ".who" label (empty for a hint) and a ".bubble", made by addMsg.
import { el, elWith } from "../lib/dom.js";

export const YOU = "Вы";
export const AGENT = "Агент";
// The size from which a long text's finished part goes into a block of its own.
export const BUBBLE_PART = 16 * 1024;

// Puts `text` into `node` from `from` on: whole lines in blocks of about BUBBLE_PART characters that
// the engine lays out once and skips while they are out of view, and the rest into `rest`, a text
// node after them. Returns where the blocks end, for the next call with a longer text.
export function fillParts(doc, rest, text, from = 0) {
  let sealed = from;
  for (let cut = text.indexOf("\n", sealed + BUBBLE_PART); cut !== -1; cut = text.indexOf("\n", sealed + BUBBLE_PART)) {
    rest.before(el(doc, "div", "bubble-part", text.slice(sealed, cut + 1)));
    sealed = cut + 1;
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
