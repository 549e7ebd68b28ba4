// The agent column. Every message in it is a direct child of #chat: an element of class "msg"
// holding a ".who" label (empty for a hint) and a ".bubble", made by addMsg.
import { el, elWith } from "../lib/dom.js";
import { createMarkdown } from "./markdown.js";
import { fillParts } from "../lib/text_parts.js";

export { BUBBLE_PART, fillParts, partEnd } from "../lib/text_parts.js";

export const YOU = "Вы";
export const AGENT = "Агент";

export function createChat({ doc, dom }) {
  // While a conversation is put back, the column is scrolled once, when a part of it is in.
  let replaying = false;

  function chatScroll() {
    if (!replaying) dom.chat.scrollTop = dom.chat.scrollHeight;
  }

  function message(who, bubble, extraClass) {
    const msg = el(doc, "div", extraClass ? `msg ${extraClass}` : "msg");
    msg.append(el(doc, "div", "who", who ?? ""), bubble);
    dom.chat.append(msg);
    if (!replaying) chatScroll();
    return bubble;
  }

  // Runs `addAll`, which adds messages to a conversation being put back (above those shown, or
  // to the end), laying the column out once at the end: as far from its end as it was.
  function replayInto(addAll) {
    const { scrollHeight, scrollTop, clientHeight } = dom.chat;
    const fromEnd = Math.max(0, scrollHeight - scrollTop - clientHeight);
    replaying = true;
    try {
      addAll();
    } finally {
      replaying = false;
      dom.chat.scrollTop = dom.chat.scrollHeight - dom.chat.clientHeight - fromEnd;
    }
  }

  // Runs `addAll`, which makes messages of a conversation being put back that are taken out of the
  // column again before anything reads its layout: nothing is scrolled or laid out.
  function buildQuietly(addAll) {
    replaying = true;
    try {
      addAll();
    } finally {
      replaying = false;
    }
  }

  // Appends a message; its text goes in as text (a long one in parts). Returns the bubble.
  function addMsg(who, text, extraClass) {
    const bubble = el(doc, "div", "bubble");
    fillParts(doc, bubble.appendChild(doc.createTextNode("")), String(text ?? ""));
    return message(who, bubble, extraClass);
  }

  // A message of the user's.
  const addUserMsg = (text) => addMsg(YOU, text, "user");

  // An answer of the agent's, its text read as Markdown: the whole `text` (of a stored session) or,
  // while the answer streams, what `append` is given. Returns the bubble and `append`.
  function addAnswer(text = "") {
    const bubble = el(doc, "div", "bubble md");
    // Sections of a long answer finished away from the column's view are read once near it.
    const markdown = createMarkdown(doc, bubble, { viewport: dom.chat });
    if (text) markdown.append(text);
    message(AGENT, bubble);
    return { bubble, append: markdown.append };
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

  return { addMsg, addUserMsg, addAnswer, addHint, chatScroll, resetChatUI, replayInto, buildQuietly, isReplaying: () => replaying };
}
